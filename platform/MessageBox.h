// Modal message boxes. The program asks through one routine; the handler in use shows
// SDL's box in the program, and tests answer it or route it to the log, so that a box
// never hangs an automated run.
#pragma once

#include <functional>
#include <string>

namespace qv
{
// Button sets and answers keep the Windows numbers the program was designed with.
constexpr unsigned kMbOk = 0x0;
constexpr unsigned kMbOkCancel = 0x1;
constexpr unsigned kMbYesNoCancel = 0x3;
constexpr unsigned kMbYesNo = 0x4;
constexpr unsigned kMbIconError = 0x10;
constexpr unsigned kMbIconQuestion = 0x20;
constexpr unsigned kMbIconWarning = 0x30;
constexpr unsigned kMbIconInformation = 0x40;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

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
