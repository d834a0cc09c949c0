// Keeps the console log of a fuzz run out of the way: no lines on stderr, no log file.
#pragma once

#include "platform/ConsoleLog.h"
#include "platform/Paths.h"

namespace qvfuzz
{
class CQuietConsole : public IConsoleSink
{
public:
    bool IsOpen() const override { return true; }
    bool Open() override { return true; }
    void AddLine(const std::string&, uint32_t) override {}
};

inline void QuietLog()
{
    static CQuietConsole console;
    SetConsoleSink(&console);
    // "console.log" cannot be made below a path that does not exist.
    qv::SetDataFolderPath("/nonexistent-quorvik-fuzz/");
}
} // namespace qvfuzz
