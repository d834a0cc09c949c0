// Helpers shared by the tests.
#include "tests/support/TestSupport.h"

#include "tests/support/FreeListeningPort.h"

#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qvtest
{
TempDir::TempDir()
{
    // TMPDIR is used only when set and non-empty. mkdtemp replaces the six X's in place, so it
    // needs the string's own writable buffer.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvtest-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    if (!made)
        throw std::runtime_error("cannot make a temporary folder");
    // The trailing '/' lets operator/ append a name directly; the destructor strips it again.
    m_path = std::string(made) + "/";
}

// Drops the trailing '/' that the constructor added before removing the tree.
TempDir::~TempDir() { qv::RemoveTree(m_path.substr(0, m_path.size() - 1)); }

std::string SourceDir() { return std::string(QV_SOURCE_DIR) + "/"; }

std::string BinaryDir() { return std::string(QV_BINARY_DIR) + "/"; }

void WriteFile(const std::string& path, const std::string& contents)
{
    size_t slash = path.find_last_of('/');
    // A path without a slash is written in the current folder, and no folders are made.
    if (slash != std::string::npos)
        qv::CreateFolders(path.substr(0, slash));
    FILE* file = std::fopen(path.c_str(), "wb");
    // ASSERT_NE returns only from this function, so the calling test continues after the failure.
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);
}

// A path that ReadWholeFile gives nothing for reads as an empty string.
std::string ReadFile(const std::string& path) { return qv::ReadWholeFile(path).value_or(std::string()); }

void DamageMiddleByte(const std::string& path)
{
    std::fstream damaged(path, std::ios::in | std::ios::out | std::ios::binary);
    damaged.seekg(0, std::ios::end);
    // For a 10-byte file the middle is 5; if byte 5 is 0x41 it becomes 0xBE.
    const std::streamoff middle = damaged.tellg() / 2;
    damaged.seekg(middle);
    char byte = 0;
    damaged.read(&byte, 1);
    // The read moved the shared file position, so it must be set back before writing.
    damaged.seekp(middle);
    byte = char(~byte);
    damaged.write(&byte, 1);
    EXPECT_TRUE(damaged.good()) << path;
}

uint64_t BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    // Lines look like "rchar: 1234"; each pass takes one key and its number.
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
}

int RunCommand(const std::string& command, std::string* out)
{
    // stderr joins stdout, so out holds both.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    int status = ::pclose(pipe);
    if (out)
        *out = text;
    // A failed popen or a command ended by a signal both give -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ScopedDataFolder::ScopedDataFolder() { qv::SetDataFolderPath(m_dir.Path()); }

ScopedDataFolder::~ScopedDataFolder() { qv::SetDataFolderPath(""); }

ScopedMessageBoxes::ScopedMessageBoxes(int answer)
{
    qv::SetMessageBoxHandler([this, answer](const std::string& caption, const std::string& text, unsigned type) {
        m_boxes.push_back({caption, text, type});
        return answer;
    });
}

ScopedMessageBoxes::~ScopedMessageBoxes() { qv::SetMessageBoxHandler(nullptr); }

int FreeListeningPort()
{
    const int port = FindFreeListeningPort();
    // 0 means all 200 probes failed; the test is failed but still gets 0.
    if (port == 0)
        ADD_FAILURE() << "no free port";
    return port;
}
} // namespace qvtest
