// The hot key bar: slots, activation, the mouse and the label editing, the user's file.
#include "desktop/HotKeyBar.h"

#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "database/NameGuard.h"
#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/MouseCursor.h"
#include "desktop/RadialMenu.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/KeptAsideFile.h"
#include "platform/Paths.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/DXCore.h"

#include <algorithm>

CHotKeyBar::CHotKeyBar() = default;
CHotKeyBar::~CHotKeyBar() = default;

int CHotKeyBar::CurrentBank()
{
    const qv::CInputState& keys = qv::InputState();
    // Each modifier adds its own bit, Shift 1, Control 2, Alt 4, so the bank runs from 0 to 7;
    // Control with Shift gives bank 3.
    return (keys.IsDown(qv::kVkShift) ? 1 : 0) + (keys.IsDown(qv::kVkControl) ? 2 : 0) +
           (keys.IsDown(qv::kVkMenu) ? 4 : 0);
}

int CHotKeyBar::KeyAt(int x, int clientWidth)
{
    // A desktop narrower than the keys has no key at all.
    const int width = clientWidth / kKeys;
    if (width <= 0 || x < 0)
        return -1;
    const int key = x / width;
    // Keys have equal integer widths: with a width of 83, x = 200 gives key 2; the pixels the
    // division leaves over at the right edge give kKeys, which returns -1.
    return key < kKeys ? key : -1;
}

int CHotKeyBar::ShownBank() const
{
    // While a label is being edited, the bar keeps showing the edited slot's bank whatever the
    // modifiers are; the flat slot index divided by kKeys is its bank.
    return m_editing >= 0 ? m_editing / kKeys : CurrentBank();
}

RECT CHotKeyBar::BarRect() const
{
    const CDXCore& core = CDXCore::Instance();
    const int bottom = core.ClientHeight() - m_look.offset;
    // Full client width, m_look.height tall, its bottom m_look.offset above the client bottom.
    return RECT{0, bottom - m_look.height, core.ClientWidth(), bottom};
}

void CHotKeyBar::Repaint()
{
    RECT bar = BarRect();
    CDXCore::Instance().Invalidate(&bar);
}

CDragDropToken* CHotKeyBar::GetSlot(int bank, int key) const
{
    // Out-of-range banks or keys give null, so the -1 from KeyAt can be passed straight in.
    if (bank < 0 || bank >= kBanks || key < 0 || key >= kKeys)
        return nullptr;
    return m_slots[size_t(HotKeyLayout::Slot(bank, key))].get();
}

void CHotKeyBar::PutSlot(int bank, int key, std::unique_ptr<CDragDropToken> payload)
{
    if (bank < 0 || bank >= kBanks || key < 0 || key >= kKeys)
        return;
    // An out-of-range call returns early, and the payload is destroyed when the parameter goes out
    // of scope.
    m_slots[size_t(HotKeyLayout::Slot(bank, key))] = std::move(payload);
}

namespace
{
std::string IdentityFile(const std::string& name)
{
    return "usersettings/hotkeys_" + name + ".xml";
}
} // namespace

std::optional<std::string> CHotKeyBar::FileName() const
{
    // The host uses one fixed file; a player's file follows the active identity, and with no
    // identity there is no file and Load and Save return -1.
    if (ProgramMode == ModeHost)
        return std::string("usersettings/hotkeys_host.xml");
    const std::string id = m_services.activeIdentity ? m_services.activeIdentity() : std::string();
    if (id.empty())
        return std::nullopt;
    // A character's name may hold anything; one that is no plain file name falls back quietly.
    const std::string name = m_services.activeIdentityName ? m_services.activeIdentityName() : std::string();
    // A display name that is a single path component is preferred; otherwise the id is used, but
    // only if it passes the name guard.
    if (!name.empty() && qv::IsSinglePathComponent(name))
        return IdentityFile(name);
    if (!GuardSingleName(id, "identity"))
        return std::nullopt;
    return IdentityFile(id);
}

int CHotKeyBar::Load()
{
    // Whoever the bar belonged to before, none of their keys stay.
    EndLabelEdit();
    // Slots are emptied before the file is looked for, so a missing or unreadable file leaves an
    // empty bar.
    for (auto& slot : m_slots)
        slot.reset();
    Repaint();
    const std::optional<std::string> name = FileName();
    // Recorded even when there is no name, so that FollowRename can compare against it later.
    m_loadedFor = name;
    if (!name)
        return -1;
    std::string read = *name;
    std::unique_ptr<CDataFile> file = OpenPlainFile(read, false);
    // Earlier releases named a player's file after the identity's id: it is read until the keys
    // are next saved under the name.
    const std::string id = m_services.activeIdentity ? m_services.activeIdentity() : std::string();
    // The id-named file is tried only when the name-based file is missing and the two names
    // differ, so `read` ends up naming the file that was actually opened.
    if (!file && ProgramMode != ModeHost && qv::IsSinglePathComponent(id) && read != IdentityFile(id))
        file = OpenPlainFile(read = IdentityFile(id), false);
    if (file)
    {
        std::string error;
        if (std::unique_ptr<CDataNode> root{ParseXmlText(file->GetContents(), read.c_str(), &error)})
            ReadHotKeyFile(*root, m_slots);
        else
        {
            // The next change of a key writes the file anew: what it held is kept aside first.
            std::optional<std::string> kept = qv::KeepFileAside(qv::DataFolderPath() + read, file->View());
            std::string where = kept ? "the file is kept as " + *kept : "it could not be kept aside";
            LogConsoleFormat(LogRuntime, LogWarning, "The hot keys in %s could not be read (%s); %s",
                             read.c_str(), error.c_str(), where.c_str());
        }
    }
    return 0;
}

int CHotKeyBar::Save()
{
    const std::optional<std::string> name = FileName();
    if (!name)
        return -1;
    const std::string text = WriteHotKeyFile(m_slots);
    CDataFile file;
    file.SetContents(text.data(), uint32_t(text.size()));
    // A failed save is only logged; the result is 0 either way.
    if (!file.Save(*name, false, false))
        LogConsoleFormat(LogRuntime, LogWarning, "Hot keys could not be saved to %s", name->c_str());
    return 0;
}

void CHotKeyBar::FollowRename()
{
    const std::optional<std::string> name = FileName();
    // Nothing to do when the file name has not changed since the last load.
    if (!name || name == m_loadedFor)
        return;
    // If a file already exists under the new name, its keys replace the ones held now.
    if (OpenPlainFile(*name, false))
    {
        Load();
        return;
    }
    m_loadedFor = name;
    // Otherwise the current keys move to the new name, but an empty bar creates no file.
    if (std::any_of(m_slots.begin(), m_slots.end(), [](const auto& slot) { return slot != nullptr; }))
        Save();
}

void CHotKeyBar::ClearAll()
{
    EndLabelEdit();
    for (auto& slot : m_slots)
        slot.reset();
    // Unlike ClearSlot this writes nothing, so the user's file stays as it was.
    m_look = Look();
    m_loadedFor.reset();
    m_dragStarted = false;
}

void CHotKeyBar::ClearSlot(int bank, int key)
{
    // Editing ends first so that m_editing never points at a slot that has just been emptied.
    EndLabelEdit();
    if (!GetSlot(bank, key))
        return;
    PutSlot(bank, key, nullptr);
    Repaint();
    Save();
}

void CHotKeyBar::EndLabelEdit()
{
    if (m_editing < 0)
        return;
    m_editing = -1;
    if (KeyboardFocus().Holder() == this)
        KeyboardFocus().FocusFallback();
    Repaint();
    // Label changes are written only here, when editing ends, not on each character typed.
    Save();
}

void CHotKeyBar::Activate(int key)
{
    if (key < 0 || key >= kKeys)
        return;
    // Read before EndLabelEdit, because ending the edit switches ShownBank from the edited slot's
    // bank to the modifier bank.
    const int bank = ShownBank();
    EndLabelEdit();
    CDragDropToken* slot = GetSlot(bank, key);
    if (!slot)
        return;
    // The handlers get a copy, so nothing they do alters the stored slot.
    auto copy = std::make_unique<CDragDropToken>();
    copy->CopyFrom(*slot);
    copy->SetFromHotKey(true);
    // A script that takes the payload stops the built-in handling below.
    if (m_services.scriptTakes && m_services.scriptTakes(*copy))
        return;
    if (copy->SelectType("shortcut"))
    {
        const auto* shortcut = copy->GetShortcutData();
        if (shortcut && m_services.openShortcut &&
            !m_services.openShortcut(shortcut->first, shortcut->second))
        {
            ClearSlot(bank, key);
            LogConsoleMessage("Invalid shortcut target - hot key cleared", LogRuntime, LogWarning);
        }
    }
    else if (copy->SelectType("string"))
    {
        const std::string* text = copy->GetStringData();
        const std::string line = text ? *text : std::string();
        // A leading slash runs a command; any other line, an empty one included, is said.
        if (!line.empty() && line[0] == '/')
        {
            if (m_services.runSlashCommand)
                m_services.runSlashCommand(line);
        }
        else if (m_services.say)
            m_services.say(line);
    }
    else if (copy->SelectType("number"))
    {
        if (m_services.rollNumber)
            m_services.rollNumber(copy->GetDescription(), copy->GetNumberData(true));
    }
    else if (copy->HoldsDice() && m_services.throwDice)
    {
        const CDXCore& core = CDXCore::Instance();
        const int width = core.ClientWidth();
        // The middle of the key, using the same integer edges as KeyAt: with width 1000 and ten
        // keys, key 2 gives (200 + 300) / 2 = 250.
        const int x = (key * width / kKeys + (key + 1) * width / kKeys) / 2;
        const int y = core.ClientHeight() - m_look.offset - m_look.height / 2;
        // The copy's ownership passes to the dice throw.
        m_services.throwDice(std::move(copy), x, y);
    }
}

MouseResult CHotKeyBar::OnMouseButton(uint32_t message, uint32_t, intptr_t point)
{
    if (message == qv::kWmLButtonDown)
        m_dragStarted = false; // a drag cut short by the right button never saw its release
    else if (message == qv::kWmLButtonUp)
        Activate(KeyAt(qv::PointX(point), CDXCore::Instance().ClientWidth()));
    return kMouseHandled;
}

MouseResult CHotKeyBar::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t)
{
    // Only the first move with the left button down starts a drag, and the key comes from where
    // the press was, not from where the pointer is now.
    if (message == qv::kWmMouseMove && (keys & qv::kMkLButton) && !m_dragStarted)
    {
        m_dragStarted = true;
        const int key = KeyAt(qv::PointX(press), CDXCore::Instance().ClientWidth());
        if (CDragDropToken* slot = GetSlot(CurrentBank(), key))
        {
            auto copy = std::make_unique<CDragDropToken>();
            copy->CopyFrom(*slot);
            copy->SetFromHotKey(true);
            MouseCursor().SetDragData(std::move(copy));
        }
    }
    else if (message == qv::kWmLButtonUp)
        m_dragStarted = false;
    return kMouseHandled;
}

MouseResult CHotKeyBar::OnDrop(uint32_t, uint32_t, intptr_t point, CDragDropToken* data)
{
    // Refused drops still count as handled: nothing else takes them.
    if (!data || data->RefusesHotKeys() || data->HoldsCustomData())
        return kMouseHandled;
    const int bank = CurrentBank();
    const int key = KeyAt(qv::PointX(point), CDXCore::Instance().ClientWidth());
    if (key < 0)
        return kMouseHandled;
    CDragDropToken* slot = GetSlot(bank, key);
    // Dice dropped on a dice slot are added to it instead of replacing it.
    if (data->GetType() == "dice" && slot && slot->GetType() == "dice")
    {
        for (const std::string& die : data->GetDieList())
            slot->AddDie(die.c_str());
        Repaint();
        Save();
        return kMouseHandled;
    }
    auto copy = std::make_unique<CDragDropToken>();
    copy->CopyFrom(*data);
    // Clearing first also ends any label edit before the slot is filled again.
    ClearSlot(bank, key);
    PutSlot(bank, key, std::move(copy));
    Repaint();
    Save();
    return kMouseHandled;
}

std::unique_ptr<CRadialMenu> CHotKeyBar::BuildRadialMenu()
{
    const POINT pointer = MouseCursor().GetPointerPosition();
    if (!GetSlot(CurrentBank(), KeyAt(pointer.x, CDXCore::Instance().ClientWidth())))
        return nullptr;
    // Kept so the command acts on the key under the pointer when the menu opened; the bank is read
    // again when the command runs.
    m_menuX = pointer.x;
    auto menu = std::make_unique<CRadialMenu>();
    menu->SetHubIcon("menuhub");
    menu->AddItem(0, "delete", kMenuClear, "Clear Slot", this);
    menu->AddItem(1, "edit", kMenuEditLabel, "Edit Label", this);
    return menu;
}

void CHotKeyBar::OnMenuCommand(int command)
{
    const int bank = CurrentBank();
    const int key = KeyAt(m_menuX, CDXCore::Instance().ClientWidth());
    CDragDropToken* slot = GetSlot(bank, key);
    if (!slot)
        return;
    if (command == kMenuClear)
        ClearSlot(bank, key);
    else if (command == kMenuEditLabel)
    {
        m_editing = HotKeyLayout::Slot(bank, key);
        // Editing starts with the caret after the last character.
        m_caret = slot->GetDescription().size();
        KeyboardFocus().SetKeyboardFocus(this);
        Repaint();
    }
}

void CHotKeyBar::OnHover(bool entering)
{
    if (!entering)
        MouseCursor().SetCursor(kCursorArrow);
}

void CHotKeyBar::OnHoverMove(intptr_t)
{
    MouseCursor().SetCursor(kCursorArrow);
}

int CHotKeyBar::OnKeyMessage(uint32_t message, uint32_t key, uint32_t)
{
    CDragDropToken* slot = m_editing >= 0 ? m_slots[size_t(m_editing)].get() : nullptr;
    if (slot && message == qv::kWmChar)
    {
        std::string label = slot->GetDescription();
        // Clamped in case the description got shorter since the caret was last placed.
        m_caret = std::min(m_caret, label.size());
        // 8 is backspace, 13 enter and 27 escape; printable codes from 32 to 255, except 127, are
        // inserted at the caret.
        if (key == 8)
        {
            if (m_caret > 0)
                label.erase(--m_caret, 1);
        }
        else if (key == 13 || key == 27)
        {
            EndLabelEdit();
            return 1;
        }
        else if (key >= 32 && key != 127 && key < 256)
            label.insert(m_caret++, 1, char(key));
        // Tab, line feed and every other control character change nothing.
        slot->SetDescription(label.c_str());
    }
    Repaint();
    // Every message is reported as handled, and the bar is repainted even when no label is being
    // edited.
    return 1;
}

CHotKeyBar& HotKeyBar()
{
    // Never destroyed: the focus and the mouse targets may still name it at exit.
    static auto* bar = new CHotKeyBar;
    return *bar;
}
