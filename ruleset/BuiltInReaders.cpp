// The readers of the ruleset elements this folder owns.
#include "ruleset/BuiltInReaders.h"

#include "database/DataNode.h"
#include "database/ImageUpdateFolder.h"
#include "database/ScriptElement.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/RulesetFiles.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "ruleset/KeptElement.h"
#include "ruleset/RulesetFiles.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetScripts.h"
#include "ruleset/RulesetSession.h"
#include "ruleset/Template.h"
#include "ruleset/TokenPrototype.h"

#include <strings.h>
#include <tinyxml.h>

namespace
{
// Null when the node's XML node is not an element.
const TiXmlElement* XmlElement(const CDataNode& node)
{
    return node.GetXmlNode()->ToElement();
}

std::string Text(const char* text)
{
    // A null string reads as empty.
    return text ? text : "";
}

// The element's text when it has any, else the attribute.
std::string TextOrAttribute(const CDataNode& node, const char* attribute)
{
    // Empty text counts as none, so the attribute is used.
    const char* text = node.GetText();
    if (text && *text)
        return text;
    return Text(node.GetAttribute(attribute));
}

CAssetMap& MapOf(CAssetManager& assets, const std::string& element)
{
    // Any element name other than `windowclass` lands in the die shapes map.
    if (element == "windowclass")
        return assets.WindowClasses();
    return assets.DieShapes(); // die and customdie
}

void RecordIfGuarded(CRulesetLoader& loader, const std::string& name)
{
    // Every name passed is recorded in the loader's used-file list, with no condition checked
    // here.
    loader.RecordUsedFile(name);
}

// How the drawing readers open and record the files of this load.
RulesetFiles DrawingFiles(CRulesetLoader& loader)
{
    // Both functions hold the loader by reference, so they may be used only while that loader
    // exists.
    RulesetFiles files;
    files.open = [&loader](const std::string& name) { return loader.Files().Open(name); };
    files.recordUsed = [&loader](const std::string& name) { RecordIfGuarded(loader, name); };
    return files;
}

void ReadFont(const SRulesetElement& in)
{
    auto font = std::make_unique<CTextState>();
    // Stored under its own name only when Load returns 0, replacing an earlier font of that name;
    // otherwise it is discarded.
    if (font->Load(&in.element, DrawingFiles(in.loader)) == 0)
    {
        std::string name = font->GetName();
        in.loader.Assets().Fonts().PutObject(name, std::move(font));
    }
}

void ReadFrame(const SRulesetElement& in)
{
    auto frame = std::make_unique<CBitmapFrame>();
    // Same rule as fonts: a frame that fails to load is dropped, a later one of the same name
    // replaces the earlier.
    if (frame->Load(&in.element, DrawingFiles(in.loader)) == 0)
    {
        std::string name = frame->GetName();
        in.loader.Assets().Frames().PutObject(name, std::move(frame));
    }
}

void KeepNamed(const SRulesetElement& in)
{
    // An element without a name is ignored entirely, script files included.
    const char* name = in.element.GetAttribute("name");
    if (!name)
        return;
    CAssetManager& assets = in.loader.Assets();
    // Players fetch the script files a window class names.
    if (std::string(in.element.GetName()) == "windowclass")
        RegisterScriptFiles(&in.element);
    // The element is kept with its file version and extension context, replacing an earlier one of
    // that name in its map.
    MapOf(assets, in.element.GetName())
        .Put(name, std::make_unique<CKeptElement>(XmlElement(in.element), in.fileVersion,
                                                  in.loader.Files().ExtensionContext()));
}

void KeepSettings(const SRulesetElement& in)
{
    // Appended in document order, which is why LastSettings finds the latest element of a name.
    in.loader.Assets().Settings().push_back(std::make_unique<CKeptElement>(
        XmlElement(in.element), in.fileVersion, in.loader.Files().ExtensionContext()));
}

void ReadDesktopFrame(const SRulesetElement& in)
{
    // Empty text leaves the previous desktop frame name.
    const char* text = in.element.GetText();
    if (text && *text)
        in.loader.Assets().SetDesktopFrameName(text);
}

void ReadIcon(const SRulesetElement& in)
{
    std::string file = TextOrAttribute(in.element, "file");
    if (file.empty())
        return;
    auto picture = std::make_unique<CBitmap>();
    // When the file cannot be opened, a warning is logged, but the empty picture is still
    // registered under the name and the file is still recorded.
    if (std::optional<std::string> bytes = in.loader.Files().Open(file))
        picture->LoadFromMemory(bytes->data(), bytes->size(), false);
    else
        LogConsoleMessage("Could not load icon resource " + file, LogRuleset, LogWarning);
    RecordIfGuarded(in.loader, file);
    if (const char* name = in.element.GetAttribute("name"))
        in.loader.Assets().Icons().PutObject(name, std::move(picture));
    // Without a name the picture is not registered and is released here.
}

void ReadIncludeFile(const SRulesetElement& in)
{
    // The source may be empty; the loader receives it as it is.
    in.loader.IncludeFile(TextOrAttribute(in.element, "source"));
}

void ReadExportInfo(const SRulesetElement& in)
{
    // Only `node` children with a name attribute add to the session's exported node names.
    for (CDataNode* child : in.element.Children())
        if (std::string(child->GetName()) == "node")
            if (const char* name = child->GetAttribute("name"))
                in.loader.Session().exportNodeNames.insert(name);
}

void ReadImportInfo(const SRulesetElement& in)
{
    for (CDataNode* child : in.element.Children())
        if (std::string(child->GetName()) == "acceptfrom")
        {
            // An `acceptfrom` child names its ruleset by text or attribute; empty ones are
            // skipped.
            std::string ruleset = TextOrAttribute(*child, "ruleset");
            if (!ruleset.empty())
                in.loader.Session().acceptedModuleRulesets.insert(ruleset);
        }
}

void ReadTokenRoot(const SRulesetElement& in)
{
    // Host-only comes from type "local" (any case) or any `hostonly` child; the first `source`
    // child with text wins over the attribute.
    bool hostOnly = false;
    if (const char* type = in.element.GetAttribute("type"))
        hostOnly = strcasecmp(type, "local") == 0;
    std::string source;
    for (CDataNode* child : in.element.Children())
    {
        std::string name = child->GetName();
        if (name == "hostonly")
            hostOnly = true;
        else if (name == "source" && source.empty())
            source = Text(child->GetText());
    }
    if (source.empty())
        source = Text(in.element.GetAttribute("source"));
    if (source.empty())
        return;
    // A source that does not resolve under the ruleset root is refused with an error, and no
    // folder is scanned.
    if (!qv::ResolveUnder("", source))
    {
        LogConsoleMessage("Refused token folder outside the ruleset: " + source, LogRuleset, LogError);
        return;
    }
    CRulesetFiles& files = in.loader.Files();
    CAssetMap& tokens = in.loader.Assets().TokenPictures();
    std::string prefix = "ruleset/" + source;
    // Both scans can run and fill the same map under the same "ruleset/<source>" prefix; the
    // installed folder is read only when the ruleset name is a single path component.
    if (files.RulesetIsPack())
        ScanTokenPackage(tokens, files.RulesetPackPath(), source, prefix, hostOnly);
    // The host and local mode read the installed ruleset's folder.
    if ((ProgramMode == ModeHost || ProgramMode == ModeLocal) &&
        qv::IsSinglePathComponent(files.RulesetName()))
        ScanTokenFolder(tokens, qv::DataFolderPath(), "rulesets/" + files.RulesetName() + "/" + source,
                        prefix, hostOnly);
}

void ReadImageFolder(const SRulesetElement& in)
{
    ReadImageUpdateFolder(in.element);
}

void ReadTemplate(const SRulesetElement& in)
{
    const TiXmlElement* element = XmlElement(in.element);
    // The template goes to the templates map, and its script files are registered for players to
    // fetch.
    CTemplate::Register(element, in.fileVersion, in.loader.Assets().Templates());
    RegisterScriptFiles(&in.element);
}

void ReadScript(const SRulesetElement& in)
{
    in.loader.Scripts().LoadPackage(in.element);
}
} // namespace

void InstallBuiltInReaders(CRulesetReaderRegistry& readers)
{
    // Each element name is bound to one reader; every name in the two kept lists shares KeepNamed
    // or KeepSettings.
    for (const char* name : kNamedKeptElements)
        readers.SetReader(name, KeepNamed);
    readers.SetReader("font", ReadFont);
    readers.SetReader("framedef", ReadFrame);
    for (const char* name : kSettingsKeptElements)
        readers.SetReader(name, KeepSettings);
    readers.SetReader("desktopframe", ReadDesktopFrame);
    readers.SetReader("icon", ReadIcon);
    readers.SetReader("includefile", ReadIncludeFile);
    readers.SetReader("exportinfo", ReadExportInfo);
    readers.SetReader("importinfo", ReadImportInfo);
    readers.SetReader("tokenroot", ReadTokenRoot);
    readers.SetReader("imageupdatefolder", ReadImageFolder);
    readers.SetReader("template", ReadTemplate);
    readers.SetReader("script", ReadScript);
}
