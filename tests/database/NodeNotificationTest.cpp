// The order of change notifications, the update guard, and deletion: what is sent, who is
// told, and that handlers deleting nodes while they are told leave nothing dangling.
#include "DataBaseTestSupport.h"

#include "database/DataBaseBoundControl.h"
#include "database/NumberValue.h"

using namespace dbtest;

namespace
{
// Exercises how a database change or deletion is reported. It checks the order in which observers,
// bound controls and script hook events are told, and that a node's own onUpdate handler is not
// re-entered. It also covers module changes that reach their campaign counterparts, which network
// message each program mode sends when a node is deleted, and handlers that delete nodes or
// observers in the middle of a notification. Each test builds nodes under the fixture's root and
// registers probes that append lines to one CEventLog. It then triggers a single change or
// deletion and compares the log, or the recording sender's list, with the expected sequence.
class NodeNotification : public CDataBaseTest
{
};

// A bound control that only writes "control.OnValueChanged" to the shared log, so its place among
// the observer and script events can be checked.
class CProbeControl : public IDataBaseBoundControl
{
public:
    CProbeControl(CEventLog& log) : m_log(log) {}
    void OnValueChanged() override { m_log.lines.push_back("control.OnValueChanged"); }

private:
    // Held by reference, so the log must outlive the control.
    CEventLog& m_log;
};

// Changes the number and then calls NotifyChanged(false). Every test here that expects change
// events goes through this pair, and the node must hold a CNumberValue.
void SetNumber(CDataBaseNode* node, float value)
{
    node->GetValueAs<CNumberValue>()->Set(value);
    node->GetValue()->NotifyChanged(false);
}
} // namespace

TEST_F(NodeNotification, ValueChangeOrder)
{
    // The dotted path also creates the plain parents sheet and stats, which the next two lines
    // reach through GetParent.
    CDataBaseNode* hp = Root().FindOrCreateNode("sheet.stats.hp", false, NodeTypeNumber);
    CDataBaseNode* stats = hp->GetParent();
    CDataBaseNode* sheet = stats->GetParent();
    CEventLog log;
    CProbeScriptHook hook(log);
    CProbeObserver statsObserver(log, "stats"), sheetObserver(log, "sheet"), hpObserver(log, "hp");
    CProbeControl control(log);
    stats->AddObserver(&statsObserver);
    sheet->AddObserver(&sheetObserver);
    hp->AddObserver(&hpObserver);
    // The expected log below holds hp.OnNodeUpdated only once, which is what proves the second add
    // changed nothing.
    hp->AddObserver(&hpObserver); // adding twice registers once
    hp->AddBoundControl(&control);
    // The hook is installed after the nodes exist, so the log starts with the change below and
    // holds no creation events.
    SetDataBaseScriptHook(&hook);

    SetNumber(hp, 7);
    // Observers bottom-up, then the script events top-down; then the node's own onUpdate,
    // controls and observers.
    std::vector<std::string> expected = {
        "stats.OnChildUpdated(1)", "sheet.OnChildUpdated(1)",   "onChildUpdate <root>",
        "onChildUpdate sheet",     "onChildUpdate sheet.stats", "onUpdate sheet.stats.hp",
        "control.OnValueChanged",  "hp.OnNodeUpdated",
    };
    EXPECT_EQ(log.lines, expected);
    // Every registration is undone before the probes on the stack are destroyed.
    hp->RemoveBoundControl(&control);
    hp->RemoveObserver(&hpObserver);
    stats->RemoveObserver(&statsObserver);
    sheet->RemoveObserver(&sheetObserver);
}

TEST_F(NodeNotification, ChangeInsideOwnOnUpdateIsAppliedWithoutSecondOnUpdate)
{
    CDataBaseNode* hp = Root().FindOrCreateNode("hp", false, NodeTypeNumber);
    struct Hook : IDataBaseScriptHook
    {
        int updates = 0;
        // Runs once for the outer change. The nested SetNumber below changes the node again from
        // inside this handler.
        void OnUpdate(CDataBaseNode* node) override
        {
            ++updates;
            SetNumber(node, 99);
        }
    } hook;
    CEventLog log;
    CProbeObserver observer(log, "hp");
    hp->AddObserver(&observer);
    SetDataBaseScriptHook(&hook);
    SetNumber(hp, 1);
    EXPECT_EQ(hook.updates, 1);
    EXPECT_EQ(hp->GetValueAs<CNumberValue>()->Get(), 99.0f);
    // One line comes from the outer change to 1 and one from the nested change to 99, so observers
    // hear about both.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"hp.OnNodeUpdated", "hp.OnNodeUpdated"}));
    hp->RemoveObserver(&observer);
}

TEST_F(NodeNotification, ModuleChangesReachTheCampaignCounterpart)
{
    CDataBaseNode* campaignList = Root().FindOrCreateNode("npc", false, NodeTypePlain);
    CDataBaseNode* moduleValue = Root().FindOrCreateNode("npc.id-00001.hp@Bestiary", false, NodeTypeNumber);
    // This module node has no campaign node on its path, so its change must never reach the npc
    // observer.
    CDataBaseNode* orphan = Root().FindOrCreateNode("other.hp@Bestiary", false, NodeTypeNumber);
    ASSERT_TRUE(moduleValue && orphan);
    CEventLog log;
    CProbeObserver observer(log, "npc");
    campaignList->AddObserver(&observer);
    SetNumber(moduleValue, 3);
    SetNumber(orphan, 3);
    // npc.id-00001 has no campaign counterpart, so the module's npc reports as the campaign's.
    EXPECT_EQ(log.lines, (std::vector<std::string>{}));
    // Creating the campaign record gives the module's npc.id-00001 a counterpart, so the next
    // module change reaches the campaign npc list as OnChildUpdated(1).
    Root().FindOrCreateNode("npc.id-00001", false, NodeTypePlain);
    // Drops the events logged by the creation itself, leaving only those of the change.
    log.lines.clear();
    SetNumber(moduleValue, 4);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"npc.OnChildUpdated(1)"}));
    campaignList->RemoveObserver(&observer);
}

TEST_F(NodeNotification, DeletingASubtreeSendsOneDatdrAndTellsEveryone)
{
    CRecordingSender sender;
    SetNetSender(&sender);
    CDataBaseNode* record = Root().FindOrCreateNode("npc.id-00001", false, NodeTypePlain);
    Root().FindOrCreateNode("npc.id-00001.name", false, NodeTypeString);
    Root().FindOrCreateNode("npc.id-00001.inventory.id-00001", false, NodeTypePlain);
    CEventLog log;
    CProbeScriptHook hook(log);
    CProbeObserver recordObserver(log, "record"), listObserver(log, "npc");
    record->AddObserver(&recordObserver);
    record->GetParent()->AddObserver(&listObserver);
    SetDataBaseScriptHook(&hook);
    // Clears the messages sent while the records were created, so only the deletion's messages are
    // compared.
    sender.sent.clear();

    record->Delete();
    // A single DATDR for the record covers its name, its inventory and the inventory's child.
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"all - DATDR npc.id-00001"}));
    ASSERT_GE(log.lines.size(), 2u);
    // The script's onDelete comes before the record's observer hears of it, and the parent's
    // onChildUpdate is the last event.
    EXPECT_EQ(log.lines[0], "onDelete npc.id-00001");
    EXPECT_EQ(log.lines[1], "record.OnNodeDeleted");
    EXPECT_EQ(log.lines.back(), "onChildUpdate npc");
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "npc.OnChildUpdated(0)"), log.lines.end());
    EXPECT_EQ(Root().FindNode("npc.id-00001", false), nullptr);
    EXPECT_EQ(hook.released, 4); // the record, name, inventory and its child
    // The record's pointer is no longer valid after Delete, so the list is found again by name to
    // remove its observer.
    record = nullptr;
    Root().GetChild("npc")->RemoveObserver(&listObserver);

    // A client asks the host, and only for nodes it owns.
    sender.host = false;
    ProgramMode = ModeClient;
    SetLocalUserName("bob");
    CDataBaseNode* mine = Root().FindOrCreateNode("mine", false, NodeTypePlain);
    mine->SetOwner(FindOrAddKnownUser("bob"), true);
    CDataBaseNode* theirs = Root().FindOrCreateNode("theirs", false, NodeTypePlain);
    sender.sent.clear();
    mine->Delete();
    theirs->Delete();
    // Only the node the local user owns is asked for, and the request goes to the host. Deleting
    // theirs sends nothing.
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"host - DATDQ mine"}));

    // Nothing in local mode.
    ProgramMode = ModeLocal;
    Root().FindOrCreateNode("local", false, NodeTypePlain)->Delete();
    // The count stays at the one request from client mode, so the local deletion sent nothing.
    EXPECT_EQ(sender.sent.size(), 1u);
}

TEST_F(NodeNotification, TheCampaignRootCannotBeDeleted)
{
    Root().FindOrCreateNode("a", false, NodeTypeNumber);
    // The root refuses the deletion: it is not marked as deleting, and its child is still there.
    Root().Delete();
    EXPECT_FALSE(Root().IsDeleting());
    EXPECT_NE(Root().GetChild("a"), nullptr);
}

TEST_F(NodeNotification, DeletingFromInsideNotificationsIsSafe)
{
    // Each handler deletes something the notifying code is still walking: the node itself,
    // its parent, an ancestor, a node being created. AddressSanitizer watches the rest.
    struct Case
    {
        const char* what;
        std::string victim; // path deleted from inside the event
        const char* event;
    } cases[] = {
        {"node in its own onUpdate", "a.b.c", "onUpdate"},   {"ancestor in onUpdate", "a", "onUpdate"},
        {"parent in onChildUpdate", "a.b", "onChildUpdate"}, {"grand parent while deleting", "a", "onDelete"},
        {"node in observer update", "a.b.c", "observer"},    {"parent in observer update", "a", "observer"},
    };
    for (const Case& c : cases)
    {
        // Each case starts from a fresh tree, because the previous case deleted part of it.
        CDataBaseTest::Reset();
        CDataBaseNode* value = Root().FindOrCreateNode("a.b.c", false, NodeTypeNumber);
        Root().FindOrCreateNode("a.b.d", false, NodeTypeString);
        struct Hook : IDataBaseScriptHook
        {
            std::string victim, event;
            // Makes sure each case deletes only once, even though the deletion raises further
            // events of the same names.
            bool done = false;
            void Fire(const char* name)
            {
                if (done || event != name)
                    return;
                done = true;
                // The victim may already be gone, so a missing node is skipped.
                if (CDataBaseNode* node = CampaignRoot().FindNode(victim, false))
                    node->Delete();
            }
            void OnUpdate(CDataBaseNode*) override { Fire("onUpdate"); }
            void OnChildUpdate(CDataBaseNode*) override { Fire("onChildUpdate"); }
            void OnDelete(CDataBaseNode*) override { Fire("onDelete"); }
        } hook;
        hook.victim = c.victim;
        hook.event = c.event;
        struct Observer : IDataBaseNodeObserver
        {
            Hook* hook;
            void OnNodeUpdated(CDataBaseNode*) override { hook->Fire("observer"); }
        } observer;
        observer.hook = &hook;
        value->AddObserver(&observer);
        SetDataBaseScriptHook(&hook);
        // The onDelete case is started by deleting the sibling a.b.d. Its onDelete then deletes
        // the ancestor a while a.b.d is still being deleted.
        if (std::string(c.event) == "onDelete")
            Root().FindNode("a.b.d", false)->Delete();
        else
            SetNumber(value, 5);
        // The hook is removed before it goes out of scope at the end of the iteration.
        SetDataBaseScriptHook(nullptr);
        EXPECT_TRUE(hook.done) << c.what;
        EXPECT_EQ(Root().FindNode(c.victim, false), nullptr) << c.what;
    }
}

TEST_F(NodeNotification, ObserversMayLeaveWhileTheNodeIsDeleted)
{
    CDataBaseNode* node = Root().FindOrCreateNode("n", false, NodeTypePlain);
    CEventLog log;
    struct Leaving : CProbeObserver
    {
        using CProbeObserver::CProbeObserver;
        CDataBaseNode* node = nullptr;
        IDataBaseNodeObserver* alsoRemove = nullptr;
        void OnNodeDeleted(CDataBaseNode* n) override
        {
            CProbeObserver::OnNodeDeleted(n);
            node->RemoveObserver(this);
            if (alsoRemove)
                node->RemoveObserver(alsoRemove);
        }
    };
    Leaving first(log, "first"), second(log, "second");
    CProbeObserver third(log, "third"), fourth(log, "fourth");
    first.node = second.node = node;
    // third is removed before its turn and must not be told, while fourth after it still is, so
    // the walk survives removals at and after its position.
    second.alsoRemove = &third; // one not told yet
    node->AddObserver(&first);
    node->AddObserver(&second);
    node->AddObserver(&third);
    node->AddObserver(&fourth);
    node->Delete();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"first.OnNodeDeleted", "second.OnNodeDeleted",
                                                   "fourth.OnNodeDeleted"}));
}

TEST_F(NodeNotification, CreationHandlersMayDeleteTheNewChild)
{
    struct Hook : IDataBaseScriptHook
    {
        void OnChildAdded(CDataBaseNode*, CDataBaseNode* child) override { child->Delete(); }
    } hook;
    SetDataBaseScriptHook(&hook);
    // The handler deletes x as soon as it is added, so creation stops there and returns null. The
    // child count of 0 shows that nothing stayed behind.
    EXPECT_EQ(Root().FindOrCreateNode("x.y.z", false, NodeTypeNumber), nullptr);
    SetDataBaseScriptHook(nullptr);
    EXPECT_EQ(Root().GetChildCount(), 0u);
}

TEST_F(NodeNotification, SharingAChangeAndANewPlainNode)
{
    CRecordingSender sender;
    SetNetSender(&sender);
    CNetUser* alice = ConnectedUser("alice");
    CDataBaseNode* sheet = Root().FindOrCreateNode("sheet", false, NodeTypePlain);
    sheet->AddHolder("alice", true, true);
    sender.sent.clear();

    CDataBaseNode* hp = sheet->CreateChild("hp", NodeTypeNumber);
    EXPECT_TRUE(sender.sent.empty()); // typed children go out with their first value
    SetNumber(hp, 2.5f);
    // Sent to alice alone, the only holder, once the number has a value to send.
    ASSERT_EQ(sender.sent, (std::vector<std::string>{"one alice DATAR sheet.hp"}));
    // path, type byte, owner, 4-byte float.
    const CNetMessage& m = sender.messages.back();
    // The path and owner each end in a NUL, and the float is copied raw from memory, so the
    // expected bytes are in this machine's order.
    std::string payload(reinterpret_cast<const char*>(m.Payload()), static_cast<size_t>(m.GetLength()));
    float value = 2.5f;
    std::string expected = std::string("sheet.hp") + '\0' + '\1' + "alice" + '\0' +
                           std::string(reinterpret_cast<const char*>(&value), 4);
    EXPECT_EQ(payload, expected);

    sender.sent.clear();
    // A plain child has no value to wait for, so it goes out to the holder as soon as it is
    // created.
    sheet->CreateChild("inventory", NodeTypePlain);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"one alice DATAR sheet.inventory"}));
    (void)alice;
}
