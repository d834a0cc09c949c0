// Helpers for the network tests: a log capture, bounded pumping, and a raw peer that
// speaks frames byte by byte over 127.0.0.1.
#pragma once

#include "net/NetManager.h"
#include "platform/ConsoleLog.h"
#include "platform/net/NetConnection.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nettest
{
// Collects every console line while it lives.
class LogCapture : public IConsoleSink
{
public:
    LogCapture() { SetConsoleSink(this); }
    ~LogCapture() override { SetConsoleSink(nullptr); }
    bool IsOpen() const override { return true; }
    bool Open() override { return true; }
    void AddLine(const std::string& line, uint32_t) override { lines.push_back(line); }
    bool Has(const std::string& part) const
    {
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

// How long a test waits for something that should happen: long enough for a loaded machine,
// so that only a hang ends the wait. Speed is measured by the benchmarks.
constexpr int kGenerousWaitMs = 120000;

// Runs step (and sleeps 1 ms) until done() or the time is up; returns done().
inline bool Until(const std::function<bool()>& done, const std::function<void()>& step,
                  int timeoutMs = kGenerousWaitMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Frame
{
    std::string code;
    std::string payload;
};

inline std::string FrameBytes(const std::string& code, const std::string& payload)
{
    uint32_t n = static_cast<uint32_t>(payload.size());
    std::string bytes = {char(n & 255), char((n >> 8) & 255), char((n >> 16) & 255), char(n >> 24)};
    return bytes + code.substr(0, 5) + payload;
}

inline std::string LoginPayload(const std::string& name, const std::string& password)
{
    return std::string(20, 'x') + name + std::string(1, '\0') + password + std::string(1, '\0');
}

// Moves the complete frames at the front of the bytes into frames.
inline void TakeFrames(std::string& in, std::vector<Frame>& frames)
{
    while (in.size() >= 9)
    {
        uint32_t n =
            uint8_t(in[0]) | uint8_t(in[1]) << 8 | uint8_t(in[2]) << 16 | uint32_t(uint8_t(in[3])) << 24;
        if (in.size() < 9 + size_t(n))
            break;
        frames.push_back({in.substr(4, 5), in.substr(9, n)});
        in.erase(0, 9 + n);
    }
}

// A peer that writes raw bytes and reads frames itself, without the manager.
class RawPeer
{
public:
    explicit RawPeer(int port, size_t recvBuffer = 65536) : connection(8192 * 8, recvBuffer)
    {
        connection.Connect("127.0.0.1", port);
    }
    void Send(const std::string& bytes)
    {
        m_out += bytes;
        Step();
    }
    void SendFrame(const std::string& code, const std::string& payload) { Send(FrameBytes(code, payload)); }
    // Moves bytes and collects complete frames.
    void Step()
    {
        connection.Run();
        if (!m_out.empty() && connection.GetState() == CNetConnection::StateConnected)
        {
            size_t n = connection.SendBytes(m_out.data(), m_out.size());
            m_out.erase(0, n);
            connection.FlushSend();
        }
        char buffer[4096];
        size_t got;
        while ((got = connection.RecvBytes(buffer, sizeof buffer)) > 0)
            m_in.append(buffer, got);
        TakeFrames(m_in, frames);
    }
    bool Closed() const { return connection.IsLost(); }
    int Count(const std::string& code) const
    {
        int n = 0;
        for (const Frame& f : frames)
            n += f.code == code;
        return n;
    }

    CNetConnection connection;
    std::vector<Frame> frames;

private:
    std::string m_out;
    std::string m_in;
};

// Pumps the managers and steps the peers until done() or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, std::vector<CNetManager*> managers,
                      std::vector<RawPeer*> peers = {}, int timeoutMs = kGenerousWaitMs)
{
    return Until(
        done,
        [&]
        {
            for (CNetManager* m : managers)
                m->Pump();
            for (RawPeer* p : peers)
                p->Step();
        },
        timeoutMs);
}
} // namespace nettest
