// One page of the launcher (host, join, local): its controls, shown while its mode is chosen,
// and its Start.
#pragma once

#include "platform/ui/UiDialog.h"
#include "platform/ui/UiLabel.h"

#include <functional>
#include <vector>

class CLauncherPage
{
public:
    explicit CLauncherPage(qv::ui::CUiDialog& dialog);
    virtual ~CLauncherPage() = default;
    void Show(bool on);
    // Fills the page from the launcher state when it is chosen.
    virtual void Enter() {}
    // 1 when the launcher may end with this mode, 0 to stay (the page says why).
    virtual int Start() = 0;
    const std::string& Problem() const { return m_status->Text(); }
    // What the launcher's Start button does; a page uses it for its own ways to start (Enter
    // in the join address, a double click on a line).
    void SetStartAction(std::function<void()> action) { m_start = std::move(action); }

protected:
    template <class T, class... Args> T& Add(Args&&... args)
    {
        T& control = m_dialog.Add<T>(std::forward<Args>(args)...);
        control.SetVisible(false);
        m_controls.push_back(&control);
        return control;
    }
    qv::ui::CUiLabel& Label(int x, int y, const std::string& text);
    // Where the page says what went wrong; below its left column by default.
    void PlaceReport(const qv::gfx::Rect& rect) { m_status->SetRect(rect); }
    void Report(const std::string& text) { m_status->SetText(text); }
    void StartFromPage()
    {
        if (m_start)
            m_start();
    }
    qv::ui::CUiDialog& m_dialog;

private:
    std::vector<qv::ui::CUiControl*> m_controls;
    qv::ui::CUiLabel* m_status = nullptr;
    std::function<void()> m_start;
};
