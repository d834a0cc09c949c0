// One Console window: a small modeless window of its own with the coloured list of console
// lines, drawn on its own drawing device; the close box or Escape closes it.
#pragma once

#include "app/ConsolePainter.h"
#include "platform/sdl/Window.h"
#include "platform/ui/UiDialog.h"
#include "platform/ui/UiListBox.h"

#include <functional>
#include <memory>
#include <string>

class CConsoleWindow
{
public:
    static constexpr int kWidth = 753;
    static constexpr int kHeight = 544;
    static constexpr int kListId = 1054;

    // closed is called (once) when the user closes the window, which is then hidden; the
    // owner destroys it later, outside the window's own event handling.
    explicit CConsoleWindow(std::function<void(CConsoleWindow&)> closed);
    ~CConsoleWindow();
    CConsoleWindow(const CConsoleWindow&) = delete;
    CConsoleWindow& operator=(const CConsoleWindow&) = delete;

    // Makes and shows the window; false with a reason when it cannot be made.
    bool Create(const std::string& caption, std::string* error);
    // A line in its colour (a Windows colour value, red in the low byte), chosen and in view;
    // a line wider than the window wraps onto rows that fit it.
    void AddLine(const std::string& line, uint32_t colour);
    void Draw();

    unsigned Id() const { return m_window.Id(); }
    const qv::ui::CUiListBox& List() const { return *m_list; }
    // The drawn picture (blue, green, red, alpha; rows top first), for checking what it shows.
    bool ReadPixels(std::vector<uint8_t>& bgra);

private:
    class CDialog;
    void Close();
    std::function<void(CConsoleWindow&)> m_closed;
    qv::Window m_window;
    std::unique_ptr<qv::gfx::Device> m_device;
    std::unique_ptr<CConsolePainter> m_painter;
    std::unique_ptr<qv::ui::CUiDialog> m_dialog;
    qv::ui::CUiListBox* m_list = nullptr;
    bool m_routed = false;
    bool m_open = false;
};
