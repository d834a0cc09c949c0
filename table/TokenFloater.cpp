// A token picture lying on the desktop.
#include "table/TokenFloater.h"

#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "render/Graphics.h"

CTokenFloater::CTokenFloater(CTokenPrototype* prototype, int x, int y) : m_prototype(prototype)
{
    // Without a prototype or a picture the rectangle has zero width and height at (x, y).
    const CBitmap* picture = prototype ? prototype->GetBitmap() : nullptr;
    rect = RECT{x, y, x + (picture ? picture->GetWidth() : 0), y + (picture ? picture->GetHeight() : 0)};
    MouseTargets().AppendMouseTarget(this);
}

CTokenFloater::~CTokenFloater()
{
    MouseTargets().RemoveMouseTarget(this);
}

void CTokenFloater::Draw(CGraphics& graphics) const
{
    const CBitmap* picture = m_prototype ? m_prototype->GetBitmap() : nullptr;
    // A floater being dragged is not drawn, so its place stays empty until the release or
    // OnCaptureReleased clears the flag and invalidates the rectangle.
    if (!picture || m_dragging)
        return;
    // The picture is drawn twice: first one pixel right and two down in a fixed colour as its
    // shadow, then in place with the desktop tint over it.
    graphics.DrawBitmap(picture, rect.left + 1, rect.top + 2, 0x7F000000u, nullptr);
    graphics.DrawBitmap(picture, rect.left, rect.top, CFrameLayers::Instance().DesktopTint(), nullptr);
}

MouseResult CTokenFloater::OnDrag(uint32_t message, uint32_t, intptr_t, intptr_t)
{
    if (message == qv::kWmMouseMove)
    {
        // Only the first move builds the drag data; later moves find m_dragging set and are simply
        // taken.
        if (!m_dragging)
        {
            m_dragging = true;
            auto data = std::make_unique<CDragDropToken>();
            data->SetType("token");
            data->SetTokenPrototype(m_prototype);
            MouseCursor().SetDragData(std::move(data));
        }
        return kMouseHandled;
    }
    // Any message other than a move ends the drag.
    m_dragging = false;
    // Let go where nothing took it (over a window), it stays where it lay.
    const CDragDropToken* data = MouseCursor().GetDragData();
    if (data && data->DroppedNowhere())
    {
        // Repaints the rectangle so the floater shows again where it lay.
        CDXCore::Instance().Invalidate(&rect);
        return kMouseHandled;
    }
    // Where the drag was dropped has made what it makes of the picture: this one goes.
    DeleteTokenFloater(this);
    return kMouseHandled;
}

void CTokenFloater::OnCaptureReleased()
{
    // The drag was called off: the floater shows where it lay.
    m_dragging = false;
    CDXCore::Instance().Invalidate(&rect);
}

std::unique_ptr<CRadialMenu> CTokenFloater::BuildRadialMenu()
{
    auto menu = std::make_unique<CRadialMenu>();
    menu->SetHubIcon("menuhub");
    menu->AddItem(0, "deletetoken", kDeleteCommand, "Delete Token", this);
    return menu;
}

void CTokenFloater::OnMenuCommand(int command)
{
    if (command == kDeleteCommand)
        DeleteTokenFloater(this);
}

void CTokenFloater::OnHover(bool entering)
{
    MouseCursor().SetCursor(entering ? kCursorGrab : kCursorArrow);
}

std::list<std::unique_ptr<CTokenFloater>>& TokenFloaters()
{
    // Made on first use and kept for the program's life; its order is the drawing order.
    static std::list<std::unique_ptr<CTokenFloater>> floaters;
    return floaters;
}

CTokenFloater* FloatToken(CTokenPrototype& prototype, int x, int y)
{
    const CBitmap* picture = prototype.GetBitmap();
    // No floater is made, and nullptr is returned, for a prototype without a picture.
    if (!picture)
        return nullptr;
    // Centres the picture on (x, y): a 40 by 30 picture at (100, 100) gets its top-left corner at
    // (80, 85).
    TokenFloaters().push_back(std::make_unique<CTokenFloater>(
        &prototype, x - picture->GetWidth() / 2, y - picture->GetHeight() / 2));
    CDXCore::Instance().Invalidate(&TokenFloaters().back()->rect);
    return TokenFloaters().back().get();
}

void DeleteTokenFloater(CTokenFloater* floater)
{
    auto& floaters = TokenFloaters();
    // A pointer that is not in the list is ignored.
    for (auto it = floaters.begin(); it != floaters.end(); ++it)
        if (it->get() == floater)
        {
            // The floater is moved out before its list entry is erased, so it still exists for the
            // invalidation and for CloseTarget, which takes ownership.
            std::unique_ptr<CTokenFloater> gone = std::move(*it);
            floaters.erase(it);
            CDXCore::Instance().Invalidate(&gone->rect);
            // The routing may be calling it: it goes when the message ends.
            MouseTargets().CloseTarget(std::move(gone));
            return;
        }
}

void DeleteTokenFloaters()
{
    // Each call erases the front entry, so the loop ends with the list empty.
    while (!TokenFloaters().empty())
        DeleteTokenFloater(TokenFloaters().front().get());
}

void DrawTokenFloaters(CGraphics& graphics)
{
    // Later entries are drawn over earlier ones.
    for (const auto& floater : TokenFloaters())
        floater->Draw(graphics);
}
