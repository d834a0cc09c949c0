// A painter that keeps the texts drawn and measures every character as 7 pixels.
#pragma once

#include "platform/ui/UiPainter.h"

#include <string>
#include <vector>

namespace qvtest
{
// Stands in for a real painter: fills, frames and image draws do nothing and report failure, while
// DrawText keeps each string in texts so a test can look for what was drawn.
class RecordingPainter : public qv::ui::IUiPainter
{
public:
    void FillRect(const qv::gfx::Rect&, uint32_t) override {}
    void FrameRect(const qv::gfx::Rect&, uint32_t) override {}
    void DrawText(int, int, const std::string& text, uint32_t) override { texts.push_back(text); }
    // Counts bytes, so "hello" is 35 pixels wide.
    int TextWidth(const std::string& text) override { return static_cast<int>(text.size()) * 7; }
    int LineHeight() override { return 14; }
    bool DrawSkin(int, int, int, const qv::gfx::Rect&) override { return false; }
    bool DrawTiled(int, const qv::gfx::Rect&, int, int) override { return false; }
    bool DrawPicture(int, const qv::gfx::Rect&, int, int) override { return false; }
    // Each text ends with a newline, so draws of "a" and "b" give "a\nb\n".
    std::string All() const
    {
        std::string all;
        for (const std::string& text : texts)
            all += text + "\n";
        return all;
    }
    std::vector<std::string> texts;
};
} // namespace qvtest
