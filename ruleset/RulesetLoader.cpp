// Loads, unloads and reloads the ruleset.
#include "ruleset/RulesetLoader.h"

#include "database/DataNode.h"
#include "database/ImageUpdateFolder.h"
#include "database/PackReaderCache.h"
#include "database/RulesetDocuments.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "ruleset/AssetManager.h"
#include "ruleset/BuiltInReaders.h"
#include "ruleset/ExtensionManager.h"
#include "ruleset/RulesetFiles.h"
#include "ruleset/RulesetScripts.h"
#include "ruleset/RulesetSession.h"
#include "ruleset/TokenPrototype.h"
#include "script/ScriptLoader.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace
{
constexpr char kRootFile[] = "base.xml";
constexpr char kErrorCaption[] = "Error loading data";

// The message with its one "%s" replaced by the value (a file name may hold '%' itself).
std::string Format(const std::string& format, const std::string& value)
{
    size_t at = format.find("%s");
    return format.substr(0, at) + value + format.substr(at + 2);
}

// Names compare for the include cycle test as the path guard cleans them.
std::string IncludeKey(const std::string& extension, const std::string& name)
{
    std::optional<std::string> cleaned = qv::ResolveUnder("", name);
    return extension + "|" + (cleaned ? *cleaned : name);
}
} // namespace

int ParseVersionNumber(const char* text)
{
    unsigned major = 0, minor = 0;
    if (!text || std::sscanf(text, "%u.%u", &major, &minor) < 1)
        return 0;
    // Out-of-range texts ("-1", "99999999.9") are held at the largest version, never wrapped.
    unsigned long long value = static_cast<unsigned long long>(major) * 1000 + minor;
    return value > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

CRulesetLoader::CRulesetLoader(CAssetManager& assets, CRulesetSession& session, CRulesetFiles& files,
                               IRulesetScripts& scripts)
    : m_assets(assets), m_session(session), m_files(files), m_scripts(scripts)
{
    InstallBuiltInReaders(m_readers);
}

CRulesetLoader::~CRulesetLoader()
{
    if (m_hasState)
        SetScriptFileAccess({});
}

void CRulesetLoader::InstallScriptFileAccess()
{
    CScriptFileAccess access;
    access.readRulesetFile = [this](const std::string& name) { return m_files.Open(name); };
    access.addUsedFile = [this](const std::string& name) { RecordUsedFile(name); };
    SetScriptFileAccess(std::move(access));
}

void CRulesetLoader::RecordUsedFile(const std::string& name)
{
    // Extension files reach players through the extension file list instead.
    if (qv::ResolveUnder("", name) && m_files.ExtensionContext().empty())
        m_session.RecordUsedFile(name);
}

void CRulesetLoader::RequestQuit(int exitCode)
{
    m_quitRequested = true;
    m_quitExitCode = exitCode;
    if (m_quitHandler)
        m_quitHandler(exitCode);
}

bool CRulesetLoader::AskRetry(const std::string& text)
{
    if (qv::ShowMessageBox(kErrorCaption, text, unsigned(qv::kMbYesNo) | qv::kMbIconError) != qv::kIdYes)
        return false;
    // The user may have put a new pack in place meanwhile.
    CPackCheckScope::CheckAgain();
    return true;
}

std::unique_ptr<CDataNode> CRulesetLoader::OpenAndParse(const std::string& name, const char* missingFormat,
                                                        bool recordUsed)
{
    for (int attempt = 0; attempt <= kMaxRetries; ++attempt)
    {
        std::optional<std::string> contents = m_files.Open(name);
        std::string text;
        if (!contents)
            text = Format(missingFormat, name);
        else
        {
            std::string error;
            std::unique_ptr<CDataNode> root(ParseXmlText(contents->c_str(), name.c_str(), &error));
            if (root)
            {
                if (recordUsed && m_files.ExtensionContext().empty())
                    m_session.RecordUsedFile(name);
                return root;
            }
            text = error + "\n\nDo you want to try reloading the data?";
        }
        if (attempt == kMaxRetries || !AskRetry(text))
            break;
    }
    RequestQuit(-1);
    return nullptr;
}

CRulesetLoader::ELoadResult CRulesetLoader::LoadRuleset()
{
    // Whatever an earlier load left, whole or cut short, goes first.
    if (m_hasState)
        UnloadRuleset();
    m_hasState = true;
    m_loadedFiles.clear();
    m_quitRequested = false;
    CPackCheckScope packChecks;
    m_quitExitCode = 0;

    // 1-2: a new script state with the built-in packages; its script files come from this
    // ruleset (and the extension being read), and those it reads are offered to players.
    InstallScriptFileAccess();
    m_scripts.CreateState();
    // 3.
    m_session.acceptedModuleRulesets.clear();
    m_files.SetRuleset(qv::DataFolderPath(), m_session.rulesetName);

    // 4: the token folders, on the host and in local mode (which reads token pictures where
    // the host does, and opens no campaign).
    if (ProgramMode == ModeHost || ProgramMode == ModeLocal)
    {
        const std::string& data = qv::DataFolderPath();
        ScanTokenFolder(m_assets.TokenPictures(), data, "tokens/shared", "tokens/shared", false);
        ScanTokenFolder(m_assets.TokenPictures(), data, "tokens/host", "tokens/host", true);
        if (ProgramMode == ModeHost && qv::IsSinglePathComponent(m_session.campaignName))
            ScanTokenFolder(m_assets.TokenPictures(), data, "campaigns/" + m_session.campaignName + "/tokens",
                            "campaign/tokens", true);
    }

    // 5: "base.xml", retried until it loads or the user ends the program.
    m_files.SetExtensionContext("");
    std::unique_ptr<CDataNode> root = OpenAndParse(
        kRootFile, "Could not load ruleset root file %s.\n\nDo you want to try reloading the data?", false);
    if (!root)
        return ELoadResult::QuitRequested;
    const char* release = std::string(root->GetName()) == "root" ? root->GetAttribute("release") : nullptr;
    m_session.SetRulesetRelease(ParseVersionNumber(release));
    m_includeStack.push_back(IncludeKey("", kRootFile));
    m_loadedFiles.insert(m_includeStack.back());
    ParseRulesetElements(root.get());
    m_includeStack.clear();
    KeepDocument(std::move(root));
    if (m_quitRequested)
        return ELoadResult::QuitRequested;

    // 6-7: the enabled extensions on top.
    m_files.ClearServedExtensionFiles();
    if (m_extensions)
        m_extensions->LoadEnabledExtensions(*this);
    m_files.SetExtensionContext("");
    if (m_quitRequested)
        return ELoadResult::QuitRequested;

    // 8-10; dice values accept the die shapes the ruleset and its extensions define.
    m_assets.PublishDieShapeNames();
    m_assets.BuildPictureAtlas();
    m_assets.ExpandWindowClassTemplates();
    m_assets.CompileWindowClassScripts();
    m_session.RecordUsedFile(kRootFile);
    m_session.acceptedModuleRulesets.insert(m_session.rulesetName);

    // 11: modules, portraits and hot keys.
    for (auto& step : m_afterLoad)
        step();
    m_loaded = true;
    return ELoadResult::Loaded;
}

void CRulesetLoader::UnloadRuleset()
{
    for (auto& step : m_unloadSteps)
        step();
    m_assets.Clear();
    m_scripts.CloseState();
    SetScriptFileAccess({});
    DeleteRulesetDocuments();
    m_files.ClearServedExtensionFiles();
    m_files.SetExtensionContext("");
    m_files.SetExtensionFolders(nullptr);
    m_session.ClearUsedFiles();
    m_session.exportNodeNames.clear();
    m_session.acceptedModuleRulesets.clear();
    ImageUpdateFolders().clear();
    m_loaded = false;
    m_hasState = false;
}

CRulesetLoader::ELoadResult CRulesetLoader::ReloadRuleset()
{
    UnloadRuleset();
    ELoadResult result = LoadRuleset();
    if (result != ELoadResult::Loaded)
        return result;
    m_scripts.InitPackages();
    for (auto& step : m_rebuildSteps)
        step();
    return result;
}

int CRulesetLoader::ParseRulesetElements(CDataNode* element)
{
    if (!element)
        return 1;
    int saved = m_fileVersion;
    const char* version = element->GetAttribute("version");
    m_fileVersion = version ? ParseVersionNumber(version) : 2000;
    for (CDataNode* child : element->Children())
    {
        if (m_quitRequested)
            break;
        if (!child->IsElement())
            continue;
        if (const RulesetElementReader* reader = m_readers.Find(child->GetName()))
            (*reader)(SRulesetElement{*child, m_fileVersion, *this});
    }
    m_fileVersion = saved;
    return 0;
}

void CRulesetLoader::IncludeFile(const std::string& name)
{
    if (name.empty())
        return;
    if (!qv::ResolveUnder("", name))
    {
        LogConsoleMessage("Refused included file name outside the ruleset: " + name, LogRuleset, LogError);
        return;
    }
    std::string key = IncludeKey(m_files.ExtensionContext(), name);
    if (std::find(m_includeStack.begin(), m_includeStack.end(), key) != m_includeStack.end())
    {
        LogConsoleMessage("Included file " + name + " includes itself; skipped", LogRuleset, LogError);
        return;
    }
    // A file reached again by another path (two files that both include a common one) was
    // read already: including it again does nothing. Each file is parsed once per load.
    if (m_loadedFiles.count(key))
        return;
    if (static_cast<int>(m_includeStack.size()) >= kMaxIncludeDepth)
    {
        LogConsoleMessage("Included file " + name + " is nested too deeply; skipped", LogRuleset, LogError);
        return;
    }
    std::unique_ptr<CDataNode> root = OpenAndParse(
        name, "Could not load included file %s.\n\nDo you want to try reloading the data?", true);
    if (!root)
        return;
    m_loadedFiles.insert(key);
    m_includeStack.push_back(key);
    ParseRulesetElements(root.get());
    m_includeStack.pop_back();
    KeepDocument(std::move(root));
}

CDataNode* CRulesetLoader::KeepDocument(std::unique_ptr<CDataNode> document)
{
    CDataNode* kept = document.release();
    AddRulesetDocument(kept);
    return kept;
}

size_t CRulesetLoader::DocumentCount() const
{
    return RulesetDocumentCount();
}
