// The local user's identities as a player's program keeps them: which one becomes current
// when one is released, what the host is told, and how an empty label shows.
#include "net/IdentityManager.h"
#include "database/DataBaseNode.h"
#include "database/PlayerNodeAccess.h"
#include "net/NetUser.h"
#include "tests/database/DataBaseTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class LocalIdentities : public testing::Test
{
protected:
    void SetUp() override
    {
        sender.host = false;
        SetNetSender(&sender);
        SetLocalUserName("alice");
        IdentityManager().Clear();
    }
    void TearDown() override
    {
        IdentityManager().Clear();
        SetNetSender(nullptr);
    }
    std::string Current() const
    {
        CIdentity* current = IdentityManager().CurrentIdentity();
        return current ? current->id : "<none>";
    }
    dbtest::CRecordingSender sender;
};

TEST_F(LocalIdentities, ReleasingTheCurrentOneMakesTheNextCurrentAndTellsTheHost)
{
    CIdentityManager& manager = IdentityManager();
    for (const char* id : {"a", "b", "c"})
        manager.OnIdentityReply(0, id, id, 0);
    EXPECT_EQ(Current(), "c"); // the newest grant
    ASSERT_TRUE(manager.SetActiveIdentity("a"));
    struct Step
    {
        const char* removed;
        const char* current;
    };
    const Step steps[] = {{"a", "b"}, {"c", "b"}, {"b", "<none>"}};
    for (const Step& step : steps)
    {
        sender.sent.clear();
        manager.RemoveIdentity(step.removed);
        EXPECT_EQ(Current(), step.current) << step.removed;
        std::vector<std::string> told;
        if (std::string(step.current) != "<none>")
            told.push_back("host - IDEAQ alice");
        EXPECT_EQ(sender.sent, told) << step.removed;
    }
    // A refusal makes no identity.
    manager.OnIdentityReply(2, "d", "d", 0);
    EXPECT_TRUE(manager.LocalIdentities().empty());
}

// A character the player holds, taken again (after it played another, or asked twice): one
// identity of it, and it speaks as it.
TEST_F(LocalIdentities, ACharacterTakenAgainIsOneIdentityAndTheCurrentOne)
{
    CIdentityManager& manager = IdentityManager();
    manager.SendIdentityRequest("hero", "charsheet", "name", 0);
    manager.OnIdentityReply(0, "hero", "hero", 0);
    manager.OnIdentityReply(0, "other", "other", 0);
    EXPECT_EQ(Current(), "other");
    manager.SendIdentityRequest("hero", "charsheet", "name", 0);
    manager.OnIdentityReply(0, "hero", "hero", 0);
    EXPECT_EQ(Current(), "hero");
    ASSERT_EQ(manager.LocalIdentities().size(), 2u);
    EXPECT_EQ(manager.LocalIdentities()[0]->id, "hero");
    EXPECT_EQ(manager.LocalIdentities()[1]->id, "other");
    // Released once, it is gone: no second copy stays behind.
    manager.RemoveIdentity("hero");
    ASSERT_EQ(manager.LocalIdentities().size(), 1u);
    EXPECT_EQ(Current(), "other");
}

TEST_F(LocalIdentities, AnEmptyLabelShowsAsUnnamedWhileTheRecordKeepsItEmpty)
{
    CIdentityManager& manager = IdentityManager();
    manager.OnIdentityReply(0, "hero", "hero", 0);
    manager.AddIdentity("hero", "alice", 0);
    std::string empty;
    manager.SetIdentityLabel("hero", &empty);
    EXPECT_EQ(manager.CurrentIdentity()->label, "(Unnamed)");
    EXPECT_EQ(manager.FindIdentity("hero")->label, "");
    std::string longLabel(200, 'l');
    manager.SetIdentityLabel("hero", &longLabel);
    EXPECT_EQ(manager.CurrentIdentity()->label.size(), CIdentityManager::kMaxLabelLength);
    // Ids that are paths or too long for their fields are never plain names.
    for (const std::string& id : {std::string(), std::string("a.b"), std::string("a/b"), std::string(120, 'x')})
        EXPECT_FALSE(CIdentityManager::IsPlainId(id)) << id;
    EXPECT_TRUE(CIdentityManager::IsPlainId(std::string(119, 'x')));
}
} // namespace

namespace
{
// The host's grants against a campaign tree: who wins when an id is in use and owned.
class HostGrants : public dbtest::CDataBaseTest
{
protected:
    void SetUp() override
    {
        dbtest::CDataBaseTest::SetUp();
        IdentityManager().Clear();
        SetNetSender(&sender);
        for (const char* name : {"ann", "bob"})
        {
            CNetUser* user = FindOrAddKnownUser(name);
            user->SetConnection(reinterpret_cast<CNetConnection*>(&m_fakeConnection)); // never used
            user->SetCurrentIdentity("");
            sender.loggedIn.push_back(user);
        }
        chars = Root().CreateChild("chars", NodeTypePlain);
        CPlayerNodeAccess::AddIdentityParent("chars");
    }
    void TearDown() override
    {
        CPlayerNodeAccess::ClearIdentityParents();
        for (CNetUser* user : sender.loggedIn)
            user->SetConnection(nullptr);
        IdentityManager().Clear();
        dbtest::CDataBaseTest::TearDown();
    }
    int Grant(const char* user, const char* id)
    {
        return IdentityManager().GrantIdentity(FindKnownUser(user), id, "chars", "name", 0);
    }
    std::string OwnerOf(const char* name) const
    {
        CDataBaseNode* node = chars->GetChildByKey(name);
        return node && node->GetOwner() ? node->GetOwner()->GetName() : "<none>";
    }

    dbtest::CRecordingSender sender;
    CDataBaseNode* chars = nullptr;
    char m_fakeConnection = 0;
};

TEST_F(HostGrants, InUseGivesOneOwnedElsewhereGivesTwoAndAnUnownedNodeIsStillGiven)
{
    chars->CreateChild("hero", NodeTypePlain);
    FindKnownUser("ann")->SetCurrentIdentity("hero");
    EXPECT_EQ(Grant("bob", "hero"), IdentityInUse);
    EXPECT_EQ(OwnerOf("hero"), "bob");

    ASSERT_EQ(Grant("ann", "villain"), IdentityGranted);
    EXPECT_EQ(OwnerOf("villain"), "ann");
    EXPECT_EQ(FindKnownUser("ann")->GetCurrentIdentity(), "villain");
    EXPECT_EQ(Grant("bob", "villain"), IdentityOwnedElsewhere);
    FindKnownUser("ann")->SetCurrentIdentity("other");
    EXPECT_EQ(Grant("bob", "villain"), IdentityOwnedElsewhere);
    EXPECT_EQ(OwnerOf("villain"), "ann");

    // An empty id is granted as the parent's next generated child name.
    sender.sent.clear();
    ASSERT_EQ(Grant("bob", ""), IdentityGranted);
    const IdentityRecord& made = IdentityManager().Records().back();
    EXPECT_EQ(made.id.rfind("id-", 0), 0u) << made.id;
    EXPECT_EQ(made.owner, "bob");
    EXPECT_TRUE(made.current);
    EXPECT_EQ(OwnerOf(made.id.c_str()), "bob");
}
} // namespace
