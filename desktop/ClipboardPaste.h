// A paste into a text field: the clipboard's text is read without holding up the table. A text
// that comes at once is pasted at once; one its owner sends slowly is pasted once it has come,
// while the field still waits for it; one that cannot be pasted is told in her chat.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv
{
class CClipboardRead;
struct SClipboardText;
} // namespace qv

class CClipboardPaste
{
public:
    // Takes the text as the program holds it.
    using Insert = std::function<void(const std::string& text)>;
    // How long a paste waits for the text before the program goes on without it: another
    // program's text comes well within it, and typing after the paste stays after it.
    static constexpr uint64_t kAtOnceMs = 250;

    CClipboardPaste();
    // A paste under way is dropped.
    ~CClipboardPaste();
    CClipboardPaste(const CClipboardPaste&) = delete;
    CClipboardPaste& operator=(const CClipboardPaste&) = delete;

    // Pastes: insert takes the text when it has come, at once or at a later DeliverFinished. A
    // paste under way goes on, and this one is it.
    void Start(Insert insert);
    bool UnderWay() const { return m_read != nullptr; }
    // Drops the paste under way: the field takes no text any more.
    void Cancel();

    // Pastes the texts that have come, and tells what could not be pasted; from the main loop.
    static void DeliverFinished();
    // The line that tells her why a paste did nothing; empty where there was nothing to paste.
    static std::string NotPastedLine(const qv::SClipboardText& read);

private:
    void Finish();

    std::unique_ptr<qv::CClipboardRead> m_read;
    Insert m_insert;
};
