// The X clipboard's text read over a display connection of its own, in as many pieces as its
// owner sends it in.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace qv
{
class CX11ClipboardReader
{
public:
    // Connects to the display of the program's windows, where that is an X display.
    CX11ClipboardReader();
    ~CX11ClipboardReader();
    CX11ClipboardReader(const CX11ClipboardReader&) = delete;
    CX11ClipboardReader& operator=(const CX11ClipboardReader&) = delete;

    // Whether a program (this one too) holds the clipboard; false without an X display.
    bool Owned() const;
    // The clipboard's text as UTF-8; nothing when its owner offers no text, does not answer,
    // takes too long, or sends more than kMostBytes (in one piece or in all).
    std::optional<std::string> Read();

    // As much as one piece can hold on an X display: what a text larger than that would cost
    // the program is not worth a paste.
    static constexpr size_t kMostBytes = size_t(16) << 20;

private:
    struct SConnection;
    std::unique_ptr<SConnection> m_x;
};
} // namespace qv
