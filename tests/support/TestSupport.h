// Helpers shared by the tests: temporary folders, source paths, answered message boxes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qvtest
{
// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder with a trailing '/'.
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

// The source tree and the build tree, each with a trailing '/'.
std::string SourceDir();
std::string BinaryDir();

// Writes a file (creating the folders above it); fails the test on error.
void WriteFile(const std::string& path, const std::string& contents);
std::string ReadFile(const std::string& path);
// Inverts the byte in the middle of a file in place, as a disk that damaged it would: in an
// archive, a byte of an entry's packed data. Fails the test when it cannot.
void DamageMiddleByte(const std::string& path);

// What this process has read so far from files and sockets, in bytes (the kernel's count):
// a test of what is read again without a clock.
uint64_t BytesReadSoFar();

// Runs a command through the shell and returns its exit status; output goes to out.
int RunCommand(const std::string& command, std::string* out = nullptr);

// Points the data folder at a temporary folder for the lifetime of the object and answers
// message boxes with a fixed answer, recording them.
class ScopedDataFolder
{
public:
    ScopedDataFolder();
    ~ScopedDataFolder();
    const std::string& Path() const { return m_dir.Path(); }

private:
    TempDir m_dir;
};

class ScopedMessageBoxes
{
public:
    explicit ScopedMessageBoxes(int answer = 1);
    ~ScopedMessageBoxes();
    struct Box
    {
        std::string caption, text;
        unsigned type;
    };
    const std::vector<Box>& Boxes() const { return m_boxes; }

private:
    std::vector<Box> m_boxes;
};

// Checks the condition every step until it holds or the bound passes; whether it held. The
// bounds are for a busy two-core machine under the sanitizers, not for how fast things are.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound,
                      std::chrono::milliseconds step = std::chrono::milliseconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// A port no socket holds now, for a program to listen on (or find nobody listening on) a moment
// later; see FindFreeListeningPort.
int FreeListeningPort();
} // namespace qvtest
