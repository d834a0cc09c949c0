// A ruleset loader wired for tests: its own registry, session, files and script state over a
// temporary data folder, with the console log and message boxes recorded.
#pragma once

#include "app/ProgramState.h"
#include "platform/ConsoleLog.h"
#include "platform/MessageBox.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/DXCore.h"
#include "ruleset/AssetManager.h"
#include "ruleset/ExtensionManager.h"
#include "ruleset/ProgramScripts.h"
#include "ruleset/RulesetFiles.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetSession.h"
#include "tests/ruleset/RulesetTestData.h"
#include "tests/ruleset/ScriptProbe.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace qvtest
{
class CRecordingConsole : public IConsoleSink
{
public:
    CRecordingConsole() { SetConsoleSink(this); }
    ~CRecordingConsole() override { SetConsoleSink(nullptr); }
    bool IsOpen() const override { return true; }
    bool Open() override { return true; }
    void AddLine(const std::string& line, uint32_t) override { lines.push_back(line); }
    // Lines holding the word (for example "Error" or "Warning").
    std::vector<std::string> With(const std::string& word) const
    {
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.find(word) != std::string::npos)
                found.push_back(line);
        return found;
    }
    std::vector<std::string> lines;
};

struct SBox
{
    std::string caption, text;
    unsigned type;
};

class CRulesetHarness
{
public:
    explicit CRulesetHarness(std::string rulesetName = "Starter")
    {
        qv::SetMessageBoxHandler(
            [this](const std::string& caption, const std::string& text, unsigned type)
            {
                boxes.push_back({caption, text, type});
                return answer ? answer(caption, text) : (type & 0xF) == qv::kMbYesNo ? qv::kIdNo : qv::kIdOk;
            });
        // Pictures decode into textures of a recording device (no display needed).
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(640, 480), 640, 480);
        // Ruleset and extension files are read from the data folder in local mode and on the host.
        m_savedMode = ProgramMode;
        ProgramMode = ModeLocal;
        session.rulesetName = rulesetName;
        session.campaignName = "Game";
        files.SetRuleset(Data(), rulesetName);
        loader.SetExtensions(&extensions);
        loader.SetQuitHandler([this](int code) { quitCodes.push_back(code); });
    }
    ~CRulesetHarness()
    {
        loader.UnloadRuleset();
        qv::SetMessageBoxHandler(nullptr);
        ProgramMode = m_savedMode;
        CDXCore::Instance().ReleaseDevice();
    }
    const std::string& Data() const { return data.Path(); }
    // Copies the built "Starter" folder into the data folder.
    void InstallStarterFolder() { qv::CopyTree(BuiltData() + "rulesets/Starter", Data() + "rulesets/Starter"); }
    void InstallStarterPack(const std::string& built)
    {
        WriteFile(Data() + "rulesets/Starter.pak", ReadFile(built));
    }
    void InstallFixtureExtension(const std::string& name)
    {
        qv::CopyTree(SourceDir() + "data/fixtures/extensions/" + name, Data() + "extensions/" + name);
    }
    void RulesetFile(const std::string& name, const std::string& text)
    {
        WriteFile(Data() + "rulesets/" + session.rulesetName + "/" + name, text);
    }
    CRulesetLoader::ELoadResult Load() { return loader.LoadRuleset(); }

    ScopedDataFolder data;
    CRecordingConsole console;
    std::vector<SBox> boxes;
    std::function<int(const std::string&, const std::string&)> answer;
    std::vector<int> quitCodes;
    CAssetManager assets;
    CRulesetSession session;
    CRulesetFiles files;
    CProgramScripts scripts;
    CExtensionManager extensions;
    CRulesetLoader loader{assets, session, files, scripts};

private:
    int m_savedMode = ModeNone;
};
} // namespace qvtest
