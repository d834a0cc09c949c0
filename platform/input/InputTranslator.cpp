// SDL input events to Windows-shaped messages.
#include "platform/input/InputTranslator.h"

#include "platform/Clock.h"
#include "platform/TextEncoding.h"
#include "platform/input/InputState.h"

#include <SDL2/SDL_timer.h>

namespace qv
{
namespace
{
// One row of kScancodes. The extended flag tells apart keys whose set-1 codes are equal: keypad
// Enter and Return are both 0x1C.
struct ScancodeRow
{
    SDL_Scancode sdl;
    uint32_t vk;
    uint32_t scan;
    bool extended;
};

// The physical keys of a PC keyboard: SDL's code, the virtual key and the set-1 scan code.
const ScancodeRow kScancodes[] = {
    {SDL_SCANCODE_ESCAPE, kVkEscape, 0x01, false},
    {SDL_SCANCODE_1, '1', 0x02, false}, {SDL_SCANCODE_2, '2', 0x03, false}, {SDL_SCANCODE_3, '3', 0x04, false},
    {SDL_SCANCODE_4, '4', 0x05, false}, {SDL_SCANCODE_5, '5', 0x06, false}, {SDL_SCANCODE_6, '6', 0x07, false},
    {SDL_SCANCODE_7, '7', 0x08, false}, {SDL_SCANCODE_8, '8', 0x09, false}, {SDL_SCANCODE_9, '9', 0x0A, false},
    {SDL_SCANCODE_0, '0', 0x0B, false},
    {SDL_SCANCODE_MINUS, kVkOemMinus, 0x0C, false}, {SDL_SCANCODE_EQUALS, kVkOemPlus, 0x0D, false},
    {SDL_SCANCODE_BACKSPACE, kVkBack, 0x0E, false}, {SDL_SCANCODE_TAB, kVkTab, 0x0F, false},
    {SDL_SCANCODE_Q, 'Q', 0x10, false}, {SDL_SCANCODE_W, 'W', 0x11, false}, {SDL_SCANCODE_E, 'E', 0x12, false},
    {SDL_SCANCODE_R, 'R', 0x13, false}, {SDL_SCANCODE_T, 'T', 0x14, false}, {SDL_SCANCODE_Y, 'Y', 0x15, false},
    {SDL_SCANCODE_U, 'U', 0x16, false}, {SDL_SCANCODE_I, 'I', 0x17, false}, {SDL_SCANCODE_O, 'O', 0x18, false},
    {SDL_SCANCODE_P, 'P', 0x19, false},
    {SDL_SCANCODE_LEFTBRACKET, kVkOem4, 0x1A, false}, {SDL_SCANCODE_RIGHTBRACKET, kVkOem6, 0x1B, false},
    {SDL_SCANCODE_RETURN, kVkReturn, 0x1C, false}, {SDL_SCANCODE_LCTRL, kVkControl, 0x1D, false},
    {SDL_SCANCODE_A, 'A', 0x1E, false}, {SDL_SCANCODE_S, 'S', 0x1F, false}, {SDL_SCANCODE_D, 'D', 0x20, false},
    {SDL_SCANCODE_F, 'F', 0x21, false}, {SDL_SCANCODE_G, 'G', 0x22, false}, {SDL_SCANCODE_H, 'H', 0x23, false},
    {SDL_SCANCODE_J, 'J', 0x24, false}, {SDL_SCANCODE_K, 'K', 0x25, false}, {SDL_SCANCODE_L, 'L', 0x26, false},
    {SDL_SCANCODE_SEMICOLON, kVkOem1, 0x27, false}, {SDL_SCANCODE_APOSTROPHE, kVkOem7, 0x28, false},
    {SDL_SCANCODE_GRAVE, kVkOem3, 0x29, false}, {SDL_SCANCODE_LSHIFT, kVkShift, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, kVkOem5, 0x2B, false},
    {SDL_SCANCODE_Z, 'Z', 0x2C, false}, {SDL_SCANCODE_X, 'X', 0x2D, false}, {SDL_SCANCODE_C, 'C', 0x2E, false},
    {SDL_SCANCODE_V, 'V', 0x2F, false}, {SDL_SCANCODE_B, 'B', 0x30, false}, {SDL_SCANCODE_N, 'N', 0x31, false},
    {SDL_SCANCODE_M, 'M', 0x32, false},
    {SDL_SCANCODE_COMMA, kVkOemComma, 0x33, false}, {SDL_SCANCODE_PERIOD, kVkOemPeriod, 0x34, false},
    {SDL_SCANCODE_SLASH, kVkOem2, 0x35, false}, {SDL_SCANCODE_RSHIFT, kVkShift, 0x36, false},
    {SDL_SCANCODE_KP_MULTIPLY, kVkMultiply, 0x37, false}, {SDL_SCANCODE_LALT, kVkMenu, 0x38, false},
    {SDL_SCANCODE_SPACE, kVkSpace, 0x39, false}, {SDL_SCANCODE_CAPSLOCK, kVkCapital, 0x3A, false},
    {SDL_SCANCODE_F1, kVkF1 + 0, 0x3B, false}, {SDL_SCANCODE_F2, kVkF1 + 1, 0x3C, false},
    {SDL_SCANCODE_F3, kVkF1 + 2, 0x3D, false}, {SDL_SCANCODE_F4, kVkF1 + 3, 0x3E, false},
    {SDL_SCANCODE_F5, kVkF1 + 4, 0x3F, false}, {SDL_SCANCODE_F6, kVkF1 + 5, 0x40, false},
    {SDL_SCANCODE_F7, kVkF1 + 6, 0x41, false}, {SDL_SCANCODE_F8, kVkF1 + 7, 0x42, false},
    {SDL_SCANCODE_F9, kVkF1 + 8, 0x43, false}, {SDL_SCANCODE_F10, kVkF1 + 9, 0x44, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, kVkNumLock, 0x45, false}, {SDL_SCANCODE_SCROLLLOCK, kVkScroll, 0x46, false},
    {SDL_SCANCODE_KP_7, kVkNumpad0 + 7, 0x47, false}, {SDL_SCANCODE_KP_8, kVkNumpad0 + 8, 0x48, false},
    {SDL_SCANCODE_KP_9, kVkNumpad0 + 9, 0x49, false}, {SDL_SCANCODE_KP_MINUS, kVkSubtract, 0x4A, false},
    {SDL_SCANCODE_KP_4, kVkNumpad0 + 4, 0x4B, false}, {SDL_SCANCODE_KP_5, kVkNumpad0 + 5, 0x4C, false},
    {SDL_SCANCODE_KP_6, kVkNumpad0 + 6, 0x4D, false}, {SDL_SCANCODE_KP_PLUS, kVkAdd, 0x4E, false},
    {SDL_SCANCODE_KP_1, kVkNumpad0 + 1, 0x4F, false}, {SDL_SCANCODE_KP_2, kVkNumpad0 + 2, 0x50, false},
    {SDL_SCANCODE_KP_3, kVkNumpad0 + 3, 0x51, false}, {SDL_SCANCODE_KP_0, kVkNumpad0 + 0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, kVkDecimal, 0x53, false},
    {SDL_SCANCODE_F11, kVkF1 + 10, 0x57, false}, {SDL_SCANCODE_F12, kVkF12, 0x58, false},
    {SDL_SCANCODE_KP_ENTER, kVkReturn, 0x1C, true}, {SDL_SCANCODE_RCTRL, kVkControl, 0x1D, true},
    {SDL_SCANCODE_KP_DIVIDE, kVkDivide, 0x35, true}, {SDL_SCANCODE_PRINTSCREEN, kVkSnapshot, 0x37, true},
    {SDL_SCANCODE_RALT, kVkMenu, 0x38, true}, {SDL_SCANCODE_PAUSE, kVkPause, 0x45, true},
    {SDL_SCANCODE_HOME, kVkHome, 0x47, true}, {SDL_SCANCODE_UP, kVkUp, 0x48, true},
    {SDL_SCANCODE_PAGEUP, kVkPrior, 0x49, true}, {SDL_SCANCODE_LEFT, kVkLeft, 0x4B, true},
    {SDL_SCANCODE_RIGHT, kVkRight, 0x4D, true}, {SDL_SCANCODE_END, kVkEnd, 0x4F, true},
    {SDL_SCANCODE_DOWN, kVkDown, 0x50, true}, {SDL_SCANCODE_PAGEDOWN, kVkNext, 0x51, true},
    {SDL_SCANCODE_INSERT, kVkInsert, 0x52, true}, {SDL_SCANCODE_DELETE, kVkDelete, 0x53, true},
    {SDL_SCANCODE_LGUI, kVkLWin, 0x5B, true}, {SDL_SCANCODE_RGUI, kVkRWin, 0x5C, true},
    {SDL_SCANCODE_APPLICATION, kVkApps, 0x5D, true},
};

// Messages are appended in the order pushed, and the window procedure gets them in that order.
void Push(std::vector<WindowMessage>& out, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    out.push_back(WindowMessage{message, wParam, lParam});
}
} // namespace

// The table is searched in order and the first match wins. A scancode missing from the table
// returns KeyCodes{}, and TranslateKey drops any key whose virtual key is 0.
KeyCodes TranslateScancode(SDL_Scancode scancode)
{
    for (const ScancodeRow& row : kScancodes)
        if (row.sdl == scancode)
            return KeyCodes{row.vk, row.scan, row.extended};
    return KeyCodes{};
}

std::vector<uint8_t> TextToSingleBytes(const char* utf8)
{
    // A null pointer is read as empty text. Each byte of the Latin-1 result becomes one character
    // message.
    std::string bytes = Utf8ToLatin1(utf8 ? utf8 : "");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Backspace, Tab, Enter and Escape give their control codes whatever the modifiers. Ctrl with a
// letter gives 1 to 26, since SDL's letter keycodes are lowercase ASCII: Ctrl+C gives 'c' - 'a' +
// 1 = 3. 0 means no character is made.
uint8_t SynthesisedCharacter(SDL_Keycode key, uint16_t modifiers)
{
    switch (key)
    {
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_ESCAPE:
        return 27;
    default:
        break;
    }
    // With Alt held as well as Ctrl, a letter makes no control character.
    if ((modifiers & KMOD_CTRL) && !(modifiers & KMOD_ALT) && key >= SDLK_a && key <= SDLK_z)
        return static_cast<uint8_t>(key - SDLK_a + 1);
    return 0;
}

void CInputTranslator::Translate(const SDL_Event& event, std::vector<WindowMessage>& out)
{
    CInputState& state = InputState();
    // TimeOf is called for every event before the switch, including window-system events that make
    // no message, because it must see the queue in order. All messages from this event carry the
    // same time.
    state.SetMessageTime(m_times.TimeOf(event, NowMs(), SDL_GetTicks()));
    switch (event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(event.key, out);
        break;
    case SDL_TEXTINPUT:
    {
        // Alt is read from the tracked state, so text typed while Alt is down goes out as
        // kWmSysChar. The lParam comes from the last key-down.
        bool alt = state.IsDown(kVkMenu);
        for (uint8_t c : TextToSingleBytes(event.text.text))
            Push(out, alt ? kWmSysChar : kWmChar, c, static_cast<intptr_t>(m_textKeyBits));
        break;
    }
    case SDL_MOUSEMOTION:
        // The position is kept because wheel messages take their point from the last motion or
        // button event.
        m_lastX = event.motion.x;
        m_lastY = event.motion.y;
        Push(out, kWmMouseMove, state.MouseKeyFlags(), PackPoint(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        TranslateButton(event.button, out);
        break;
    case SDL_MOUSEWHEEL:
    {
        // A high-resolution wheel reports parts of a notch: they add up until a whole one.
        float turn = event.wheel.preciseY != 0 ? event.wheel.preciseY : float(event.wheel.y);
        // A flipped wheel is negated, so a positive turn always means the same direction.
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            turn = -turn;
        m_wheelRest += turn;
        // The cast truncates toward zero, so the rest keeps its sign. For example, 0.4 three times
        // gives 1.2, which is one notch with 0.2 left over. A rest of -1.5 gives -1 notch with
        // -0.5 left over.
        const int notches = static_cast<int>(m_wheelRest);
        if (notches == 0)
            break;
        m_wheelRest -= float(notches);
        // The notch count times 120 is narrowed to a signed 16-bit value for the high word. For
        // example, -1 notch gives -120, which is 0xFF88.
        uint32_t delta = static_cast<uint16_t>(static_cast<int16_t>(notches * 120));
        // The point is in client coordinates (the window procedure converts nothing).
        Push(out, kWmMouseWheel, state.MouseKeyFlags() | delta << 16, PackPoint(m_lastX, m_lastY));
        break;
    }
    default:
        break;
    }
}

void CInputTranslator::TranslateKey(const SDL_KeyboardEvent& key, std::vector<WindowMessage>& out)
{
    // A key missing from the table makes no message, and its down state is not recorded.
    KeyCodes codes = TranslateScancode(key.keysym.scancode);
    if (codes.virtualKey == 0)
        return;
    CInputState& state = InputState();
    bool down = key.type == SDL_KEYDOWN;
    // A key counts as already down if the tracked state says so or SDL marks the event as a
    // repeat. Either way, the key-down gets the previous-state bit.
    bool wasDown = state.IsDown(codes.virtualKey) || key.repeat;
    // Left and right Shift, Control and Alt each share one virtual key. Releasing either side
    // clears the bit even while the other side is still held.
    state.SetDown(codes.virtualKey, down);

    // Alt is read after SetDown. Alt's own key-down therefore already has the context bit, and its
    // key-up does not. The kVkMenu test still sends that key-up as kWmSysKeyUp.
    bool alt = state.IsDown(kVkMenu);
    // The repeat count is always 1, with the scan code above it. For example, Q gives 1 | 0x10 <<
    // kKeyScanCodeShift.
    uint32_t lParam = 1u | codes.scanCode << kKeyScanCodeShift;
    if (codes.extended)
        lParam |= kKeyExtendedBit;
    if (alt)
        lParam |= kKeyContextBit;
    if (down)
    {
        if (wasDown)
            lParam |= kKeyPreviousBit;
        // The lParam is saved so that characters from later SDL text events carry the bits of the
        // key that typed them.
        m_textKeyBits = lParam;
        Push(out, alt || codes.virtualKey == kVkMenu ? kWmSysKeyDown : kWmKeyDown, codes.virtualKey,
             static_cast<intptr_t>(lParam));
        // A synthesised character follows its key-down directly and carries the same lParam.
        if (uint8_t c = SynthesisedCharacter(key.keysym.sym, key.keysym.mod))
            Push(out, alt ? kWmSysChar : kWmChar, c, static_cast<intptr_t>(lParam));
    }
    else
    {
        // Every key-up sets both the previous-state bit and the transition bit.
        lParam |= kKeyPreviousBit | kKeyTransitionBit;
        Push(out, alt || codes.virtualKey == kVkMenu ? kWmSysKeyUp : kWmKeyUp, codes.virtualKey,
             static_cast<intptr_t>(lParam));
    }
}

void CInputTranslator::TranslateButton(const SDL_MouseButtonEvent& button, std::vector<WindowMessage>& out)
{
    bool down = button.type == SDL_MOUSEBUTTONDOWN;
    // Only the three handled buttons set vk and message. Any other button returns before either is
    // read.
    uint32_t vk;
    uint32_t message;
    switch (button.button)
    {
    case SDL_BUTTON_LEFT:
        vk = kVkLButton, message = down ? kWmLButtonDown : kWmLButtonUp;
        break;
    case SDL_BUTTON_RIGHT:
        vk = kVkRButton, message = down ? kWmRButtonDown : kWmRButtonUp;
        break;
    case SDL_BUTTON_MIDDLE:
        vk = kVkMButton, message = down ? kWmMButtonDown : kWmMButtonUp;
        break;
    default:
        return;
    }
    // The state is updated before MouseKeyFlags is read. A down message therefore includes its own
    // button's flag, and an up message leaves it out.
    InputState().SetDown(vk, down);
    // The click's position is also kept for later wheel messages.
    m_lastX = button.x;
    m_lastY = button.y;
    Push(out, message, InputState().MouseKeyFlags(), PackPoint(button.x, button.y));
}
} // namespace qv
