// Shared pieces of the database tests: a fixture that empties the global trees and state,
// a recording network sender, a console log catcher, and probes that record observer and
// script events in order.
#pragma once

#include "app/ProgramState.h"
#include "database/CampaignDataBase.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeObserver.h"
#include "database/DataBaseScriptHook.h"
#include "database/DataNode.h"
#include "database/DieShapeNames.h"
#include "database/ImageUpdateFolder.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"

#include <gtest/gtest.h>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dbtest
{
// One XML element parsed from text.
inline std::unique_ptr<CDataNode> Element(const std::string& xml)
{
    return std::unique_ptr<CDataNode>(ParseXmlText(xml.c_str(), "test.xml", nullptr));
}

// Every send, as "<how> <user> <code> <path>" ("how" is one, host or all).
class CRecordingSender : public INetSender
{
public:
    bool host = true;
    std::vector<CNetUser*> loggedIn;
    std::vector<std::string> sent;
    std::vector<CNetMessage> messages;

    bool IsHost() const override { return host; }
    int Send(const CNetMessage& message, CNetUser* user) override
    {
        if (!user || !user->GetConnection())
            return -1;
        Record("one " + user->GetName(), message);
        return 0;
    }
    int SendToHost(const CNetMessage& message) override
    {
        if (host)
            return -1;
        Record("host -", message);
        return 0;
    }
    int SendToAll(const CNetMessage& message) override
    {
        Record("all -", message);
        return 0;
    }
    std::vector<CNetUser*> LoggedInUsers() const override { return loggedIn; }
    CNetUser* FindUser(const char* name) const override
    {
        for (CNetUser* user : loggedIn)
            if (user->GetName() == name)
                return user;
        return nullptr;
    }

private:
    void Record(const std::string& how, const CNetMessage& message)
    {
        const char* path = reinterpret_cast<const char*>(message.Payload());
        sent.push_back(how + " " + message.CodeString() + " " + std::string(path));
        messages.push_back(message);
    }
};

// A sender that keeps feeds as the network manager does: a new one runs at once for up to
// atOnce parts while each part sends something, then each user's feeds go one after the other,
// a part per turn.
class CPacedSender : public CRecordingSender
{
public:
    size_t atOnce = 0;
    int turns = 0;

    bool StartFeed(CNetUser* user, std::function<bool()> sendNext, bool now) override
    {
        if (!user || !user->GetConnection())
            return false;
        for (size_t part = 0; now && part < atOnce; ++part)
        {
            const size_t before = sent.size();
            if (!sendNext())
                return true;
            now = sent.size() != before;
        }
        feeds[user].push_back(std::move(sendNext));
        return true;
    }
    // One part of each user's front feed; false when no feed is left.
    bool Turn()
    {
        bool any = false;
        for (auto& [user, queue] : feeds)
            if (!queue.empty())
            {
                any = true;
                if (!queue.front()())
                    queue.pop_front();
            }
        turns += any;
        return any;
    }
    void FeedAll()
    {
        while (Turn())
        {
        }
    }
    bool Feeding(CNetUser* user) const
    {
        auto found = feeds.find(user);
        return found != feeds.end() && !found->second.empty();
    }

    std::map<CNetUser*, std::deque<std::function<bool()>>> feeds;
};

// Collects every console line while it lives.
class CLogLines : public IConsoleSink
{
public:
    CLogLines() { SetConsoleSink(this); }
    ~CLogLines() override { SetConsoleSink(nullptr); }
    bool IsOpen() const override { return true; }
    bool Open() override { return true; }
    void AddLine(const std::string& line, uint32_t) override { lines.push_back(line); }
    bool Contains(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

// A user record with a (fake) connection, so that sends to it go out.
inline CNetUser* ConnectedUser(const std::string& name)
{
    static char connection;
    CNetUser* user = FindOrAddKnownUser(name);
    user->SetConnection(reinterpret_cast<CNetConnection*>(&connection));
    return user;
}

// Records every event into a shared log as "<kind> <path>".
class CEventLog
{
public:
    std::vector<std::string> lines;
    static std::string Name(CDataBaseNode* node)
    {
        return node->IsRoot() ? "<root>" : node->GetPathString(true);
    }
};

class CProbeObserver : public IDataBaseNodeObserver
{
public:
    CProbeObserver(CEventLog& log, std::string label) : m_log(log), m_label(std::move(label)) {}
    void OnChildUpdated(int deep) override
    {
        m_log.lines.push_back(m_label + ".OnChildUpdated(" + std::to_string(deep) + ")");
    }
    void OnNodeUpdated(CDataBaseNode*) override { m_log.lines.push_back(m_label + ".OnNodeUpdated"); }
    void OnNodeDeleted(CDataBaseNode*) override { m_log.lines.push_back(m_label + ".OnNodeDeleted"); }
    void OnChildAdded(CDataBaseNode* child, CDataBaseNode*) override
    {
        m_log.lines.push_back(m_label + ".OnChildAdded(" + CEventLog::Name(child) + ")");
    }
    void OnCategoriesChanged() override { m_log.lines.push_back(m_label + ".OnCategoriesChanged"); }

private:
    CEventLog& m_log;
    std::string m_label;
};

class CProbeScriptHook : public IDataBaseScriptHook
{
public:
    explicit CProbeScriptHook(CEventLog& log) : m_log(log) {}
    void OnUpdate(CDataBaseNode* node) override { Add("onUpdate", node); }
    void OnChildUpdate(CDataBaseNode* node) override { Add("onChildUpdate", node); }
    void OnDelete(CDataBaseNode* node) override { Add("onDelete", node); }
    void OnObserverUpdate(CDataBaseNode* node) override { Add("onObserverUpdate", node); }
    void OnChildAdded(CDataBaseNode* node, CDataBaseNode* child) override
    {
        m_log.lines.push_back("onChildAdded " + CEventLog::Name(node) + " " + CEventLog::Name(child));
    }
    void OnNodeReleased(CDataBaseNode*) override { ++released; }
    int released = 0;

private:
    void Add(const char* what, CDataBaseNode* node)
    {
        m_log.lines.push_back(std::string(what) + " " + CEventLog::Name(node));
    }
    CEventLog& m_log;
};

// Empties the campaign tree, the module trees and the global switches around every test.
class CDataBaseTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        SetDataBaseScriptHook(nullptr);
        SetNetSender(nullptr);
        SetImageFolderHook(nullptr);
        ProgramMode = ModeHost;
        DeleteAllTopLevelNodes();
        CampaignRoot().SetIdCounter(1);
        while (!ModuleTrees().empty())
            CDataBaseManager::Instance().RemoveModuleTree(std::string(ModuleTrees().begin()->first));
        ResetCampaignDatabaseSaveBlocks();
        ImageUpdateFolders().clear();
        SetImageFolderUpdatesEnabled(true);
        DieShapeNames::Clear();
        SetLocalUserName("");
    }

    static CDataBaseNode& Root() { return CampaignRoot(); }
};
} // namespace dbtest
