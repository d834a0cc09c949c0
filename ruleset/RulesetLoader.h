// Loads, unloads and reloads the ruleset: a fresh script state, "base.xml" and its included
// files dispatched element by element to the reader registry, the enabled extensions on top,
// then the steps that need the whole ruleset.
#pragma once

#include "ruleset/RulesetReaderRegistry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class CAssetManager;
class CDataNode;
class CExtensionManager;
class CRulesetFiles;
class CRulesetSession;
class IRulesetScripts;

class CRulesetLoader
{
public:
    enum class ELoadResult
    {
        Loaded,
        // The user chose to end the program at a load error box; the shell shuts down in
        // order (saving the campaign and the registries) with QuitExitCode().
        QuitRequested,
    };

    CRulesetLoader(CAssetManager& assets, CRulesetSession& session, CRulesetFiles& files,
                   IRulesetScripts& scripts);
    ~CRulesetLoader();
    CRulesetLoader(const CRulesetLoader&) = delete;
    CRulesetLoader& operator=(const CRulesetLoader&) = delete;

    void SetExtensions(CExtensionManager* extensions) { m_extensions = extensions; }

    // The whole load, in order: script state, token folders (host), "base.xml", extensions,
    // window class steps, used file, accepted module ruleset, the after-load steps.
    ELoadResult LoadRuleset();
    // Unloads everything the load made: the unload steps (windows), the registry, the desktop
    // frame name, the script state (every onClose), the loaded documents and the session lists.
    void UnloadRuleset();
    // Unload, load and, when loaded, the packages' onInit and the rebuild steps.
    ELoadResult ReloadRuleset();
    bool IsLoaded() const { return m_loaded; }

    // Dispatches the children of a ruleset root element; 1 when there is no element, else 0.
    int ParseRulesetElements(CDataNode* element);
    // The `includefile` step: opens, parses and dispatches one more ruleset file in place. A
    // file already read in this load (its own file set: the ruleset's, or one extension's) is
    // not read again: the include does nothing. An include of a file that is still being read
    // (a cycle) is refused with a Ruleset error.
    void IncludeFile(const std::string& name);

    // Called with the exit code when the user chooses to end the program at an error box.
    void SetQuitHandler(std::function<void(int)> handler) { m_quitHandler = std::move(handler); }
    bool QuitRequested() const { return m_quitRequested; }
    int QuitExitCode() const { return m_quitExitCode; }

    // Steps of neighbouring parts: after everything is read (modules, portraits, hot keys),
    // before unloading (closing the windows), and after a reload's onInit (the desktop).
    void AddAfterLoadStep(std::function<void()> step) { m_afterLoad.push_back(std::move(step)); }
    void AddUnloadStep(std::function<void()> step) { m_unloadSteps.push_back(std::move(step)); }
    void AddRebuildStep(std::function<void()> step) { m_rebuildSteps.push_back(std::move(step)); }

    CRulesetReaderRegistry& Readers() { return m_readers; }
    CAssetManager& Assets() { return m_assets; }
    CRulesetSession& Session() { return m_session; }
    CRulesetFiles& Files() { return m_files; }
    IRulesetScripts& Scripts() { return m_scripts; }

    // Keeps a parsed ruleset, include or extension file for as long as the ruleset is loaded
    // (among the program's loaded ruleset documents).
    CDataNode* KeepDocument(std::unique_ptr<CDataNode> document);
    size_t DocumentCount() const;

    // Records a ruleset file (not an extension's) as used, when the path guard passes it.
    void RecordUsedFile(const std::string& name);

    // The version of the file being dispatched (major * 1000 + minor, 2000 without one).
    int CurrentFileVersion() const { return m_fileVersion; }

    // Reads a file of the ruleset (or the current extension) and parses it, asking the user
    // to retry on failure. Nothing when the user chose to end the program.
    std::unique_ptr<CDataNode> OpenAndParse(const std::string& name, const char* missingFormat,
                                            bool recordUsed);

    static constexpr int kMaxIncludeDepth = 32;
    // Retries offered for one file before the answer counts as "No" (a box answered without a
    // person, as in an unattended run, must not loop for ever).
    static constexpr int kMaxRetries = 50;

private:
    void RequestQuit(int exitCode);
    void InstallScriptFileAccess();
    bool AskRetry(const std::string& text);

    CAssetManager& m_assets;
    CRulesetSession& m_session;
    CRulesetFiles& m_files;
    IRulesetScripts& m_scripts;
    CExtensionManager* m_extensions = nullptr;
    CRulesetReaderRegistry m_readers;

    std::vector<std::string> m_includeStack;
    std::unordered_set<std::string> m_loadedFiles; // include keys read in this load
    int m_fileVersion = 2000;
    bool m_loaded = false;
    bool m_hasState = false; // a load has begun and not been unloaded
    bool m_quitRequested = false;
    int m_quitExitCode = 0;
    std::function<void(int)> m_quitHandler;
    std::vector<std::function<void()>> m_afterLoad, m_unloadSteps, m_rebuildSteps;
};

// A version text read as "%u.%u": major * 1000 + minor; a missing minor counts as 0 and no
// text at all gives 0.
int ParseVersionNumber(const char* text);
