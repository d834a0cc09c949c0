// The local user's identities as a player's program keeps them: which one becomes current
// when one is released, what the host is told, and how an empty label shows.
#include "net/IdentityManager.h"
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
