// What a chat entry can carry after its text: a die box or a poll box, laid out and drawn by
// the entry. The chat window hit-tests the rectangle each box last drew.
#pragma once

#include "render/RenderTypes.h"

class CGraphics;

// The box kind as it travels in the chat payload.
enum ChatBoxKind
{
    ChatBoxNone = 0,
    ChatBoxDice = 1,
    ChatBoxPoll = 2,
};

class IChatBox
{
public:
    explicit IChatBox(ChatBoxKind kind) : m_kind(kind) {}
    virtual ~IChatBox() = default;
    IChatBox(const IChatBox&) = delete;
    IChatBox& operator=(const IChatBox&) = delete;

    virtual void Draw(CGraphics& /*graphics*/, const RECT& /*place*/, const RECT& /*clip*/) {}
    virtual void Measure(SIZE& size, CGraphics& /*graphics*/, int /*width*/) { size = SIZE{}; }

    ChatBoxKind Kind() const { return m_kind; }
    // The area of the last draw, in the chat window's picture coordinates.
    const RECT& LayoutRect() const { return m_layout; }
    // Not drawn now: nothing to hit.
    void ResetLayout() { m_layout = RECT{}; }

protected:
    RECT m_layout;

private:
    ChatBoxKind m_kind;
};
