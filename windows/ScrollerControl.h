// A drag handle that scrolls another control of its window (on the host with Control held it
// zooms it instead), faster the farther the pointer is dragged from where it was pressed.
#pragma once

#include "windows/WindowControl.h"

#include <cstdint>

class CBitmap;
class CDataBaseNode;

class CScrollerControl : public CWindowControl
{
public:
    explicit CScrollerControl(CControlWindow* window);
    ~CScrollerControl() override;
    int ReadDefinition(CDataNode* definition, CDataBaseNode* node);

    IMouseTarget* HitTest(int x, int y) override;
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    void OnHover(bool entering) override;
    void Draw(CGraphics& graphics, const RECT* clip) override;
    SIZE GetPreferredSize(int availableWidth) const override;

    bool ZoomMode() const;
    bool Active();
    CWindowControl* Target();

    std::string targetName, normalIcon, pressedIcon, zoomIcon, zoomPressedIcon;

private:
    CBitmap* m_normal = nullptr;
    CBitmap* m_pressed = nullptr;
    CBitmap* m_zoom = nullptr;
    CBitmap* m_zoomPressed = nullptr;
    bool m_dragging = false;
    uint64_t m_lastTick = 0;
    int m_dragX = 0, m_dragY = 0;
};
