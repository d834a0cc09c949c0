// The formatted-text control: binding, drawing and scrolling, mouse, drags and drops, the
// radial menu, edit mode and its keys.
#include "windows/FormattedTextControl.h"

#include "database/DataBaseNetRole.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseScriptBinding.h"
#include "database/DataNode.h"
#include "database/FormattedTextValue.h"
#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/MouseCursor.h"
#include "desktop/RadialMenu.h"
#include "platform/Clock.h"
#include "platform/input/Clipboard.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "render/ParseColor.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "windows/ControlPicture.h"
#include "windows/ControlValueBinding.h"
#include "windows/ControlWindow.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"
#include "windows/XmlValues.h"

#include <algorithm>
#include <lua.hpp>

namespace
{
// Font attribute names, indexed by layout font slot. The static_assert keeps this list and
// FontSlots the same length, so a new slot needs a name here.
constexpr const char* kFontAttributes[] = {"normal", "bold", "italic", "bolditalic", "title"};
static_assert(std::size(kFontAttributes) == CFormattedTextLayout::FontSlots);

// Recursive, and only run nodes contribute text. A tree with no runs, or whose runs hold only
// spaces, tabs and line breaks, counts as empty; a paragraph whose one run is two spaces and a
// newline does.
bool IsSpaceOnly(const CFormattedTextNode& node)
{
    if (node.kind == FormattedRun)
        for (char c : node.text)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return false;
    for (const auto& child : node.Children())
        if (!IsSpaceOnly(*child))
            return false;
    return true;
}

// The text of a chat frame's runs without its speaker label.
void FrameText(const CFormattedTextNode& node, std::string& out)
{
    for (const auto& child : node.Children())
    {
        // A speaker label is skipped with its whole subtree. Every other child is walked in turn,
        // so nested runs are appended in document order.
        if (child->speakerLabel)
            continue;
        if (child->kind == FormattedRun)
            out += child->text;
        FrameText(*child, out);
    }
}
} // namespace

CFormattedTextControl::CFormattedTextControl(CControlWindow* window) : CWindowControl(window)
{
    kind = kKind;
}

CFormattedTextControl::~CFormattedTextControl()
{
    // Stops watching before the members go, and gives up keyboard focus so that the focus holder
    // never points at a destroyed control.
    UnwatchValueNode(m_node, *this, *this);
    if (KeyboardFocus().Holder() == this)
        KeyboardFocus().SetKeyboardFocus(nullptr);
    ReleaseScriptTable();
}

int CFormattedTextControl::ReadDefinition(CDataNode* definition, CDataBaseNode* record)
{
    // A failing name read is fatal only when a record is given.
    if (ReadName(definition) != 0 && record)
        return -1;
    // The value may come back owned through m_owned. A bound value that is not formatted text
    // fails the definition.
    m_value = dynamic_cast<CFormattedTextValue*>(BindControlValue(definition, name, record, 4, m_owned));
    if (!m_value)
        return -1;
    m_node = WatchValueNode(*m_value, *this, *this);
    CWindowControl::ReadParameters(definition);
    if (definition)
    {
        // Each font slot takes its name from the attribute or child named in kFontAttributes, cut
        // to kMaxName.
        if (CDataNode* fonts = definition->FindChild("font"))
            for (int slot = 0; slot < CFormattedTextLayout::FontSlots; ++slot)
                fontNames[size_t(slot)] =
                    qv::xmlvalues::Cut(fonts->GetChildTextOrAttribute(kFontAttributes[slot]), kMaxName);
        if (CDataNode* icons = definition->FindChild("linkicon"))
        {
            linkIconName = qv::xmlvalues::Cut(icons->GetChildTextOrAttribute("link"), kMaxName);
            emptyLinkIconName = qv::xmlvalues::Cut(icons->GetChildTextOrAttribute("emptylink"), kMaxName);
        }
        if (CDataNode* footer = definition->FindChild("footer"))
            footerName = qv::xmlvalues::Cut(footer->GetTextOrAttribute("image"), kMaxName);
        if (CDataNode* colour = definition->FindChild("selectioncolor"))
            if (const char* text = colour->GetTextOrAttribute("value"))
            {
                // Anything above 24 bits is dropped, then the low and high bytes are swapped for
                // the layout, so 0x112233 becomes 0x332211.
                const uint32_t rgb = ParseHexColor(text) & 0xFFFFFFu;
                m_layout.selectionColour = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16;
            }
        // An empty element without a value gives an empty placeholder, and an empty placeholder is
        // never drawn.
        if (CDataNode* empty = definition->FindChild("empty"))
            placeholder = empty->GetTextOrAttribute("value") ? empty->GetTextOrAttribute("value") : "";
    }
    if (Window())
        Window()->AddControl(this);
    // When CreateDefaultTree returns a run, the cursor starts at its beginning.
    if (CFormattedTextNode* run = m_value->CreateDefaultTree())
    {
        m_layout.cursorRun = run;
        m_layout.cursorOffset = 0;
    }
    // Recording the current generation keeps the next CheckTree from dropping the cursor just set.
    m_generation = m_value->TreeGeneration();
    return 0;
}

bool CFormattedTextControl::Writable() const
{
    // A control with no database node counts as writable.
    return !m_node || m_node->IsWritable();
}

bool CFormattedTextControl::IsEmpty() const
{
    return !m_value || !m_value->GetRoot() || IsSpaceOnly(*m_value->GetRoot());
}

bool CFormattedTextControl::HasFocus() const
{
    return KeyboardFocus().Holder() == this;
}

POINT CFormattedTextControl::LocalPoint(intptr_t point) const
{
    // Turns a packed screen point into control-local coordinates by subtracting the control's
    // screen position.
    POINT at = UnpackPoint(point), origin = GetScreenPosition();
    return POINT{at.x - origin.x, at.y - origin.y};
}

void CFormattedTextControl::Commit()
{
    if (m_value)
        m_value->NotifyChanged(false);
}

// The tree and its replacement -----------------------------------------------------------

void CFormattedTextControl::DropTreeReferences()
{
    // The editor walks the value's tree as it is now, never the one that went.
    m_editor.SetRoot(m_value ? m_value->GetRoot() : nullptr);
    // Cursor, anchor and remembered positions all become null or -1, the values the rest of this
    // file reads as unset, and a relayout is forced.
    m_layout.ClearItems();
    m_layout.cursorRun = m_layout.anchorRun = nullptr;
    m_layout.cursorOffset = m_layout.anchorOffset = -1;
    m_layout.rememberedX = m_layout.rememberedY = -1;
    m_relayout = true;
    // In edit mode the cursor moves to the start of the default run, or else of the first run, so
    // that typing can go on.
    if (m_editMode && m_value)
    {
        if (CFormattedTextNode* run = m_value->CreateDefaultTree())
            m_layout.cursorRun = run;
        else if (!m_editor.Runs().empty())
            m_layout.cursorRun = m_editor.Runs().front();
        if (m_layout.cursorRun)
            m_layout.cursorOffset = 0;
    }
    // Stored so that later CheckTree calls see the new tree as current. Without a value the
    // generation is 0.
    m_generation = m_value ? m_value->TreeGeneration() : 0;
}

bool CFormattedTextControl::CheckTree()
{
    // Most entry points call this first and stop when it returns false, since every later step
    // walks the root.
    if (!m_value)
        return false;
    // The editor's root is reset on every call, and a changed generation drops every pointer into
    // the old tree.
    m_editor.SetRoot(m_value->GetRoot());
    if (m_value->TreeGeneration() != m_generation)
        DropTreeReferences();
    return m_value->GetRoot() != nullptr;
}

void CFormattedTextControl::OnValueChanged()
{
    // A received text replaces the tree: nothing may point into the old one.
    DropTreeReferences();
    CheckTree();
    // A control sized by its content asks its window for a new layout.
    if (!(placement.hasStaticBounds) && Window())
        Window()->RequestLayout();
    Invalidate();
}

void CFormattedTextControl::OnNodeDeleted(CDataBaseNode*)
{
    // The root is read before m_value changes and copied before m_owned is replaced, since that
    // replacement destroys any value the control already owned. The control then keeps showing the
    // copy with no database node behind it.
    CFormattedTextNode* root = m_value ? m_value->GetRoot() : nullptr;
    auto own = std::make_unique<CFormattedTextValue>(nullptr);
    if (root)
        own->SetRoot(root->Copy());
    UnwatchValueNode(m_node, *this, *this);
    m_value = own.get();
    m_owned = std::move(own);
    DropTreeReferences();
    CheckTree();
    Invalidate();
}

void CFormattedTextControl::TellOtherControls()
{
    // Passing this lets the node leave out the control that made the change.
    if (m_node)
        m_node->NotifyBoundControls(this);
}

void CFormattedTextControl::RelayoutAndRepaint()
{
    m_relayout = true;
    Invalidate();
}

// Edit mode ------------------------------------------------------------------------------

void CFormattedTextControl::SetEditMode(bool on)
{
    if (!CheckTree())
        return;
    if (on == m_editMode)
        return;
    m_relayout = true;
    if (on)
    {
        // Edit mode is only entered when Writable holds; otherwise the mode stays off.
        if (!Writable())
            return;
        m_editMode = true;
        KeyboardFocus().SetKeyboardFocus(this);
        if (!m_layout.cursorRun)
        {
            std::vector<CFormattedTextNode*> runs = m_editor.Runs();
            if (runs.empty())
            {
                // With no runs, the tree is freed and rebuilt with a default run. The generation
                // is stored after each step so that CheckTree keeps the new cursor, and the other
                // controls on the node are told of the new tree.
                m_value->FreeTree();
                m_generation = m_value->TreeGeneration();
                m_layout.cursorRun = m_value->CreateDefaultTree();
                m_generation = m_value->TreeGeneration();
                m_editor.SetRoot(m_value->GetRoot());
                m_layout.cursorOffset = 0;
                TellOtherControls();
            }
            else
            {
                m_layout.cursorRun = runs.front();
                m_layout.cursorOffset = 0;
                // The first line at the top of the visible area.
                LayoutNow();
                // Searches downward from just above the visible top. With a scroll offset of -120
                // the probe sits at y 119, so the nearest position below it, the first visible
                // line, gets the cursor.
                auto positions = m_layout.CollectPositions(*m_value->GetRoot(), POINT{0, -m_scrollOffset - 1},
                                                           CFormattedTextLayout::PositionDown);
                SFormattedLinePosition found;
                if (CFormattedTextLayout::FindNearestPosition(positions, CFormattedTextLayout::PositionDown,
                                                              POINT{0, -m_scrollOffset - 1}, nullptr, found))
                {
                    m_layout.cursorRun = found.run;
                    m_layout.cursorOffset = found.offset;
                }
            }
        }
        // The layout above remembered the first run's place: the next one takes the cursor's,
        // or keeping it in sight would scroll back to the top.
        m_editor.ClearRemembered();
        m_relayout = true;
    }
    else
    {
        m_editMode = false;
        // Leaving edit mode cancels any paste still waiting for its text and drops the selection
        // before the change is committed.
        m_paste.Cancel();
        m_editor.DropSelection();
        m_layout.cursorRun = nullptr;
        m_layout.cursorOffset = -1;
        Commit();
    }
    Invalidate();
}

void CFormattedTextControl::OnWindowClosing()
{
    // What was typed is not lost when the window goes while still in edit mode.
    if (m_editMode)
        SetEditMode(false);
}

// Mouse ----------------------------------------------------------------------------------

void CFormattedTextControl::PlaceCursorAt(POINT local)
{
    int offset = 0;
    LayoutNow();
    CFormattedTextNode* run =
        m_layout.HitTestTree(*m_value->GetRoot(), local, m_scrollOffset, false, &offset);
    // Only a hit on a run moves the cursor. The remembered point is kept in content coordinates: a
    // click at y 40 with a scroll offset of -100 stores 140.
    if (run && run->kind == FormattedRun)
    {
        m_layout.cursorRun = run;
        m_layout.cursorOffset = offset;
    }
    m_layout.rememberedX = local.x;
    m_layout.rememberedY = local.y - m_scrollOffset;
}

MouseResult CFormattedTextControl::OnMouseButton(uint32_t message, uint32_t, intptr_t point)
{
    if (!CheckTree())
        return kMouseNotHandled;
    // Right-button messages are left to others.
    if (message == qv::kWmRButtonDown || message == qv::kWmRButtonUp)
        return kMouseNotHandled;
    const POINT local = LocalPoint(point);
    // The content ends at m_contentHeight + m_scrollOffset in local coordinates. With content 200
    // scrolled by -50, a click at y 170 lies below it and is not handled.
    LayoutNow();
    // An empty text takes clicks anywhere in the control, so that one can start writing.
    if (m_contentHeight + m_scrollOffset < local.y && !m_middleScrolling && !IsEmpty())
        return kMouseNotHandled;
    if (message == qv::kWmMButtonUp)
    {
        m_middleScrolling = false;
        return kMouseHandled;
    }
    if (message == qv::kWmMButtonDown)
    {
        // A middle press starts timed scrolling. StepMiddleScroll, called from Draw, moves the
        // text by the distance OnDrag measures from this point.
        m_middleScrolling = true;
        m_lastScrollTime = qv::NowMs();
        m_middleDistance = 0;
        m_middlePress = local;
        Invalidate();
        return kMouseHandled;
    }
    if (message == qv::kWmLButtonDown && IsEmpty() && !m_editMode)
        SetEditMode(true); // only where the node may be written
    if (m_editMode)
    {
        KeyboardFocus().SetKeyboardFocus(this);
        if (message == qv::kWmLButtonDown)
        {
            m_relayout = true;
            m_editor.DropSelection();
            // The remembered point is cleared before placing, so LayoutNow relays out. It is
            // cleared again afterwards, so the point PlaceCursorAt stored is discarded and the
            // next layout in edit mode runs afresh.
            m_layout.rememberedX = m_layout.rememberedY = -1;
            PlaceCursorAt(local);
            m_layout.rememberedX = m_layout.rememberedY = -1;
            RelayoutAndRepaint();
        }
        return kMouseHandled;
    }
    if (message == qv::kWmLButtonUp)
    {
        LayoutNow();
        CFormattedTextNode* hit =
            m_layout.HitTestTree(*m_value->GetRoot(), local, m_scrollOffset, true, nullptr);
        // A left release on a link with a class brings its window to the front, restoring it if
        // minimised, or opens it when the class exists. A link with an unknown class does nothing.
        if (hit && hit->kind == FormattedLink && !hit->GetText("CLASS").empty())
        {
            const std::string& windowClass = hit->GetText("CLASS");
            const std::string& record = hit->GetText("RECORDNAME");
            if (CWindowInstance* open = WindowStack().FindWindow(windowClass, record))
            {
                WindowStack().BringToFront(open);
                if (open->minimized)
                    open->ToggleMinimize(nullptr);
            }
            else if (TheAssetManager().WindowClasses().FindObject<CWindowClass>(windowClass))
                WindowStack().OpenWindow(windowClass, record, nullptr, false);
        }
    }
    KeyboardFocus().SetKeyboardFocus(this);
    return kMouseHandled;
}

MouseResult CFormattedTextControl::OnMouseWheel(int notches, intptr_t)
{
    const int height = rect.bottom - rect.top;
    // Positive notches move toward the top and stop at offset 0; negative ones stop once the end
    // of the content is in view. The lower bound min(0, height - content) keeps text shorter than
    // the control at 0, and with height 100 and content 300 limits the offset to -200.
    if ((notches > 0 && m_scrollOffset >= 0) || (notches < 0 && m_contentHeight + m_scrollOffset <= height))
        return kMouseNotHandled;
    m_scrollOffset =
        std::clamp(m_scrollOffset + notches * kWheelStep, std::min(0, height - m_contentHeight), 0);
    KeyboardFocus().SetKeyboardFocus(this);
    Invalidate();
    return kMouseHandled;
}

MouseResult CFormattedTextControl::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    if (!CheckTree())
        return kMouseNotHandled;
    const POINT pressed = LocalPoint(press), at = LocalPoint(current);
    // A drag pressed below the content is not this control's, unless middle scrolling is on.
    if (m_contentHeight + m_scrollOffset < pressed.y && !m_middleScrolling)
        return kMouseNotHandled;
    if (message == qv::kWmMButtonUp)
    {
        m_middleScrolling = false;
        return kMouseHandled;
    }
    if (m_middleScrolling && (keys & qv::kMkMButton))
    {
        // Only the distance is stored here; StepMiddleScroll turns it into motion over time.
        m_middleDistance = at.y - m_middlePress.y;
        return kMouseHandled;
    }
    if (message != qv::kWmMouseMove)
        return kMouseNotHandled;
    if (m_editMode)
    {
        // The first move of a drag fixes the selection anchor at the cursor. Later moves only move
        // the cursor, which widens or narrows the selection.
        if (m_layout.cursorRun && !m_layout.anchorRun)
        {
            m_layout.anchorRun = m_layout.cursorRun;
            m_layout.anchorOffset = m_layout.cursorOffset;
        }
        PlaceCursorAt(at);
        RelayoutAndRepaint();
        return kMouseHandled;
    }
    LayoutNow();
    // Outside the client role, a chat frame can be dragged out as a string holding its text
    // without the speaker label.
    if (!NetIsClientRole())
    {
        CFormattedTextNode* hit =
            m_layout.HitTestTree(*m_value->GetRoot(), pressed, m_scrollOffset, false, nullptr);
        CFormattedTextNode* block = CFormattedTextLayout::BlockOf(hit);
        if (block && block->speakerLabel)
            block = block->GetParent();
        if (block && block->kind == FormattedFrame)
        {
            std::string text;
            FrameText(*block, text);
            auto token = std::make_unique<CDragDropToken>();
            token->SetType("string");
            token->SetStringData(text.c_str());
            const auto& first = block->Children();
            if (!first.empty() && first.front()->speakerLabel)
            {
                std::string label = first.front()->PlainText();
                // Trailing spaces are trimmed. A label of only spaces becomes empty, since
                // find_last_not_of then gives npos, and npos + 1 wraps to 0.
                label.erase(label.find_last_not_of(' ') + 1);
                token->SetDescription(label.c_str());
            }
            MouseCursor().SetDragData(std::move(token));
            return kMouseHandled;
        }
    }
    CFormattedTextNode* hit =
        m_layout.HitTestTree(*m_value->GetRoot(), pressed, m_scrollOffset, true, nullptr);
    // Otherwise a link with a class is dragged out as a window shortcut of its class and record.
    if (hit && hit->kind == FormattedLink && !hit->GetText("CLASS").empty())
    {
        auto token = std::make_unique<CDragDropToken>();
        token->SetType("shortcut");
        token->SetIcon(linkIconName.c_str());
        token->SetShortcutData(hit->GetText("CLASS"), hit->GetText("RECORDNAME"));
        MouseCursor().SetDragData(std::move(token));
        return kMouseHandled;
    }
    return kMouseNotHandled;
}

MouseResult CFormattedTextControl::OnDrop(uint32_t, uint32_t, intptr_t point, CDragDropToken* data)
{
    // A drop is always reported as handled, even with no data or no tree.
    if (!data || !CheckTree())
        return kMouseHandled;
    // The token's type selection is reset before it is read and again afterwards, so the token
    // leaves this control with no type selected.
    data->ResetType();
    // Only in edit mode does a shortcut dropped on a link retarget it. m_skipScroll keeps the next
    // KeepCursorVisible from jumping to the cursor.
    if (m_editMode && data->SelectType("shortcut"))
    {
        const auto* shortcut = data->GetShortcutData();
        LayoutNow();
        CFormattedTextNode* hit =
            m_layout.HitTestTree(*m_value->GetRoot(), LocalPoint(point), m_scrollOffset, true, nullptr);
        // The hit is the run under the point: the link is the run itself or one of its parents.
        while (hit && hit->kind != FormattedLink)
            hit = hit->GetParent();
        if (shortcut && hit)
        {
            hit->SetText("CLASS", shortcut->first);
            hit->SetText("RECORDNAME", shortcut->second);
            m_relayout = true;
            m_skipScroll = true;
            Invalidate();
            TellOtherControls();
        }
    }
    data->ResetType();
    return kMouseHandled;
}

void CFormattedTextControl::OnHoverMove(intptr_t point)
{
    if (m_editMode || !CheckTree())
        return;
    LayoutNow();
    const POINT local = LocalPoint(point);
    CFormattedTextNode* hit = m_layout.HitTestTree(*m_value->GetRoot(), local, m_scrollOffset, true, nullptr);
    // The grab cursor marks what OnDrag would drag: a link or, outside the client role, a chat
    // frame.
    bool draggable = hit && hit->kind == FormattedLink;
    if (!draggable && !NetIsClientRole())
    {
        CFormattedTextNode* block = CFormattedTextLayout::BlockOf(hit);
        if (block && block->speakerLabel)
            block = block->GetParent();
        draggable = block && block->kind == FormattedFrame;
    }
    MouseCursor().SetCursor(draggable ? kCursorGrab : kCursorArrow);
}

// Radial menu ----------------------------------------------------------------------------

std::unique_ptr<CRadialMenu> CFormattedTextControl::BuildRadialMenu()
{
    // Starts from the window's menu when there is one, so the text's items join it.
    std::unique_ptr<CRadialMenu> menu = Window() ? Window()->BuildWindowMenu() : nullptr;
    if (!menu)
    {
        menu = std::make_unique<CRadialMenu>();
        menu->SetHubIcon("menuhub");
    }
    CheckTree();
    const bool writableNode = m_node && m_node->IsWritable();
    if (!m_editMode)
    {
        // Entering edit mode is offered only on a writable database node, so a value with no node
        // gets no edit item.
        if (writableNode)
            menu->AddItem(4, "edit", CommandEditMode, "Enter Edit Mode", this);
    }
    else
    {
        // Without a selection, the cursor first moves under the pointer, so the paragraph commands
        // act on the block under it.
        if (!m_editor.HasSelection() && m_value->GetRoot())
            PlaceCursorAt(LocalPoint(
                qv::PackPoint(MouseCursor().GetPointerPosition().x, MouseCursor().GetPointerPosition().y)));
        auto types = std::make_unique<CRadialMenu>();
        types->SetHubIcon("menuhub");
        types->SetBackSlot(7);
        types->AddItem(2, "textnormal", CommandParagraph, "Body text", this);
        types->AddItem(3, "texttitle", CommandHeading, "Heading", this);
        types->AddItem(4, "textlist", CommandListItem, "List", this);
        types->AddItem(5, "textlink", CommandLink, "Link", this);
        types->AddItem(1, "textchat", CommandFrame, "Chat frame", this);
        CFormattedTextNode* block = CFormattedTextLayout::BlockOf(m_layout.cursorRun);
        // Assign speaker appears only while the cursor is in a chat frame, and the formatting
        // submenu only while there is a selection.
        if (block && block->kind == FormattedFrame)
            types->AddItem(0, "assignspeaker", CommandSpeaker, "Assign speaker", this);
        menu->AddSubMenu(3, "textnormal", std::move(types), "Paragraph types");
        if (m_editor.HasSelection())
        {
            auto styles = std::make_unique<CRadialMenu>();
            styles->SetHubIcon("menuhub");
            styles->SetBackSlot(1);
            styles->AddItem(4, "bold", CommandBold, "Bold", this);
            styles->AddItem(5, "italics", CommandItalic, "Italics", this);
            styles->AddItem(6, "underline", CommandUnderline, "Underline", this);
            menu->AddSubMenu(5, "bold", std::move(styles), "Formatting");
        }
        if (writableNode)
            menu->AddItem(4, "stopedit", CommandEditMode, "Exit Edit Mode", this);
    }
    if (HasMenuItems())
        AddScriptMenuItems(*menu, menuItems);
    // With focus and a cursor, the menu opens at the cursor. cursorY is in content coordinates, so
    // the scroll offset is added.
    if (m_layout.cursorRun && HasFocus())
    {
        POINT origin = GetScreenPosition();
        menu->SetFixedPosition(origin.x + m_layout.cursorX, origin.y + m_layout.cursorY + m_scrollOffset);
    }
    return menu;
}

void CFormattedTextControl::OnMenuCommand(int command)
{
    if (!CheckTree())
        return;
    switch (command)
    {
    case CommandEditMode:
        SetEditMode(!m_editMode);
        return;
    case CommandParagraph:
    case CommandHeading:
    case CommandFrame:
    case CommandListItem:
    case CommandLink:
    {
        // Indexed by command - CommandParagraph, so the five commands must stay consecutive in
        // this order: paragraph, heading, frame, list item, link.
        static constexpr int kKinds[] = {FormattedParagraph, FormattedHeading, FormattedFrame,
                                         FormattedListItem, FormattedLink};
        if (m_editMode && m_layout.cursorRun)
            m_editor.SetBlockKindForSelection(kKinds[command - CommandParagraph]);
        break;
    }
    case CommandBold:
    case CommandItalic:
    case CommandUnderline:
        // Likewise, Bold, Italic and Underline must be consecutive in both the command values and
        // the style values.
        if (m_editMode)
            m_editor.ApplyStyleToSelection(FormattedBold + command - CommandBold);
        break;
    case CommandSpeaker:
        if (m_editMode && m_layout.cursorRun)
            m_editor.AssignSpeaker();
        break;
    default:
        // Unknown commands go to the base control and skip the relayout and notification below.
        CWindowControl::OnMenuCommand(command);
        return;
    }
    // Every text change ends the same way: handles are checked, the layout is redone and the other
    // controls on the node are told.
    m_editor.CheckHandles();
    RelayoutAndRepaint();
    TellOtherControls();
}

// Keys -----------------------------------------------------------------------------------

int CFormattedTextControl::OnKeyMessage(uint32_t message, uint32_t key, uint32_t)
{
    // The control is repainted for every key, even one that is ignored.
    Invalidate();
    if (!CheckTree())
        return 0;
    const bool control = qv::InputState().IsDown(qv::kVkControl);
    const bool shift = qv::InputState().IsDown(qv::kVkShift);
    if (!m_editMode)
    {
        // Outside edit mode, only key-down messages scroll.
        if (message != qv::kWmKeyDown)
            return 0;
        const int height = rect.bottom - rect.top;
        switch (key)
        {
        case qv::kVkPrior:
            // A page move keeps one wheel step of overlap, moving by the view height less
            // kWheelStep.
            ScrollBy(0, height - kWheelStep);
            break;
        case qv::kVkNext:
            ScrollBy(0, -(height - kWheelStep));
            break;
        case qv::kVkHome:
            ScrollBy(0, -m_scrollOffset);
            break;
        case qv::kVkEnd:
            // End aims the offset at height - content - kWheelStep, which ScrollBy then clamps to
            // no less than -content.
            ScrollBy(0, height - m_contentHeight - m_scrollOffset - kWheelStep);
            break;
        case qv::kVkUp:
            ScrollBy(0, kWheelStep);
            break;
        case qv::kVkDown:
            ScrollBy(0, -kWheelStep);
            break;
        default:
            // Any other key hands focus to the fallback and invalidates with a null rect.
            KeyboardFocus().FocusFallback();
            CDXCore::Instance().Invalidate(nullptr);
            break;
        }
        return 0;
    }
    if (!m_layout.cursorRun)
        return 0;
    m_relayout = true;
    const bool character = message == qv::kWmChar || message == qv::kWmSysChar;
    // Character 3 copies a non-empty selection to the clipboard, and character 22 starts a paste
    // that delivers its text to PasteText through the callback.
    if (character && key == 3)
    {
        std::string text = m_editor.SelectedText();
        if (!text.empty())
            qv::SetClipboardText(text);
    }
    else if (character && key == 22)
        m_paste.Start([this](const std::string& text) { PasteText(text); });
    else
    {
        if ((message == qv::kWmKeyDown || message == qv::kWmSysKeyDown) &&
            (key == qv::kVkUp || key == qv::kVkDown || key == qv::kVkHome || key == qv::kVkEnd))
            LayoutNow(); // the line positions come from a current layout
        // Every other key goes to the editor, along with the Control and Shift states read above.
        m_editor.OnKey(message, key, control, shift);
    }
    m_editor.CheckHandles();
    m_relayout = true;
    TellOtherControls();
    return 0;
}

void CFormattedTextControl::PasteText(const std::string& text)
{
    // The text may come after the key, the tree changed meanwhile.
    if (!CheckTree() || !m_editMode || !m_layout.cursorRun)
        return;
    m_editor.Paste(text);
    m_editor.CheckHandles();
    TellOtherControls();
    RelayoutAndRepaint();
}

// Scrolling ------------------------------------------------------------------------------

void CFormattedTextControl::GetScrollInfo(SScrollInfo& info) const
{
    info = SScrollInfo{};
    info.contentHeight = m_contentHeight;
    info.positionY = m_scrollOffset;
    info.viewHeight = rect.bottom - rect.top;
}

void CFormattedTextControl::ScrollBy(int, int dy)
{
    const int height = rect.bottom - rect.top;
    // Stops the same way as the wheel, but the clamp's lower bound is -content, so text taller
    // than the view can scroll until its end reaches the top. In edit mode the remembered point is
    // cleared, so the next layout recomputes it.
    if ((dy > 0 && m_scrollOffset >= 0) || (dy < 0 && m_contentHeight + m_scrollOffset <= height))
        return;
    m_scrollOffset = std::clamp(m_scrollOffset + dy, -m_contentHeight, 0);
    if (m_editMode)
        m_layout.rememberedX = m_layout.rememberedY = -1;
    Invalidate();
}

void CFormattedTextControl::StepMiddleScroll()
{
    if (!m_middleScrolling)
        return;
    const uint64_t now = qv::NowMs();
    // Speed grows with the drag distance and the elapsed time: 100 ms at a distance of 30 gives
    // -100 * 30 / 300 = -10, moving the text up by 10. Dragging upward gives a positive step.
    const int64_t step = -int64_t(now - m_lastScrollTime) * m_middleDistance / 300;
    m_lastScrollTime = now;
    const int height = rect.bottom - rect.top;
    // A step is applied only while there is room in its direction. The time is taken either way,
    // so a held scroll never adds up steps to apply later.
    if ((step < 0 && m_contentHeight + m_scrollOffset > height) || (step > 0 && m_scrollOffset < 0))
    {
        m_scrollOffset = int(std::clamp<int64_t>(m_scrollOffset + step, -m_contentHeight, 0));
        Invalidate();
    }
}

// Layout and drawing ---------------------------------------------------------------------

void CFormattedTextControl::ResolveAssets()
{
    // Assets are looked up lazily, and only while a slot is unresolved and has a name. A name with
    // no asset is looked up again on every call.
    CAssetMap& fonts = TheAssetManager().Fonts();
    for (int slot = 0; slot < CFormattedTextLayout::FontSlots; ++slot)
        if (!m_layout.fonts[size_t(slot)] && !fontNames[size_t(slot)].empty())
            m_layout.fonts[size_t(slot)] = fonts.FindObject<CTextState>(fontNames[size_t(slot)]);
    CAssetMap& icons = TheAssetManager().Icons();
    if (!m_layout.linkIcon && !linkIconName.empty())
        m_layout.linkIcon = icons.FindObject<CBitmap>(linkIconName);
    if (!m_layout.emptyLinkIcon && !emptyLinkIconName.empty())
        m_layout.emptyLinkIcon = icons.FindObject<CBitmap>(emptyLinkIconName);
    if (!m_footer && !footerName.empty())
        m_footer = icons.FindObject<CBitmap>(footerName);
}

void CFormattedTextControl::LayoutNow()
{
    if (!CheckTree())
        return;
    ResolveAssets();
    // In edit mode an unset remembered point forces a relayout, which recomputes it.
    if (m_editMode && (m_layout.rememberedX < 0 || m_layout.rememberedY < 0))
        m_relayout = true;
    if (!m_relayout)
        return;
    m_layout.width = rect.right - rect.left;
    m_layout.origin = POINT{rect.left, rect.top};
    // Like the items' places, their clip is the control's within its window: the window may
    // move before the next layout.
    m_laidOutHeight = m_layout.LayoutTree(rect, *m_value->GetRoot());
    m_contentHeight = m_laidOutHeight;
    m_relayout = false;
    // Marks a layout done since the flag was last cleared. Draw clears it first, so
    // KeepCursorVisible and the resize request act only on a layout made in that frame.
    m_freshLayout = true;
}

void CFormattedTextControl::OnBoundsChanged(int)
{
    // Only marks the layout as stale; the next LayoutNow redoes it.
    m_relayout = true;
}

SIZE CFormattedTextControl::GetPreferredSize(int availableWidth) const
{
    // CheckTree and ResolveAssets change state, hence the cast. The measuring layout is separate,
    // so m_layout's items and cursor are untouched. The width is passed through and only the
    // height is measured.
    auto* self = const_cast<CFormattedTextControl*>(this);
    if (!self->CheckTree())
        return SIZE{availableWidth, 0};
    self->ResolveAssets();
    CFormattedTextLayout measuring;
    measuring.fonts = m_layout.fonts;
    measuring.linkIcon = m_layout.linkIcon;
    measuring.emptyLinkIcon = m_layout.emptyLinkIcon;
    return SIZE{availableWidth, measuring.MeasureTree(availableWidth, *m_value->GetRoot())};
}

void CFormattedTextControl::KeepCursorVisible()
{
    // A drop that retargets a link sets this flag to skip one pass.
    if (m_skipScroll)
    {
        m_skipScroll = false;
        return;
    }
    if (!m_freshLayout || !m_layout.cursorRun || m_layout.rememberedY < 0 || !m_editMode)
        return;
    const int height = rect.bottom - rect.top;
    const int middle = m_layout.rememberedY + m_scrollOffset;
    // Keeps a 10-pixel margin. With height 100, a remembered y of 250 and offset -100, the cursor
    // sits at 150, so the offset becomes -160 and the cursor 90.
    if (middle > height)
        m_scrollOffset -= middle - height + 10;
    else if (middle < 0)
        m_scrollOffset += -middle + 10;
    // The offset never goes above 0, the top of the text.
    m_scrollOffset = std::min(m_scrollOffset, 0);
}

void CFormattedTextControl::Draw(CGraphics& graphics, const RECT* clip)
{
    // Frames are drawn even when there is no tree.
    DrawFrames(graphics, clip);
    if (!CheckTree())
        return;
    ResolveAssets();
    StepMiddleScroll();
    const POINT window = Window() ? Window()->Position() : POINT{0, 0};
    // The control's rect is relative to its window, so adding the window position gives screen
    // coordinates, which are then narrowed to the clip.
    RECT area{rect.left + window.x, rect.top + window.y, rect.right + window.x, rect.bottom + window.y};
    if (clip)
    {
        area.left = std::max(area.left, clip->left);
        area.top = std::max(area.top, clip->top);
        area.right = std::min(area.right, clip->right);
        area.bottom = std::min(area.bottom, clip->bottom);
    }
    // Cleared so that only a layout made during this Draw counts as fresh.
    m_freshLayout = false;
    const int previousHeight = m_laidOutHeight;
    LayoutNow();
    // A control sized by its content asks its window for a new layout when that changed.
    if (m_freshLayout && previousHeight != m_laidOutHeight && !placement.hasStaticBounds && Window())
        if (CControlWindow* outer = Window()->OutermostWindow())
            outer->RequestLayout();
    // The cursor is kept in sight before anything is drawn, so that this frame shows it: after
    // the drawing the scroll would wait for the next event to be seen.
    m_contentHeight = m_laidOutHeight;
    KeepCursorVisible();
    const int controlTop = rect.top + window.y;
    // The placeholder needs the italic font. It is centred across the clipped area and vertically
    // within the laid-out height.
    if (!m_editMode && IsEmpty() && !placeholder.empty() && Writable())
        if (CTextState* italic = m_layout.fonts[CFormattedTextLayout::ItalicFont])
        {
            SIZE size{0, 0};
            italic->MeasureText(placeholder.c_str(), int(placeholder.size()), &size);
            const int x = area.left + (area.right - area.left - size.cx) / 2;
            const int y = controlTop + (m_laidOutHeight - size.cy) / 2 - 1;
            italic->DrawTextClipped(graphics, x, y, &area, placeholder.c_str(), int(placeholder.size()));
        }
    m_layout.DrawItems(graphics, area, window, m_scrollOffset);
    if (m_editMode && m_layout.cursorRun && HasFocus())
    {
        const RECT& c = m_layout.cursorRect;
        // The cursor line is cut to the area vertically, and skipped when its x lies outside the
        // area.
        int top = std::max(c.top + window.y + rect.top + m_scrollOffset, area.top);
        int bottom = std::min(c.bottom + window.y + rect.top + m_scrollOffset, area.bottom);
        const int x = c.left + window.x + rect.left;
        CTextState* font = graphics.GetFont();
        if (top < bottom && x >= area.left && x < area.right)
            graphics.DrawLine(x, top, x, bottom,
                              CFormattedTextLayout::TextToLineColour(font ? font->GetColor() : 0xFF000000u),
                              1.0f, nullptr);
    }
    if (m_footer)
    {
        const int x = rect.left + window.x + (rect.right - rect.left - m_footer->GetWidth()) / 2;
        // The footer sits centred below the content and scrolls with it.
        graphics.DrawBitmap(m_footer, x, controlTop + m_laidOutHeight + m_scrollOffset, 0xFFFFFFFFu, &area);
    }
    // Widgets get the unclipped control rect in screen coordinates along with the caller's clip.
    DrawWidgets(
        graphics,
        RECT{rect.left + window.x, rect.top + window.y, rect.right + window.x, rect.bottom + window.y}, clip);
}

// Script ---------------------------------------------------------------------------------

void CFormattedTextControl::RegisterMethods(lua_State* L)
{
    // The base methods are registered first, then isEmpty and getDatabaseNode.
    CWindowControl::RegisterMethods(L);
    static const CScriptMethod methods[] = {
        ScriptMethod<&CFormattedTextControl::ScriptIsEmpty>("isEmpty"),
        ScriptMethod<&CFormattedTextControl::ScriptGetDatabaseNode>("getDatabaseNode"),
    };
    RegisterMethodList(L, methods);
}

int CFormattedTextControl::ScriptIsEmpty(lua_State* L)
{
    // A script method returns the count of values it pushed, here one.
    lua_pushboolean(L, IsEmpty());
    return 1;
}

int CFormattedTextControl::ScriptGetDatabaseNode(lua_State* L)
{
    CDataBaseScriptBinding::Instance().PushNode(L, m_node);
    return 1;
}
