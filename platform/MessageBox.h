// Modal message boxes. The program asks through one routine; the handler in use shows
// SDL's box in the program, and tests answer it or route it to the log, so that a box
// never hangs an automated run.
#pragma once

#include <functional>
#include <string>

namespace qv
{
// Button sets and answers keep the Windows numbers the program was designed with.
enum MessageBoxButtons : unsigned
{
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
};
enum MessageBoxIcon : unsigned
{
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
};
enum MessageBoxAnswer : int
{
    kIdOk = 1,
    kIdCancel = 2,
    kIdYes = 6,
    kIdNo = 7,
};

// caption, text (single-byte text as the program holds it), type = buttons | icon.
using MessageBoxHandler = std::function<int(const std::string& caption, const std::string& text, unsigned type)>;

// Shows a box and returns the answer.
int ShowMessageBox(const std::string& caption, const std::string& text, unsigned type = kMbOk);
// Installs the handler (an empty one: the default). The default writes the box to stderr
// and answers with the first button (OK or Yes); with QV_MESSAGEBOX=no it answers No/Cancel.
void SetMessageBoxHandler(MessageBoxHandler handler);
// The answer the default handler gives for a button set.
int DefaultMessageBoxAnswer(unsigned type);
} // namespace qv
