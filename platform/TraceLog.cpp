// The trace log.
#include "platform/TraceLog.h"

#include <cstdarg>
#include <cstdio>

int TraceLevel = 0;

void TraceLine(int level, const char* text)
{
    // Null text writes nothing.
    if (TraceLevel < level || !text)
        return;
    if (FILE* file = std::fopen("trace.log", "a"))
    {
        std::fprintf(file, "%s\n", text);
        std::fclose(file);
    }
}

void TraceFormat(int level, const char* format, ...)
{
    // Checked before formatting, so a line below the level costs no formatting.
    if (TraceLevel < level)
        return;
    // Longer output is cut to 1023 characters by vsnprintf.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    TraceLine(level, text);
}
