// The file forms of the image value: the campaign file form, the plain stream form, the
// module form with its picture archived under a name of the module, and the reader of the
// element form and of the attribute form of files older than 2.0.
#include "table/ImageValue.h"

#include "chat/ChatMessages.h"
#include "database/DataBaseExportRecord.h"
#include "database/DataBaseImportInfo.h"
#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "database/WindowClassSources.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/XmlText.h"
#include "table/ImageLayerFiles.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace
{
// Skips `word` (any letter case with ignoreCase) and one separator after it when both are
// there.
bool SkipPart(std::string_view& name, std::string_view word, bool ignoreCase)
{
    if (word.empty() || name.size() <= word.size())
        return false;
    bool same = ignoreCase ? strncasecmp(name.data(), word.data(), word.size()) == 0
                           : name.substr(0, word.size()) == word;
    if (!same || (name[word.size()] != '/' && name[word.size()] != '\\'))
        return false;
    name.remove_prefix(word.size() + 1);
    return true;
}

void AppendChild(std::string& out, int depth, const char* tag, std::string_view text, std::string_view lineEnd)
{
    AppendTabs(out, depth);
    out += '<';
    out += tag;
    out += '>';
    // Names come from users and modules: escaped so that they read back unchanged.
    qv::AppendEscapedXmlText(out, text, qv::kXmlEscapeSpaces);
    out += "</";
    out += tag;
    out += '>';
    out += lineEnd;
}

void AppendNumberChild(std::string& out, int depth, const char* tag, const char* format, int a, int b,
                       std::string_view lineEnd)
{
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(a), static_cast<unsigned>(b));
    AppendTabs(out, depth);
    out += '<';
    out += tag;
    out += '>';
    out += text;
    out += "</";
    out += tag;
    out += '>';
    out += lineEnd;
}

// The grid and shortcut children, the same in every form.
void AppendGridAndShortcuts(std::string& out, int depth, int gridSize, int offsetX, int offsetY,
                            const std::vector<ShortcutRecord>& shortcuts, std::string_view lineEnd)
{
    if (gridSize != 0)
    {
        AppendNumberChild(out, depth, "gridsize", "%u", gridSize, 0, lineEnd);
        AppendNumberChild(out, depth, "gridoffset", "%u,%u", offsetX, offsetY, lineEnd);
    }
    if (shortcuts.empty())
        return;
    AppendTabs(out, depth);
    out += "<shortcuts>";
    out += lineEnd;
    for (const ShortcutRecord& s : shortcuts)
    {
        AppendTabs(out, depth + 1);
        out += "<shortcut>";
        out += lineEnd;
        char number[16];
        std::snprintf(number, sizeof number, "%d", s.x);
        AppendChild(out, depth + 2, "x", number, lineEnd);
        std::snprintf(number, sizeof number, "%d", s.y);
        AppendChild(out, depth + 2, "y", number, lineEnd);
        AppendChild(out, depth + 2, "class", s.windowClass, lineEnd);
        AppendChild(out, depth + 2, "recordname", s.recordName, lineEnd);
        AppendTabs(out, depth + 1);
        out += "</shortcut>";
        out += lineEnd;
    }
    AppendTabs(out, depth);
    out += "</shortcuts>";
    out += lineEnd;
}

// A decimal number of a file, as an integer conversion reads it (0 when there is none), held
// within an int: what a file says is never taken beyond what the value holds to.
int ReadInt(const char* text)
{
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// One "%u" number, moving text past it: its low 32 bits, as the file form writes them.
bool ReadUnsigned(const char*& text, int& out)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text)
        return false;
    out = static_cast<int>(static_cast<uint32_t>(value));
    text = end;
    return true;
}

// "%u,%u" as the reader of the original read it: numbers that are missing stay as they were.
void ReadOffsets(const char* text, int& x, int& y)
{
    if (!ReadUnsigned(text, x) || *text++ != ',')
        return;
    ReadUnsigned(text, y);
}

void AddReadShortcut(CImageValue& image, const char* windowClass, const char* recordName, const char* x,
                     const char* y, const CDataBaseImportInfo* import, bool oldForm)
{
    if (!windowClass || !recordName || !x || !y)
        return;
    ShortcutRecord record;
    record.windowClass = windowClass;
    record.recordName = recordName;
    record.x = ReadInt(x);
    record.y = ReadInt(y);
    std::string source;
    // A record named from its class's list: the old form always, the current one when the
    // name starts with '.'.
    if ((oldForm || record.recordName.starts_with('.')) && FindWindowClassDataSource(record.windowClass, source))
        record.recordName = oldForm ? source + "." + record.recordName : source + record.recordName;
    if (import)
        record.recordName += "@" + import->GetModuleName();
    image.AddShortcut(record);
}
} // namespace

std::string StripCampaignPrefix(std::string_view name)
{
    std::string_view rest = name;
    if (SkipPart(rest, "campaigns", false) && SkipPart(rest, DataFileContext().campaignFolder, false))
        return std::string(rest);
    return std::string(name);
}

std::string ModulePictureName(std::string_view name)
{
    SkipPart(name, "campaigns", true);
    SkipPart(name, DataFileContext().campaignFolder, true);
    SkipPart(name, "images", true);
    return std::string(name);
}

void CImageValue::WriteElement(std::string& out, const ValueElement& element, int depth,
                               std::string_view lineEnd) const
{
    AppendTabs(out, depth);
    AppendOpeningTag(out, element, "image");
    out += lineEnd;
    if (!m_pictureName.empty())
        AppendChild(out, depth + 1, "bitmap", m_pictureName, lineEnd);
    if (!m_maskName.empty())
        AppendChild(out, depth + 1, "mask", m_maskName, lineEnd);
    if (!m_drawingName.empty())
        AppendChild(out, depth + 1, "drawing", m_drawingName, lineEnd);
    AppendGridAndShortcuts(out, depth + 1, m_gridSize, m_gridOffsetX, m_gridOffsetY, m_shortcuts, lineEnd);
    WriteContainersXml(out, depth + 1, lineEnd);
    AppendTabs(out, depth);
    AppendClosingTag(out, element.name, lineEnd);
}

void CImageValue::ExportXml(std::string& out, std::string_view elementName, int depth,
                            IDataBaseExportRecord* record) const
{
    if (!record)
    {
        WriteElement(out, ValueElement{elementName, {}}, depth, "\n");
        return;
    }
    if (m_pictureName.empty())
    {
        std::string line = "Warning: Image '" + std::string(elementName) + "' contains only non-exported drawing data.";
        PostChatNotice(line.c_str());
        return;
    }
    // The module holds the picture under its name below the campaign's picture folder.
    std::string reduced = ModulePictureName(m_pictureName);
    AppendTabs(out, depth);
    AppendOpeningTag(out, ValueElement{elementName, {}}, "image");
    out += '\n';
    AppendChild(out, depth + 1, "bitmap", reduced, "\n");
    if (qv::ResolveUnder(std::string(), reduced))
    {
        if (std::unique_ptr<CDataFile> file = OpenCampaignFile(m_pictureName))
            record->AddEntryData(reduced, file->GetContents(), file->GetLength());
    }
    else
        LogConsoleFormat(LogDatabase, LogWarning, "The picture \"%s\" cannot be named inside a module",
                         reduced.c_str());
    AppendGridAndShortcuts(out, depth + 1, m_gridSize, m_gridOffsetX, m_gridOffsetY, m_shortcuts, "\n");
    AppendTabs(out, depth);
    AppendClosingTag(out, elementName, "\n");
}

void CImageValue::ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version)
{
    const bool current = version >= 2000;
    auto name = [&](const char* tag) -> const char*
    { return current ? element.GetChildText(tag) : element.GetAttribute(tag); };
    auto fileName = [&](const char* tag, const char* what, std::string& field)
    {
        // A missing name leaves the field as it was.
        const char* text = name(tag);
        if (!text)
            return;
        std::string value = current ? std::string(text) : StripCampaignPrefix(text);
        field = CleanImageFileName(qv::ToForwardSlashes(value), what);
    };
    fileName(current ? "bitmap" : "image", "picture", m_pictureName);
    fileName("mask", "mask", m_maskName);
    fileName("drawing", "drawing", m_drawingName);

    if (const char* size = name("gridsize"))
    {
        int offsetX = m_gridOffsetX, offsetY = m_gridOffsetY;
        if (const char* offset = name("gridoffset"))
            ReadOffsets(offset, offsetX, offsetY);
        SetGrid(ReadInt(size), offsetX, offsetY);
    }

    if (current)
    {
        if (CDataNode* shortcuts = element.FindChild("shortcuts"))
            for (CDataNode* s = shortcuts->FindChild("shortcut"); s; s = shortcuts->NextNamedChild())
                AddReadShortcut(*this, s->GetChildText("class"), s->GetChildText("recordname"), s->GetChildText("x"),
                                s->GetChildText("y"), import, false);
        ReadContainersXml(element, version, import != nullptr);
    }
    else
    {
        for (CDataNode* s = element.FindChild("shortcut"); s; s = element.NextNamedChild())
            AddReadShortcut(*this, s->GetAttribute("class"), s->GetAttribute("recordname"), s->GetAttribute("x"),
                            s->GetAttribute("y"), import, true);
    }
}

// --- The token and pointer containers -------------------------------------------------------------

void CImageValue::WriteContainersXml(std::string& out, int depth, std::string_view lineEnd) const
{
    const bool file = lineEnd == "\r\n";
    if (!Tokens().empty() || GetNextId() != 0 || GetTokenLock() || GetScaleLock())
    {
        if (file)
            CTokenContainer::WriteXml(out, depth);
        else
            CTokenContainer::ExportXml(out, depth);
    }
    if (!Pointers().empty())
    {
        if (file)
            WritePointersXml(out, depth);
        else
            ExportPointersXml(out, depth);
    }
}

void CImageValue::ReadContainersXml(CDataNode& element, int version, bool fromModule)
{
    m_tokensLeftOut = 0;
    if (version < 2000)
        return;
    // A module's own tokens are the game master's; the campaign's files name its players'.
    m_tokensLeftOut = CTokenContainer::ReadXml(element.FindChild("tokens"), fromModule);
    ReadPointersXml(element.FindChild("pointers"));
}
