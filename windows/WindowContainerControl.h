// The sub-window control: a whole window of another class shown inside a control, bound to
// the same node, grown to its content and scrolled by a scroller or the wheel.
#pragma once

#include "windows/WindowControl.h"

class CDataBaseNode;
class CWindowClass;
class CWindowInstance;

class CWindowContainerControl : public CWindowControl
{
public:
    static constexpr int kKind = 7;
    static constexpr int kWheelStep = 30;

    explicit CWindowContainerControl(CControlWindow* window);
    ~CWindowContainerControl() override;
    // -1 without name under a node, or without a class.
    int ReadDefinition(CDataNode* definition, CDataBaseNode* node);

    IMouseTarget* HitTest(int x, int y) override;
    MouseResult OnMouseWheel(int notches, intptr_t point) override;
    void OnChildDestroyed(IMouseTarget* child) override;
    void Draw(CGraphics& graphics, const RECT* clip) override;
    void OnBoundsChanged(int flag) override;
    void OnWindowMoved(int dx, int dy) override;
    void OnWindowClosing() override;
    void GetScrollInfo(SScrollInfo& info) const override;
    void ScrollBy(int dx, int dy) override;

    CWindowInstance* HostedWindow() const { return m_hosted; }
    int scrollX = 0, scrollY = 0;

private:
    // The control's rectangle in main-window client coordinates.
    RECT ClientArea() const;
    void CreateHostedWindow();
    void PlaceHostedWindow();

    const CWindowClass* m_class = nullptr;
    CWindowInstance* m_hosted = nullptr;
    bool m_creating = false;
};
