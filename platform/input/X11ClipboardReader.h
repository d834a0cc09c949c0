// The X clipboard's text read over a display connection of its own, in as many pieces as its
// owner sends it in.
#pragma once

#include "platform/input/ClipboardText.h"

#include <atomic>
#include <memory>

namespace qv
{
class CX11ClipboardReader
{
public:
    // Connects to the display of the program's windows, where that is an X display (on the
    // thread of those windows: what it has not sent the display yet goes first).
    CX11ClipboardReader();
    ~CX11ClipboardReader();
    CX11ClipboardReader(const CX11ClipboardReader&) = delete;
    CX11ClipboardReader& operator=(const CX11ClipboardReader&) = delete;

    // Whether there is an X display to read from.
    bool Connected() const { return m_x != nullptr; }
    // The clipboard's text as UTF-8, or why there is none: no owner or no text, more than
    // kMostBytes (in one piece or in all), an owner that stops answering or sends it too slowly.
    // May run on a thread of its own, the program's windows answering meanwhile for what it put
    // on the clipboard; gives up soon after stop is set.
    SClipboardText Read(const std::atomic<bool>& stop);
    // After a text too large for Read, takes the rest of it and lets it go (within the time
    // for the whole text): an owner left half-way through its text may serve nobody after.
    void Drain(const std::atomic<bool>& stop);

    // As much as one piece can hold on an X display: what a text larger than that would cost
    // the program is not worth a paste.
    static constexpr size_t kMostBytes = size_t(16) << 20;
    // How long an owner may leave the request, or the next piece, unanswered, and how long the
    // whole text may take.
    static constexpr uint64_t kAnswerMs = 2000;
    static constexpr uint64_t kWholeMs = 15000;

private:
    struct SConnection;
    std::unique_ptr<SConnection> m_x;
};
} // namespace qv
