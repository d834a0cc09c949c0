// Modal message boxes through a replaceable handler.
#include "platform/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv
{
namespace
{
MessageBoxHandler& Handler()
{
    // A function-local static, so the handler exists on first use even during static start-up. It
    // starts empty, which selects the stderr default.
    static MessageBoxHandler handler;
    return handler;
}
} // namespace

int DefaultMessageBoxAnswer(unsigned type)
{
    const char* mode = std::getenv("QV_MESSAGEBOX");
    bool negative = mode && std::strcmp(mode, "no") == 0;
    // Only the low four bits hold the button set, so icon bits are masked off: kMbYesNo |
    // kMbIconQuestion (0x24) still takes the Yes/No case.
    switch (type & 0xF)
    {
    case kMbOkCancel:
        return negative ? kIdCancel : kIdOk;
    case kMbYesNo:
        return negative ? kIdNo : kIdYes;
    case kMbYesNoCancel:
        return negative ? kIdCancel : kIdYes;
    default:
        return kIdOk;
    }
}

int ShowMessageBox(const std::string& caption, const std::string& text, unsigned type)
{
    if (Handler())
        return Handler()(caption, text, type);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return DefaultMessageBoxAnswer(type);
}

void SetMessageBoxHandler(MessageBoxHandler handler) { Handler() = std::move(handler); }
} // namespace qv
