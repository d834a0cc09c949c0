// The clipboard's text read beside the program's windows.
#include "platform/input/ClipboardRead.h"

#include "platform/input/Clipboard.h"
#include "platform/input/X11ClipboardReader.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qv
{
namespace
{
// SDL's read, where there is no X display: the text, or none.
SClipboardText ReadBySdl()
{
    SClipboardText read;
    if (!SDL_HasClipboardText())
        return read;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8)
        return read;
    read.text = ClipboardTextFromSystem(utf8);
    SDL_free(utf8);
    if (!read.text.empty())
        read.outcome = SClipboardText::EOutcome::Read;
    return read;
}
} // namespace

// Shared with the reading thread, which may outlive the read.
struct CClipboardRead::SState
{
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finishedSignal;
    bool finished = false;
    SClipboardText result;

    void Finish(SClipboardText read)
    {
        std::lock_guard<std::mutex> lock(mutex);
        result = std::move(read);
        finished = true;
        finishedSignal.notify_all();
    }
};

CClipboardRead::CClipboardRead() : m_state(std::make_shared<SState>())
{
    // SDL reads a clipboard text sent in one piece only: one of a megabyte or more it gives up on
    // after a second, and then takes the clipboard from its owner, emptied.
    auto x11 = std::make_unique<CX11ClipboardReader>();
    if (!x11->Connected())
    {
        m_state->Finish(ReadBySdl());
        return;
    }
    m_thread = std::thread(
        [state = m_state, reader = std::move(x11)]
        {
            SClipboardText read = reader->Read(state->stop);
            if (read.outcome == SClipboardText::EOutcome::Read)
            {
                read.text = ClipboardTextFromSystem(read.text);
                if (read.text.empty())
                    read.outcome = SClipboardText::EOutcome::None;
            }
            const bool tooLarge = read.outcome == SClipboardText::EOutcome::TooLarge;
            state->Finish(std::move(read));
            // One text at a time is let go of: pastes asked for again and again (a key held
            // down) do not each hold a connection to the display.
            static std::atomic<bool> draining{false};
            if (tooLarge && !draining.exchange(true))
            {
                reader->Drain(state->stop);
                draining = false;
            }
        });
}

CClipboardRead::~CClipboardRead()
{
    if (!m_thread.joinable())
        return;
    if (Finished())
        m_thread.detach();
    else
    {
        m_state->stop = true;
        m_thread.join();
    }
}

bool CClipboardRead::Finished() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->finished;
}

bool CClipboardRead::WaitFor(uint64_t ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_state->mutex);
    while (!m_state->finished && std::chrono::steady_clock::now() < end)
    {
        // The program's windows answer for what it put on the clipboard from SDL's events: those
        // are taken in meanwhile and wait in SDL's queue.
        lock.unlock();
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_PumpEvents();
        lock.lock();
        m_state->finishedSignal.wait_for(lock, std::chrono::milliseconds(5),
                                         [this] { return m_state->finished; });
    }
    return m_state->finished;
}

SClipboardText CClipboardRead::Take()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return std::move(m_state->result);
}
} // namespace qv
