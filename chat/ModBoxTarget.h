// The modifier box as a mouse target: the wheel and the middle button adjust its total, a
// left drag hands the total out as a number, a dropped number becomes an entry.
#pragma once

#include "desktop/MouseTarget.h"
#include "desktop/RadialMenu.h"

class CModCollector;

class CModBoxTarget : public IMouseTarget
{
public:
    static constexpr int kClearCommand = 1;
    // Pixels of middle-button drag per step of the adjustment.
    static constexpr int kPixelsPerStep = 20;

    explicit CModBoxTarget(CModCollector& box) : m_box(box) {}

    // Puts the box at the front of the desktop's targets (the ruleset has just placed it).
    void Place();

    // Only the base's picture takes the pointer, and only while the box shows anything.
    IMouseTarget* HitTest(int x, int y) override;
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnMouseWheel(int notches, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override;
    void OnMenuCommand(int command) override;
    void OnCaptureReleased() override;
    void OnHover(bool entering) override;
    void OnHoverMove(intptr_t point) override;

private:
    // The base's picture where the client area of the moment puts it.
    RECT BaseRect() const;

    CModCollector& m_box;
    bool m_dragging = false;
    int m_dragStartAdjustment = 0;
};

// The program's modifier box target, over ModCollector().
CModBoxTarget& ModBoxTarget();
