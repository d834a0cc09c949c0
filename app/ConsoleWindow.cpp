// The Console window.
#include "app/ConsoleWindow.h"

#include "platform/gfx/gl/GlDevice.h"
#include "platform/sdl/EventLoop.h"
#include "platform/ui/UiLabel.h"

#include <vector>

namespace
{
constexpr uint32_t kDialogFace = 0xFFF0F0F0;
constexpr int kMargin = 10;
// The list draws its text this far inside its frame on either side.
constexpr int kTextInset = 4;

// A Windows colour value (0x00BBGGRR) as the toolkit's 0xAARRGGBB.
uint32_t FromWindowsColour(uint32_t colour)
{
    return 0xFF000000u | (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
}

// The line as rows that each fit the width: broken at blanks, and inside a word (a long path)
// wider than the width.
std::vector<std::string> RowsOf(const std::string& line, int width, qv::ui::IUiPainter& painter)
{
    std::vector<std::string> rows;
    for (std::string row : qv::ui::CUiLabel::Lines(line, width, painter))
    {
        while (row.size() > 1 && painter.TextWidth(row) > width)
        {
            size_t fit = 1;
            while (fit + 1 < row.size() && painter.TextWidth(row.substr(0, fit + 1)) <= width)
                ++fit;
            rows.push_back(row.substr(0, fit));
            row.erase(0, fit);
        }
        rows.push_back(row);
    }
    return rows;
}
} // namespace

class CConsoleWindow::CDialog : public qv::ui::CUiDialog
{
public:
    using CUiDialog::CUiDialog;

protected:
    void DrawBackground(qv::ui::IUiPainter& painter) const override { painter.FillRect(Rect(), kDialogFace); }
};

CConsoleWindow::CConsoleWindow(std::function<void(CConsoleWindow&)> closed) : m_closed(std::move(closed)) {}

CConsoleWindow::~CConsoleWindow()
{
    if (m_routed)
        qv::EventLoop::UnrouteWindow(m_window.Id());
    qv::Window::KeepCurrentContext keep;
    m_window.MakeCurrent();
    // The painter's font lives on the device, the device on the window's context.
    m_painter.reset();
    m_device.reset();
}

bool CConsoleWindow::Create(const std::string& caption, std::string* error)
{
    qv::Window::KeepCurrentContext keep;
    if (!m_window.Create(caption, kWidth, kHeight, false, error))
        return false;
    qv::gfx::DeviceCreation made = qv::gfx::CreateGlDevice(m_window);
    if (!made.device)
    {
        if (error)
            *error = "no drawing device";
        return false;
    }
    m_device = std::move(made.device);
    m_painter = std::make_unique<CConsolePainter>(*m_device);
    m_dialog = std::make_unique<CDialog>(qv::gfx::Rect{0, 0, kWidth, kHeight});
    m_list = &m_dialog->Add<qv::ui::CUiListBox>(
        kListId, qv::gfx::Rect{kMargin, kMargin, kWidth - kMargin, kHeight - kMargin});
    m_list->SetSelectionShown(false);
    m_dialog->SetFocus(m_list);
    m_dialog->SetEscapeAction([this] { Close(); });

    qv::EventLoop::RouteWindow(
        m_window.Id(),
        [this](const qv::WindowEvent& event)
        {
            if (!m_open)
                return;
            if (event.kind == qv::WindowEvent::Close)
                Close();
            else if (event.kind == qv::WindowEvent::Exposed || event.kind == qv::WindowEvent::Resized)
                Draw();
        },
        [this](const qv::WindowMessage& message)
        {
            if (m_open && m_dialog->Handle(message))
                Draw();
        });
    m_routed = true;
    m_open = true;
    Draw();
    return true;
}

void CConsoleWindow::Close()
{
    if (!m_open)
        return;
    // Its events stay routed here until it is destroyed: the key up of the Escape that
    // closed it is no key of the main window's.
    m_open = false;
    m_window.Hide();
    m_closed(*this);
}

void CConsoleWindow::AddLine(const std::string& line, uint32_t colour)
{
    // A line wider than the window wraps onto rows of its colour rather than run past its edge.
    const int width = m_list->Rect().Width() - 2 * kTextInset;
    for (const std::string& row : RowsOf(line, width, *m_painter))
        m_list->AddItem(qv::ui::CUiListBox::Item{.text = row, .colour = FromWindowsColour(colour)});
    m_list->Select(static_cast<int>(m_list->Items().size()) - 1);
    Draw();
}

void CConsoleWindow::Draw()
{
    if (!m_device)
        return;
    qv::Window::KeepCurrentContext keep;
    m_window.MakeCurrent();
    m_device->SetFrameScissor(nullptr);
    m_device->Clear(nullptr, kDialogFace, true, true, 1.0f);
    m_device->BeginScene();
    m_painter->Begin();
    m_dialog->Draw(*m_painter);
    m_painter->End();
    m_device->EndScene();
    m_device->Present(nullptr);
}

bool CConsoleWindow::ReadPixels(std::vector<uint8_t>& bgra)
{
    if (!m_device)
        return false;
    qv::Window::KeepCurrentContext keep;
    m_window.MakeCurrent();
    return m_device->ReadBackBuffer(
        qv::gfx::Rect{0, 0, m_device->BackBufferWidth(), m_device->BackBufferHeight()}, bgra);
}
