// The Console window's painter: the dialog toolkit drawn straight on a drawing device of the
// window's own (rectangles and the program's built-in font), with no skin pictures.
#pragma once

#include "platform/gfx/Device.h"
#include "platform/gfx/SpriteBatch.h"
#include "platform/ui/UiPainter.h"

#include <array>
#include <memory>

class CConsolePainter : public qv::ui::IUiPainter
{
public:
    explicit CConsolePainter(qv::gfx::Device& device);
    // Drawing goes between these (the text is batched).
    void Begin() { m_batch.Begin(); }
    void End() { m_batch.End(); }

    void FillRect(const qv::gfx::Rect& rect, uint32_t colour) override;
    void DrawText(int x, int y, const std::string& text, uint32_t colour) override;
    int TextWidth(const std::string& text) override;
    int LineHeight() override { return m_lineHeight; }
    bool DrawSkin(int, int, int, const qv::gfx::Rect&) override { return false; }
    bool DrawTiled(int, const qv::gfx::Rect&, int, int) override { return false; }
    bool DrawPicture(int, const qv::gfx::Rect&, int, int) override { return false; }

private:
    void LoadFont();
    qv::gfx::Device& m_device;
    qv::gfx::SpriteBatch m_batch;
    std::unique_ptr<qv::gfx::Texture> m_atlas;
    std::array<qv::gfx::Rect, 256> m_glyphs{}; // each glyph's place in the atlas (empty: none)
    int m_spacing = 0;
    int m_lineHeight = 13;
};
