// A read of the clipboard's text that does not hold up the program's windows: another program's
// text comes over an X connection of its own, on a thread of its own, however slowly its owner
// sends it; without an X display it is read at once.
#pragma once

#include "platform/input/ClipboardText.h"

#include <cstdint>
#include <memory>
#include <thread>

namespace qv
{
class CClipboardRead
{
public:
    // Starts the read; on the thread of the program's windows.
    CClipboardRead();
    // A read under way is given up; what is left of a text too large is still let go of
    // meanwhile, within the time a text may take.
    ~CClipboardRead();
    CClipboardRead(const CClipboardRead&) = delete;
    CClipboardRead& operator=(const CClipboardRead&) = delete;

    bool Finished() const;
    // Waits up to ms for the read to finish, the program's windows answering meanwhile for what
    // the program put on the clipboard itself; whether it has finished.
    bool WaitFor(uint64_t ms);
    // Once finished: the text as the program holds it (single bytes, CR LF), or why there is none.
    SClipboardText Take();

private:
    struct SState;
    std::shared_ptr<SState> m_state;
    std::thread m_thread;
};
} // namespace qv
