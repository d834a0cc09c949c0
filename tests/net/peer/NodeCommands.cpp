// The database commands of the test peer.
#include "NodeCommands.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/FormattedTextValue.h"
#include "database/NumberValue.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetUser.h"
#include "net/NodeSharingHandlers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace
{
// Each reply line is flushed as soon as it is written, so a driver reading this peer's output
// through a pipe sees every SHOW or DONE line straight away rather than when the buffer fills.
void Say(const std::string& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// Folds the text into 64 bits: each byte is xor-ed into the state, which is then multiplied,
// wrapping modulo 2^64. Equal texts give equal numbers on every peer, so SHOW lines can be
// compared without printing whole texts. The empty text gives the starting constant.
uint64_t Hash(const std::string& text)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// One paragraph whose run is words "TAG-n " up to about length characters.
std::unique_ptr<CFormattedTextNode> MakeText(size_t length, const std::string& tag)
{
    std::string run;
    // Whole words are appended until the run reaches length, so the run can overshoot by up to one
    // word. For example, length 10 with tag "A" gives "A-0 A-1 A-2 " (12 characters), and length 0
    // gives an empty run.
    for (int n = 0; run.size() < length; ++n)
        run += tag + "-" + std::to_string(n) + " ";
    auto root = std::make_unique<CFormattedTextNode>();
    // The text sits in the single run of the single paragraph under the root.
    root->AddChild(FormattedParagraph)->AddChild(FormattedRun)->text = run;
    return root;
}

void Show(const std::string& path)
{
    CDataBaseNode* node = CampaignRoot().FindNode(path, false);
    std::string what = "missing";
    if (node && node->GetType() == NodeTypeNumber)
    {
        char buffer[64];
        // %g prints the float in its shortest form, so 3 prints as "3" and 0.5 as "0.5".
        std::snprintf(buffer, sizeof buffer, "number %g", node->GetValueAs<CNumberValue>()->Get());
        what = buffer;
    }
    else if (node && node->GetType() == NodeTypeFormattedText)
    {
        auto* value = node->GetValueAs<CFormattedTextValue>();
        // A text value with no root counts as empty: length 0 and the hash of the empty string.
        std::string text = value->GetRoot() ? value->GetRoot()->PlainText() : std::string();
        // Only the plain text is measured, as its character count followed by its hash.
        what = "text " + std::to_string(text.size()) + " " + std::to_string(Hash(text));
    }
    else if (node)
        what = "plain";
    Say("SHOW " + path + " " + what);
}

// The chunks as the value sends them, spaced out so that another sender's fall between.
void SendSlowly(CNetManager& manager, CDataBaseNode& node, int pauseMs)
{
    auto* value = node.GetValueAs<CFormattedTextValue>();
    // The chunks are views into this string, so it must stay alive until the loop ends.
    std::string text = value->SerializeContent();
    std::vector<std::string_view> chunks = CFormattedTextValue::SplitIntoChunks(text);
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        CNetMessage message;
        node.BuildAnnounceMessage(message);
        // The flag byte is 1 only on the last chunk; with a single chunk, i=0 is both first and
        // last and carries 1.
        uint8_t final = i + 1 == chunks.size() ? 1 : 0;
        message.WriteBytes(&final, 1);
        message.WriteBytes(chunks[i].data(), static_cast<int>(chunks[i].size()));
        message.WriteBytes("", 1);
        // Each chunk goes to the host as its own message, opened by the node's announce data.
        manager.SendToHost(message);
        // The manager is pumped in 5 ms steps while waiting, so incoming messages are handled
        // between this sender's chunks. A pause of 0 sends the chunks back to back, and 7 waits 10
        // ms (steps at 0 and 5).
        for (int waited = 0; waited < pauseMs; waited += 5)
        {
            manager.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}
} // namespace

void InstallNodeHandlers()
{
    RegisterNodeSharingHandlers();
}

bool RunNodeCommand(CNetManager& manager, const std::string& line)
{
    // A missing word leaves its string empty, so path may be "".
    std::istringstream in(line);
    std::string command, path;
    in >> command >> path;
    // An unknown command reaches the last else and returns false before any DONE line is printed.
    if (command == "show")
        Show(path);
    else if (command == "own" || command == "hold")
    {
        std::string user;
        in >> user;
        // A missing node is created as plain; an existing node of any type keeps its type and
        // still gets the holder. The second argument is true only for own.
        CDataBaseNode* node = CampaignRoot().FindOrCreateNode(path, false, NodeTypePlain);
        if (node)
            node->AddHolder(user, command == "own", false);
    }
    else if (command == "unhold")
    {
        std::string user;
        in >> user;
        // unhold on a missing path changes nothing but still prints DONE.
        if (CDataBaseNode* node = CampaignRoot().FindNode(path, false))
            node->RemoveHolder(user);
    }
    else if (command == "number")
    {
        // A missing or unreadable value reads as 0.
        float value = 0;
        in >> value;
        CDataBaseNode* node = CampaignRoot().FindOrCreateNode(path, false, NodeTypeNumber);
        // An existing node of another type is left alone, yet DONE is still printed.
        if (node && node->GetType() == NodeTypeNumber)
        {
            node->GetValueAs<CNumberValue>()->Set(value);
            // The value is set and notified before the writable test, so even a write the host
            // will refuse shows here.
            node->NotifyUpdated(false);
            // A program sends only what it may write; this peer also plays a player that sends
            // the rest anyway, for the host to refuse.
            if (!manager.IsHost() && !node->IsWritable())
            {
                CNetMessage message;
                node->BuildAnnounceMessage(message);
                // The message holds the node's announce data followed by its value part.
                node->GetValue()->AppendValuePart(message);
                manager.SendToHost(message);
            }
        }
    }
    else if (command == "text" || command == "slowtext")
    {
        // Missing numbers read as 0: length 0 gives an empty text, and pause 0 means no wait
        // between chunks.
        size_t length = 0;
        std::string tag;
        int pause = 0;
        in >> length >> tag >> pause;
        CDataBaseNode* node = CampaignRoot().FindOrCreateNode(path, false, NodeTypeFormattedText);
        // A node of another type ends the command with true but without a DONE line.
        if (!node || node->GetType() != NodeTypeFormattedText)
            return true;
        auto* value = node->GetValueAs<CFormattedTextValue>();
        value->SetRoot(MakeText(length, tag));
        // Both commands set the same root first; only how the change leaves this peer differs.
        if (command == "text")
            value->NotifyChanged(false);
        else
            SendSlowly(manager, *node, pause);
    }
    else
        return false;
    Say("DONE " + command + " " + path);
    return true;
}
