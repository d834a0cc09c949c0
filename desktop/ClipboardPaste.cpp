// Pastes that wait for the clipboard's text.
#include "desktop/ClipboardPaste.h"

#include "database/PlayerNotice.h"
#include "platform/ByteCount.h"
#include "platform/input/ClipboardRead.h"
#include "platform/input/X11ClipboardReader.h"

#include <algorithm>
#include <vector>

namespace
{
// The pastes whose text has not come yet; DeliverFinished goes through them from the main loop.
std::vector<CClipboardPaste*>& Waiting()
{
    static std::vector<CClipboardPaste*> waiting;
    return waiting;
}

void StopWaiting(CClipboardPaste* paste)
{
    std::erase(Waiting(), paste);
}
} // namespace

CClipboardPaste::CClipboardPaste() = default;

CClipboardPaste::~CClipboardPaste()
{
    Cancel();
}

void CClipboardPaste::Start(Insert insert)
{
    // A second Start while one is under way keeps the first paste and its insert; this insert is
    // dropped.
    if (m_read)
        return;
    m_insert = std::move(insert);
    m_read = std::make_unique<qv::CClipboardRead>();
    // A text that comes within kAtOnceMs is pasted before Start returns; otherwise the paste waits
    // in the list for DeliverFinished.
    if (m_read->WaitFor(kAtOnceMs))
        Finish();
    else
        Waiting().push_back(this);
}

void CClipboardPaste::Cancel()
{
    // Leaving the list first means DeliverFinished never reaches a cancelled or destroyed paste.
    StopWaiting(this);
    m_read.reset();
    m_insert = nullptr;
}

void CClipboardPaste::Finish()
{
    StopWaiting(this);
    qv::SClipboardText read = m_read->Take();
    m_read.reset();
    // The paste is over before insert runs: UnderWay is false, so insert may start a new paste on
    // this object.
    const Insert insert = std::move(m_insert);
    m_insert = nullptr;
    if (read.outcome == qv::SClipboardText::EOutcome::Read)
        insert(read.text);
    else if (const std::string line = NotPastedLine(read); !line.empty())
        TellThisPlayer(line, LogRuntime);
}

void CClipboardPaste::DeliverFinished()
{
    // A paste may end others (its field closing a window): each is looked for again.
    const std::vector<CClipboardPaste*> waiting = Waiting();
    for (CClipboardPaste* paste : waiting)
        if (std::ranges::find(Waiting(), paste) != Waiting().end() && paste->m_read->Finished())
            paste->Finish();
}

std::string CClipboardPaste::NotPastedLine(const qv::SClipboardText& read)
{
    using EOutcome = qv::SClipboardText::EOutcome;
    const std::string start = "Nothing was pasted: the program that holds the clipboard ";
    switch (read.outcome)
    {
    case EOutcome::TooLarge:
        return "Nothing was pasted: the clipboard's text is over " +
               qv::ByteCountText(int64_t(qv::CX11ClipboardReader::kMostBytes)) + ", more than a paste takes.";
    case EOutcome::TooSlow:
        return start + "had sent " + qv::ByteCountText(int64_t(read.bytes)) + " of its text after " +
               std::to_string(qv::CX11ClipboardReader::kWholeMs / 1000) + " seconds, too slowly to wait for.";
    case EOutcome::Stopped:
        // With no byte sent the line says the holder sent nothing; otherwise it tells how much
        // came.
        return read.bytes == 0
                   ? start + "did not send its text."
                   : start + "stopped sending its text after " + qv::ByteCountText(int64_t(read.bytes)) + ".";
    case EOutcome::Read:
    // A text that was read and no outcome at all give an empty line, and Finish then tells
    // nothing.
    case EOutcome::None:
        break;
    }
    return {};
}
