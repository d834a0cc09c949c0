// The hot key bar: twelve keys along the bottom of the desktop, one per function key, each
// holding a drag payload in eight banks chosen by Shift, Control and Alt. A drop fills a
// slot, F1-F12 or a click runs it, the radial menu clears it or edits its label, and every
// change is kept in the user's hot key file.
#pragma once

#include "desktop/HotKeyFile.h"
#include "desktop/KeyboardFocusTarget.h"
#include "desktop/MouseTarget.h"
#include "desktop/RadialMenu.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class CBitmap;
class CBitmapFrame;
class CDataNode;
class CTextState;

// What the bar asks of the chat, the dice, the windows and the identities.
struct HotKeyBarServices
{
    // The id and the name of the active identity; empty when there is none (a name also when
    // the identity has none yet).
    std::function<std::string()> activeIdentity;
    std::function<std::string()> activeIdentityName;
    // The script event onHotkeyActivated: true when a handler took the payload.
    std::function<bool(CDragDropToken& payload)> scriptTakes;
    // Brings the window forward or opens it; false when its record no longer exists.
    std::function<bool(const std::string& windowClass, const std::string& recordPath)> openShortcut;
    std::function<void(const std::string& line)> runSlashCommand;
    std::function<void(const std::string& text)> say;
    std::function<void(const std::string& description, float number)> rollNumber;
    // The payload's dice put into the hand at a desktop point and thrown into the chat; the
    // throw carries the payload (its description, number and flags) to the results.
    std::function<void(std::unique_ptr<CDragDropToken> payload, int x, int y)> throwDice;
    std::function<const CBitmap*(const std::string& dieShape)> diePicture;
};

class CHotKeyBar : public IMouseTarget, public IKeyboardFocusTarget
{
public:
    static constexpr int kKeys = HotKeyLayout::kKeys;
    static constexpr int kBanks = HotKeyLayout::kBanks;
    static constexpr int kSlots = HotKeyLayout::kSlots;
    static constexpr size_t kMaxName = 255;
    static constexpr int kMenuClear = 1;
    static constexpr int kMenuEditLabel = 2;

    CHotKeyBar();
    ~CHotKeyBar() override;

    void SetServices(HotKeyBarServices services) { m_services = std::move(services); }

    // Reads the ruleset's `hotkeybar` element (nothing in local mode).
    void ReadDefinition(CDataNode& element);
    // Empties every slot, then reads the user's file; -1 (nothing read) without a file name.
    int Load();
    // -1 (nothing written) without a file name, else 0.
    int Save();
    // The active identity was renamed: the keys kept under its new name are read; without such
    // a file the keys go on under the new name (and are written there).
    void FollowRename();
    // The user's hot key file below the data folder: the host's, or the one named after the
    // active identity (after its id when the name is empty or no file name); nothing for a
    // player without one or with an id that would leave its folder.
    std::optional<std::string> FileName() const;
    // Ends label editing, deletes every payload and forgets the definition.
    void ClearAll();
    void Draw(CGraphics& graphics);
    // Runs a key (0-11) of the current bank.
    void Activate(int key);
    void ClearSlot(int bank, int key);
    void EndLabelEdit();

    // The bank of the modifier keys held now: Shift 1, Control 2, Alt 4.
    static int CurrentBank();
    // The key under a desktop x for a client width, or -1.
    static int KeyAt(int x, int clientWidth);
    // The bar's rectangle for the client area now.
    RECT BarRect() const;

    CDragDropToken* GetSlot(int bank, int key) const;
    // Takes a payload into a slot (replacing what it held), without saving.
    void PutSlot(int bank, int key, std::unique_ptr<CDragDropToken> payload);
    int EditingSlot() const { return m_editing; }

    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override;
    void OnMenuCommand(int command) override;
    void OnHover(bool entering) override;
    void OnHoverMove(intptr_t point) override;
    int OnKeyMessage(uint32_t message, uint32_t key, uint32_t scanCode) override;

private:
    struct Look
    {
        std::string frameName, titleFrameName, titleFontName, labelFontName;
        const CBitmapFrame* frame = nullptr;
        const CBitmapFrame* titleFrame = nullptr;
        CTextState* titleFont = nullptr;
        CTextState* labelFont = nullptr;
        bool resolved = false;
        RECT titleFrameOffset{};
        int offset = 0, height = 0;
        RECT iconMargins{};
        POINT titleMargin{}, labelMargin{};
    };

    int ShownBank() const;
    void Repaint();
    void ResolveLook();
    RECT KeyRect(int key) const;
    void DrawCaption(CGraphics& graphics, const RECT& key, int number, const std::string& prefix);
    void DrawPayload(CGraphics& graphics, const RECT& key, CDragDropToken& payload);
    void DrawEditedLabel(CGraphics& graphics, const RECT& key, const std::string& text);
    void DrawLabel(CGraphics& graphics, const RECT& key, const std::string& text);
    RECT LabelRect(const RECT& key) const;

    HotKeySlots m_slots;
    // The file the keys were read for.
    std::optional<std::string> m_loadedFor;
    Look m_look;
    bool m_dragStarted = false;
    int m_menuX = 0;
    int m_editing = -1;
    size_t m_caret = 0;
    HotKeyBarServices m_services;
};

// The program's one hot key bar.
CHotKeyBar& HotKeyBar();
