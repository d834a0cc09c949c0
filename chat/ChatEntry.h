// One line of the chat: its text, sender label, font and icon, its layout in the chat window
// and how it travels (CHATQ to the host, MESGQ for a whisper, CHATR from the host).
#pragma once

#include "chat/ChatBox.h"
#include "render/RenderTypes.h"

#include <memory>
#include <set>
#include <string>

class CBitmap;
class CChatWindow;
class CGraphics;
class CNetMessage;
class CTextState;
struct CIdentity;

class CChatEntry
{
public:
    static constexpr size_t kMaxLabel = 119;
    static constexpr size_t kMaxFontName = 255;
    static constexpr size_t kMaxIconName = 255;

    // The label is the sender and ":" (none for an empty sender).
    CChatEntry(const std::string& text, const std::string& sender, const std::string& fontName);
    // Speaks as the identity: its label (and mood) and its chat font.
    CChatEntry(const std::string& text, const CIdentity& identity);
    virtual ~CChatEntry() = default;

    void SetIcon(const std::string& iconName);
    void SetSeparator() { m_separator = true; }
    // The die box or poll box drawn after the text (the entry owns it).
    void SetBox(std::unique_ptr<IChatBox> box) { m_box = std::move(box); }
    IChatBox* Box() const { return m_box.get(); }
    // True for a die box the host keeps to itself.
    bool HasSecretBox() const;

    // Lays the entry out at that width in the current font; the height in pixels.
    int Measure(CGraphics& graphics, int width);
    // Draws with the last layout; the place's top-left is the entry's corner.
    void Draw(CGraphics& graphics, const RECT& place, const RECT& clip);

    // Shows and sends the entry as the mode asks; recipients null means everybody. -1 (and
    // nothing done) without a chat window.
    static int Deliver(std::unique_ptr<CChatEntry> entry, CChatWindow* window,
                       const std::set<std::string>* recipients);

    // The chat payload of the entry. The text is cut where the payload would not fit a frame;
    // false (the message unusable) when the box alone does not fit.
    bool WritePayload(CNetMessage& message) const;
    // The entry of a received chat payload (its box included); null for a damaged one. On the
    // host a poll gets a new id, written over the payload's so that the relay carries it.
    static std::unique_ptr<CChatEntry> ReadPayload(CNetMessage& message, bool host);
    // The sender as it travels: the label without its last ":".
    std::string Sender() const;

    const std::string& Text() const { return m_text; }
    const std::string& Label() const { return m_label; }
    const std::string& FontName() const { return m_fontName; }
    const std::string& IconName() const { return m_iconName; }
    CTextState* Font() const { return m_font; }
    void SetFont(CTextState* font) { m_font = font; }
    bool HasSeparator() const { return m_separator; }

private:
    // Layout of the last measure.
    int m_textWidth = 0, m_textHeight = 0;
    int m_iconColumn = 0, m_iconHeight = 0;
    int m_labelWidth = 0, m_labelHeight = 0, m_labelWrap = 0;
    SIZE m_boxSize;
    bool m_stacked = false;

    std::string m_text;
    bool m_separator = false;
    CBitmap* m_icon = nullptr;
    std::string m_iconName;
    std::string m_label;
    std::string m_fontName;
    CTextState* m_font = nullptr;
    std::unique_ptr<IChatBox> m_box;
};

// Wraps the text at the width in the current font; the number of lines, with the size of
// the block (the fitted width for one line, else the given width).
int MeasureWrappedText(const char* text, SIZE& size, CGraphics& graphics, int width);

// Local mode shows entries without sending them; the program sets it when the mode is chosen.
void SetChatLocalMode(bool local);
// The text cut to at most limit bytes: what a chat field or line holds.
std::string CutChatText(const std::string& text, size_t limit);
bool ChatLocalMode();
