// The host's answer to a player asking which characters it may take: the children it owns or
// nobody owns, each with its text at the field path, then the end entry.
#include "database/DataBaseNode.h"
#include "database/PlayerNodeAccess.h"
#include "database/StringValue.h"
#include "net/IdentityManager.h"
#include "net/NetUser.h"
#include "tests/database/DataBaseTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class IdentityList : public dbtest::CDataBaseTest
{
protected:
    void SetUp() override
    {
        dbtest::CDataBaseTest::SetUp();
        SetNetSender(&sender);
        bob = dbtest::ConnectedUser("bob");
        eve = dbtest::ConnectedUser("eve");
        sheets = Root().CreateChild("charsheet", NodeTypePlain);
        CPlayerNodeAccess::AddIdentityParent("charsheet");
    }
    void TearDown() override
    {
        CPlayerNodeAccess::ClearIdentityParents();
        dbtest::CDataBaseTest::TearDown();
    }
    CDataBaseNode* Sheet(const char* name, CNetUser* owner, const char* label)
    {
        CDataBaseNode* node = sheets->CreateChild(name, NodeTypePlain);
        if (owner)
            node->SetOwner(owner, true);
        if (label)
            node->CreateChild("name", NodeTypeString)->GetValueAs<CStringValue>()->SetText(label);
        return node;
    }
    // Each IDLSR as "tag name text".
    std::vector<std::string> Entries()
    {
        std::vector<std::string> out;
        for (CNetMessage& message : sender.messages)
        {
            message.SetReadPosition(0);
            int32_t tag = message.ReadInt();
            std::string name = message.ReadString();
            std::string text = message.ReadString();
            out.push_back(std::to_string(tag) + " " + name + " " + text);
        }
        return out;
    }
    dbtest::CRecordingSender sender;
    CNetUser* bob = nullptr;
    CNetUser* eve = nullptr;
    CDataBaseNode* sheets = nullptr;
};
} // namespace

TEST_F(IdentityList, OnlyTheAskersAndUnownedChildrenAreListedAndOnlyItsOwnGetTheField)
{
    Sheet("a", bob, "Ada");
    CDataBaseNode* unnamed = Sheet("b", bob, nullptr);
    Sheet("c", eve, "Cora");
    CDataBaseNode* free = Sheet("d", nullptr, nullptr);
    IdentityManager().SendIdentityList(bob, 7, "charsheet", "name");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"7 a Ada", "7 b ", "7 d ", "7  "}));
    // The asker's own character gets the field made; nobody's is left as it is.
    EXPECT_TRUE(unnamed->GetChildByKey("name"));
    EXPECT_FALSE(free->GetChildByKey("name"));
    for (const std::string& line : sender.sent)
        EXPECT_EQ(line.rfind("one bob IDLSR", 0), 0u) << line;

    sender.messages.clear();
    // A path that is not there, or the campaign root itself, lists nothing but the end.
    IdentityManager().SendIdentityList(bob, 8, "nowhere", "name");
    IdentityManager().SendIdentityList(bob, 9, "", "name");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"8  ", "9  "}));
}
