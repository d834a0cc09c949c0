// Fixed-width test fonts and formatted-text values read from XML text, for the layout,
// control and editor tests.
#pragma once

#include "database/DataNode.h"
#include "database/FormattedTextValue.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/DXCore.h"
#include "render/TextState.h"
#include "windows/FormattedTextLayout.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace qvtest
{
// A glyph file whose every character (32-255) is advance wide and height high.
inline std::string FixedGlyphFile(int advance, int height)
{
    std::string data(4, '\0');
    for (int code = 32; code < 256; ++code)
    {
        data += char(code);
        data += char(advance);
        data += char(height);
        data.append(size_t(advance * height), char(0xFF));
    }
    return data;
}

inline std::unique_ptr<CTextState> FixedFont(int advance, int height)
{
    auto font = std::make_unique<CTextState>();
    font->LoadGlyphData(FixedGlyphFile(advance, height));
    return font;
}

// Reads "<v>content</v>" in the current form.
inline std::unique_ptr<CFormattedTextValue> ReadFormattedText(const std::string& content)
{
    auto value = std::make_unique<CFormattedTextValue>(nullptr);
    std::string text = "<v type=\"formattedtext\">" + content + "</v>";
    std::unique_ptr<CDataNode> element(ParseXmlText(text.c_str(), "test", nullptr));
    EXPECT_TRUE(element) << text;
    if (element)
        value->ReadFromElement(*element, nullptr);
    return value;
}

// A recording device for the lifetime of the object: pictures and glyphs need one.
struct SRecordingDevice
{
    SRecordingDevice()
    {
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(640, 480), 640, 480);
    }
    ~SRecordingDevice() { CDXCore::Instance().ReleaseDevice(); }
};

// Four fixed-width fonts: normal 6x10, bold 7x10, italic 5x10, title 8x14 (no bold italic).
struct SFixedFonts
{
    SRecordingDevice device;
    std::unique_ptr<CTextState> normal = FixedFont(6, 10), bold = FixedFont(7, 10), italic = FixedFont(5, 10),
                                title = FixedFont(8, 14);
    void Into(CFormattedTextLayout& layout) const
    {
        layout.fonts[CFormattedTextLayout::NormalFont] = normal.get();
        layout.fonts[CFormattedTextLayout::BoldFont] = bold.get();
        layout.fonts[CFormattedTextLayout::ItalicFont] = italic.get();
        layout.fonts[CFormattedTextLayout::TitleFont] = title.get();
    }
};
} // namespace qvtest
