// One page of the launcher (host, join, local): its controls, shown while its mode is chosen,
// and its Start.
#pragma once

#include "platform/ui/UiDialog.h"
#include "platform/ui/UiLabel.h"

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

protected:
    template <class T, class... Args> T& Add(Args&&... args)
    {
        T& control = m_dialog.Add<T>(std::forward<Args>(args)...);
        control.SetVisible(false);
        m_controls.push_back(&control);
        return control;
    }
    qv::ui::CUiLabel& Label(int x, int y, const std::string& text);
    void Report(const std::string& text) { m_status->SetText(text); }
    qv::ui::CUiDialog& m_dialog;

private:
    std::vector<qv::ui::CUiControl*> m_controls;
    qv::ui::CUiLabel* m_status = nullptr;
};
