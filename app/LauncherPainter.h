// The launcher's painter: the dialog toolkit drawn with the program's graphics layer, in the
// launcher font and with the skin pictures built into the program.
#pragma once

#include "platform/ui/UiPainter.h"

#include <map>
#include <memory>
#include <string>

class CBitmap;
class CGraphics;
class CTextState;

class CLauncherPainter : public qv::ui::IUiPainter
{
public:
    CLauncherPainter();
    ~CLauncherPainter() override;
    // The drawing context of the frame being drawn (none: only measuring).
    void SetGraphics(CGraphics* graphics) { m_graphics = graphics; }

    void FillRect(const qv::gfx::Rect& rect, uint32_t colour) override;
    void DrawText(int x, int y, const std::string& text, uint32_t colour) override;
    int TextWidth(const std::string& text) override;
    int LineHeight() override;
    bool DrawSkin(int picture, int band, int bandCount, const qv::gfx::Rect& rect) override;
    bool DrawTiled(int picture, const qv::gfx::Rect& rect, int originX, int originY) override;
    bool DrawPicture(int picture, const qv::gfx::Rect& source, int x, int y) override;
    bool DrawEncoded(const std::string& encoded, const qv::gfx::Rect& rect) override;

private:
    const CBitmap* Picture(int number);
    void Section(const CBitmap& bitmap, int sx, int sy, int w, int h, int x, int y);
    CGraphics* m_graphics = nullptr;
    std::unique_ptr<CTextState> m_font;
    std::map<int, std::unique_ptr<CBitmap>> m_pictures;
    // The last encoded picture drawn, decoded once (a ruleset's logo).
    std::string m_encodedBytes;
    std::unique_ptr<CBitmap> m_encoded;
};
