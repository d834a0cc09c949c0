// The trace log: with a trace level from the command line, progress lines (level 1) and
// drawing-resource failures (level 2) are appended to "trace.log" in the current folder.
#pragma once

// 0: no tracing.
extern int TraceLevel;

// Appends the text and a line end when TraceLevel is at least level, opening and closing
// the file for each line so that it is complete after a crash.
void TraceLine(int level, const char* text);
void TraceFormat(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
