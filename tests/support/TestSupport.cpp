// Helpers shared by the tests.
#include "tests/support/TestSupport.h"

#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace qvtest
{
TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvtest-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    if (!made)
        throw std::runtime_error("cannot make a temporary folder");
    m_path = std::string(made) + "/";
}

TempDir::~TempDir() { qv::RemoveTree(m_path.substr(0, m_path.size() - 1)); }

std::string SourceDir() { return std::string(QV_SOURCE_DIR) + "/"; }

std::string BinaryDir() { return std::string(QV_BINARY_DIR) + "/"; }

void WriteFile(const std::string& path, const std::string& contents)
{
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos)
        qv::CreateFolders(path.substr(0, slash));
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);
}

std::string ReadFile(const std::string& path) { return qv::ReadWholeFile(path).value_or(std::string()); }

uint64_t BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
}

int RunCommand(const std::string& command, std::string* out)
{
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
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    // The larger stretch beside the ephemeral range.
    const bool below = low - 10000 >= 65535 - high;
    std::uniform_int_distribution<int> pick(below ? 10000 : high + 1, below ? low - 1 : 65535);
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const int port = pick(random);
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY); // where the program listens: every address
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (free)
            return port;
    }
    ADD_FAILURE() << "no free port";
    return 0;
}
} // namespace qvtest
