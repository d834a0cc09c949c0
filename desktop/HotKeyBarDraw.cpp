// The hot key bar's look: the ruleset's `hotkeybar` element and the drawing of the keys.
#include "database/DataNode.h"
#include "desktop/DragDropToken.h"
#include "desktop/HotKeyBar.h"
#include "net/ProgramMode.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "render/Graphics.h"
#include "render/ParseColor.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"

#include <algorithm>
#include <cstdio>

namespace
{
// A null text reads as empty, and any name is cut to kMaxName (255) characters.
std::string Name(const char* text)
{
    return std::string(text ? text : "").substr(0, CHotKeyBar::kMaxName);
}

// The point changes only when both numbers parse: "4,2" gives {4, 2}, while a lone "4" leaves the
// earlier margin in place.
void ReadPair(const char* text, POINT& out)
{
    int x = 0, y = 0;
    if (text && std::sscanf(text, "%d,%d", &x, &y) == 2)
        out = POINT{x, y};
}

// As with pairs, the rectangle is written only when all four numbers parse, so a partial value
// keeps the old one.
void ReadRect(const char* text, RECT& out)
{
    int l = 0, t = 0, r = 0, b = 0;
    if (text && std::sscanf(text, "%d,%d,%d,%d", &l, &t, &r, &b) == 4)
        out = RECT{l, t, r, b};
}

// sscanf stores nothing when the text does not start with a number, so missing or malformed text
// keeps the current value.
void ReadInt(const char* text, int& out)
{
    if (text)
        std::sscanf(text, "%d", &out);
}
} // namespace

// In local mode the look stays empty. Elsewhere, each child that is absent leaves its fields as
// they were, so a later call overrides only what it names.
void CHotKeyBar::ReadDefinition(CDataNode& element)
{
    if (ProgramMode == ModeLocal)
        return;
    if (CDataNode* location = element.FindChild("location"))
    {
        ReadInt(location->GetChildTextOrAttribute("offset"), m_look.offset);
        ReadInt(location->GetChildTextOrAttribute("height"), m_look.height);
    }
    if (CDataNode* frame = element.FindChild("frame"))
        m_look.frameName = Name(NonEmptyTextOrAttribute(frame, "name"));
    if (CDataNode* title = element.FindChild("title"))
    {
        ReadPair(title->GetChildTextOrAttribute("margin"), m_look.titleMargin);
        m_look.titleFontName = Name(title->GetChildTextOrAttribute("font"));
        m_look.titleFrameName = Name(title->GetChildTextOrAttribute("frame"));
        ReadRect(title->GetChildTextOrAttribute("frameoffset"), m_look.titleFrameOffset);
    }
    if (CDataNode* label = element.FindChild("label"))
    {
        ReadPair(label->GetChildTextOrAttribute("margin"), m_look.labelMargin);
        m_look.labelFontName = Name(label->GetChildTextOrAttribute("font"));
    }
    // iconmargins wins; tokenmargins is read only when there is no iconmargins element.
    CDataNode* margins = element.FindChild("iconmargins");
    if (!margins)
        margins = element.FindChild("tokenmargins");
    if (margins)
        ReadRect(NonEmptyTextOrAttribute(margins, "rect"), m_look.iconMargins);
    // The names may have changed, so the next Draw looks up the frames and fonts again.
    m_look.resolved = false;
}

void CHotKeyBar::ResolveLook()
{
    // The lookup runs once per definition. A name that is not found leaves a null pointer, and
    // each drawing step skips its null frame or font.
    if (m_look.resolved)
        return;
    m_look.resolved = true;
    CAssetManager& assets = TheAssetManager();
    m_look.frame = assets.Frames().FindObject<CBitmapFrame>(m_look.frameName);
    m_look.titleFrame = assets.Frames().FindObject<CBitmapFrame>(m_look.titleFrameName);
    m_look.titleFont = assets.Fonts().FindObject<CTextState>(m_look.titleFontName);
    m_look.labelFont = assets.Fonts().FindObject<CTextState>(m_look.labelFontName);
}

RECT CHotKeyBar::KeyRect(int key) const
{
    const RECT bar = BarRect();
    const int width = bar.right;
    // The start and end of each key are divided separately, so the twelve keys tile from 0 to
    // bar.right without gaps. For width 1000, key 0 spans 0-83, key 1 spans 83-166 and key 11
    // spans 916-1000.
    return RECT{key * width / kKeys, bar.top, (key * width + width) / kKeys, bar.bottom};
}

RECT CHotKeyBar::LabelRect(const RECT& key) const
{
    // The x margin insets both sides and the y margin only the top; the label keeps the key's
    // bottom.
    return RECT{key.left + m_look.labelMargin.x, key.top + m_look.labelMargin.y,
                key.right - m_look.labelMargin.x, key.bottom};
}

void CHotKeyBar::Draw(CGraphics& graphics)
{
    ResolveLook();
    // The inherited rect is set to the bar's rectangle for the client area on every draw.
    rect = BarRect();
    const int bank = ShownBank();
    std::string prefix;
    if (bank & 1)
        prefix += 'S';
    if (bank & 2)
        prefix += 'C';
    if (bank & 4)
        prefix += 'A';
    // The prefix names the held modifiers. Bank 5 (Shift and Alt) gives "SA-", so key index 2 is
    // captioned "SA-3"; bank 0 has no prefix and shows "3".
    if (!prefix.empty())
        prefix += '-';
    const uint32_t tint = CFrameLayers::Instance().DesktopTint();
    for (int key = 0; key < kKeys; ++key)
    {
        const RECT place = KeyRect(key);
        if (m_look.frame)
            m_look.frame->Draw(graphics, place, tint, nullptr);
        CDragDropToken* payload = GetSlot(bank, key);
        // Empty keys and payloads that are not of type "token" get the key number; a token payload
        // is drawn without it.
        if (!payload || !payload->HasType("token"))
            DrawCaption(graphics, place, key + 1, prefix);
        if (!payload)
            continue;
        // The slot being edited shows its description with a caret instead of its picture.
        if (m_editing == HotKeyLayout::Slot(bank, key))
            DrawEditedLabel(graphics, place, payload->GetDescription());
        else
            DrawPayload(graphics, place, *payload);
    }
}

void CHotKeyBar::DrawCaption(CGraphics& graphics, const RECT& key, int number, const std::string& prefix)
{
    CTextState* font = m_look.titleFont;
    if (!font)
        return;
    // The longest caption, "SCA-12", fits easily in 32 characters.
    char caption[32];
    const int length = std::snprintf(caption, sizeof caption, "%s%u", prefix.c_str(), unsigned(number));
    SIZE size;
    font->MeasureText(caption, length, &size);
    const int x = key.left + m_look.titleMargin.x, y = key.top + m_look.titleMargin.y;
    // The title frame grows around the measured caption by titleFrameOffset. With text at (10,5)
    // sized 20x12 and an offset of {2,1,2,1}, the frame spans 8,4 to 32,18.
    if (m_look.titleFrame)
    {
        const RECT& grow = m_look.titleFrameOffset;
        m_look.titleFrame->Draw(
            graphics, RECT{x - grow.left, y - grow.top, x + size.cx + grow.right, y + size.cy + grow.bottom},
            CFrameLayers::Instance().DesktopTint(), nullptr);
    }
    font->DrawText(graphics, x, y, caption, length);
}

void CHotKeyBar::DrawPayload(CGraphics& graphics, const RECT& key, CDragDropToken& payload)
{
    // The payload is read only after ResetType and slot 0, so the picture and data drawn come from
    // that selection.
    payload.ResetType();
    payload.SetSlot(0);
    const RECT area{key.left + m_look.iconMargins.left, key.top + m_look.iconMargins.top,
                    key.right - m_look.iconMargins.right, key.bottom - m_look.iconMargins.bottom};
    // There are three looks: dice pictures in a row, a single icon, or a text label alone.
    const bool dice = payload.HoldsDice();
    const CBitmap* picture = dice ? nullptr : payload.GetIcon();
    if (dice)
    {
        std::vector<const CBitmap*> pictures;
        for (const std::string& die : payload.GetLayerDice())
            if (const CBitmap* bitmap = m_services.diePicture ? m_services.diePicture(die) : nullptr)
                pictures.push_back(bitmap);
        if (!pictures.empty())
        {
            const int count = int(pictures.size());
            int step = pictures.front()->GetWidth();
            // Dice that are too wide for the area overlap. With area width 100 and three 40-pixel
            // dice, 120 > 100, so step = (100-40)/2 = 30 and the row spans 100. A single die wider
            // than the area gets step 0 and is clipped to the area.
            if (step * count > area.Width())
                step = count > 1 ? std::max(0, (area.Width() - step) / (count - 1)) : 0;
            const int row = step * (count - 1) + pictures.front()->GetWidth();
            int x = area.left + (area.Width() - row) / 2;
            for (const CBitmap* bitmap : pictures)
            {
                graphics.DrawBitmap(bitmap, x, area.top + (area.Height() - bitmap->GetHeight()) / 2,
                                    0xFFFFFFFFu, &area);
                x += step;
            }
        }
        // Dice carry a label only when the description is set.
        if (!payload.GetDescription().empty())
            DrawLabel(graphics, key, payload.GetDescription());
        return;
    }
    if (picture)
    {
        graphics.DrawBitmap(picture, area.left + (area.Width() - picture->GetWidth()) / 2,
                            area.top + (area.Height() - picture->GetHeight()) / 2, 0xFFFFFFFFu, &area);
        if (payload.GetDescription().empty())
            return;
        DrawLabel(graphics, key, payload.GetDescription());
        return;
    }
    // Without an icon, the label falls back from the description to the string data and then to
    // the number: 2.5 shows "2.5" and no number shows "0".
    std::string label = payload.GetDescription();
    if (label.empty())
    {
        const std::string* text = payload.GetStringData();
        if (text && !text->empty())
            label = *text;
        else
        {
            char number[32];
            std::snprintf(number, sizeof number, "%g", double(payload.GetNumberData(true)));
            label = number;
        }
    }
    DrawLabel(graphics, key, label);
}

void CHotKeyBar::DrawLabel(CGraphics& graphics, const RECT& key, const std::string& text)
{
    CTextState* font = m_look.labelFont;
    if (!font || text.empty())
        return;
    const RECT place = LabelRect(key);
    SIZE size;
    font->MeasureText(text.c_str(), int(text.size()), &size);
    // Text that fits is centred; longer text starts at the left edge and is clipped, so its
    // beginning stays visible.
    const int x = size.cx <= place.Width() ? place.left + (place.Width() - size.cx) / 2 : place.left;
    font->DrawTextClipped(graphics, x, place.top, &place, text.c_str(), int(text.size()));
}

void CHotKeyBar::DrawEditedLabel(CGraphics& graphics, const RECT& key, const std::string& text)
{
    CTextState* font = m_look.labelFont;
    // Unlike DrawLabel, empty text is still drawn here, so the caret shows in the middle of an
    // empty label.
    if (!font)
        return;
    const RECT place = LabelRect(key);
    int fitted = 0;
    SIZE size;
    font->FitText(text.c_str(), int(text.size()), place.Width(), &fitted, nullptr, &size);
    SIZE whole;
    font->MeasureText(text.c_str(), int(text.size()), &whole);
    int x = 0, caret = 0;
    // With place 0-100 and text 40 wide, the text starts at 30 and the caret sits at 70.
    if (fitted >= int(text.size()))
    {
        x = place.left + (place.Width() - whole.cx) / 2;
        caret = x + whole.cx;
    }
    else
    {
        // The end of the text stays in view, with the caret at the right edge.
        x = place.right - whole.cx;
        // At right - 1 the 1-pixel caret stays inside the clip rectangle.
        caret = place.right - 1;
    }
    font->DrawTextClipped(graphics, x, place.top, &place, text.c_str(), int(text.size()));
    graphics.DrawRect(caret, place.top, caret + 1, place.top + font->GetLineHeight(),
                      SwapRedBlue(font->GetColor()), true);
}
