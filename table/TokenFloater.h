// A token picture lying on the desktop, dropped there from a map or the token bag. The
// desktop's list of floating tokens owns them; each holds its prototype, so the picture
// outlives a reload of the ruleset.
#pragma once

#include "desktop/MouseTarget.h"
#include "desktop/RadialMenu.h"
#include "ruleset/TokenPrototype.h"

#include <list>
#include <memory>

class CTokenFloater : public IMouseTarget
{
public:
    static constexpr int kDeleteCommand = 1;

    // The picture's top-left corner at (x, y); the floater is the last of the mouse targets.
    CTokenFloater(CTokenPrototype* prototype, int x, int y);
    // Leaves the mouse targets.
    ~CTokenFloater() override;

    CTokenPrototype* GetPrototype() const { return m_prototype.Get(); }
    bool IsDragging() const { return m_dragging; }

    // The shadow and the picture, unless it is being dragged.
    void Draw(CGraphics& graphics) const;

    // The first move makes a token drag of the picture; the release deletes the floater, so
    // that where the drag ends makes a new one (or a token on a map), unless the drop went
    // nowhere: then the floater stays.
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    void OnCaptureReleased() override;
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override;
    void OnMenuCommand(int command) override;
    void OnHover(bool entering) override;

private:
    CTokenPrototypeRef m_prototype;
    bool m_dragging = false;
};

// The floating tokens in the order they were placed (drawing order).
std::list<std::unique_ptr<CTokenFloater>>& TokenFloaters();
// A floating token of the prototype's picture centred on (x, y), last in the list; none for a
// prototype without a picture.
CTokenFloater* FloatToken(CTokenPrototype& prototype, int x, int y);
// Deletes one floating token (after the message that asked for it, when one runs).
void DeleteTokenFloater(CTokenFloater* floater);
// Deletes every floating token (the user interface is unloaded).
void DeleteTokenFloaters();
// Draws every floating token in list order.
void DrawTokenFloaters(CGraphics& graphics);
