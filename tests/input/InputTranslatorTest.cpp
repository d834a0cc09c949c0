// SDL events to the program's Windows-shaped messages, as tables.
#include "platform/input/InputState.h"
#include "platform/input/InputTranslator.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace qv;

namespace
{
// Sets both the event type and key.type, because the translator may read either one. The mod and
// repeat values default to a plain first press.
SDL_Event Key(bool down, SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = 0, bool repeat = false)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

struct Fixture : ::testing::Test
{
    // InputState is shared across tests. Resetting it on both sides keeps a key held in one test,
    // such as Ctrl, from changing messages in the next.
    void SetUp() override { InputState().Reset(); }
    void TearDown() override { InputState().Reset(); }
    // Collects only the messages that this one event appends.
    std::vector<WindowMessage> Run(const SDL_Event& e)
    {
        std::vector<WindowMessage> out;
        translator.Translate(e, out);
        return out;
    }
    // The translator keeps state between events: a partial wheel notch and the key that typed the
    // next text event.
    CInputTranslator translator;
};
using InputTranslation = Fixture;
} // namespace

TEST(KeyTable, VirtualKeysAndScanCodes)
{
    struct Case
    {
        SDL_Scancode sdl;
        uint32_t vk, scan;
        // The extended flag is what separates keys that share a scan code: Home and keypad 7 are
        // both 71, the two Ctrl keys are both 0x1D, and slash and keypad divide are both 0x35.
        bool extended;
    } cases[] = {
        {SDL_SCANCODE_A, 'A', 0x1E, false},          {SDL_SCANCODE_0, '0', 0x0B, false},
        {SDL_SCANCODE_F1, kVkF1, 0x3B, false},       {SDL_SCANCODE_F12, kVkF12, 0x58, false},
        {SDL_SCANCODE_KP_7, kVkNumpad0 + 7, 71, false}, {SDL_SCANCODE_KP_MINUS, kVkSubtract, 74, false},
        {SDL_SCANCODE_KP_PLUS, kVkAdd, 78, false},   {SDL_SCANCODE_KP_0, kVkNumpad0, 82, false},
        {SDL_SCANCODE_HOME, kVkHome, 71, true},      {SDL_SCANCODE_RCTRL, kVkControl, 0x1D, true},
        {SDL_SCANCODE_LCTRL, kVkControl, 0x1D, false}, {SDL_SCANCODE_PRINTSCREEN, kVkSnapshot, 0x37, true},
        {SDL_SCANCODE_KP_ENTER, kVkReturn, 0x1C, true}, {SDL_SCANCODE_ESCAPE, kVkEscape, 0x01, false},
        {SDL_SCANCODE_SLASH, kVkOem2, 0x35, false},  {SDL_SCANCODE_KP_DIVIDE, kVkDivide, 0x35, true},
    };
    for (const Case& c : cases)
    {
        KeyCodes codes = TranslateScancode(c.sdl);
        EXPECT_EQ(codes.virtualKey, c.vk) << SDL_GetScancodeName(c.sdl);
        EXPECT_EQ(codes.scanCode, c.scan) << SDL_GetScancodeName(c.sdl);
        EXPECT_EQ(codes.extended, c.extended) << SDL_GetScancodeName(c.sdl);
    }
    // An unknown scancode maps to virtual key 0.
    EXPECT_EQ(TranslateScancode(SDL_SCANCODE_UNKNOWN).virtualKey, 0u);
}

TEST(KeyTable, SynthesisedCharacters)
{
    struct Case
    {
        SDL_Keycode key;
        uint16_t mod;
        uint8_t expected;
    } cases[] = {
        {SDLK_BACKSPACE, 0, 8}, {SDLK_TAB, 0, 9},         {SDLK_RETURN, 0, 13}, {SDLK_KP_ENTER, 0, 13},
        {SDLK_ESCAPE, 0, 27},   {SDLK_a, KMOD_LCTRL, 1},  {SDLK_z, KMOD_RCTRL, 26},
        {SDLK_a, 0, 0},         {SDLK_a, KMOD_LCTRL | KMOD_LALT, 0}, {SDLK_1, KMOD_LCTRL, 0},
    };
    // Ctrl with a letter gives that letter's place in the alphabet, so a gives 1 and z gives 26.
    // Ctrl+Alt, Ctrl+1 and a plain letter give 0.
    for (const Case& c : cases)
        EXPECT_EQ(SynthesisedCharacter(c.key, c.mod), c.expected) << c.key;
}

TEST(KeyTable, TextBecomesSingleBytes)
{
    // The two-byte sequence C3 A9 becomes the single byte 0xE9; the plain letters around it pass
    // through as they are.
    EXPECT_EQ(TextToSingleBytes("a\xc3\xa9" "b"), (std::vector<uint8_t>{'a', 0xE9, 'b'}));
    EXPECT_EQ(TextToSingleBytes("\xe2\x82\xac!"), (std::vector<uint8_t>{'!'})); // the euro sign has no byte
    EXPECT_EQ(TextToSingleBytes("\x80x\xc3"), (std::vector<uint8_t>{'x'}));      // broken sequences dropped
}

TEST_F(InputTranslation, KeyDownRepeatAndUpCarryTheWindowsBits)
{
    auto down = Run(Key(true, SDL_SCANCODE_KP_5, SDLK_KP_5));
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].message, kWmKeyDown);
    EXPECT_EQ(down[0].wParam, kVkNumpad0 + 5);
    // The message lParam carries the scan code, 76 for keypad 5.
    EXPECT_EQ(KeyScanCode(down[0].lParam), 76u);
    // The repeat bit stays clear on the first press and is set only when SDL marks the event as a
    // repeat.
    EXPECT_FALSE(KeyIsRepeat(down[0].lParam));
    EXPECT_TRUE(InputState().IsDown(kVkNumpad0 + 5));

    auto held = Run(Key(true, SDL_SCANCODE_KP_5, SDLK_KP_5, 0, true));
    EXPECT_TRUE(KeyIsRepeat(held[0].lParam));

    auto up = Run(Key(false, SDL_SCANCODE_KP_5, SDLK_KP_5));
    EXPECT_EQ(up[0].message, kWmKeyUp);
    // A key-up sets both of the top two lParam bits, not just one.
    EXPECT_EQ(static_cast<uint32_t>(up[0].lParam) & 0xC0000000u, 0xC0000000u);
    EXPECT_FALSE(InputState().IsDown(kVkNumpad0 + 5));
}

TEST_F(InputTranslation, ControlLetterAndEnterGiveCharactersAltGivesSystemMessages)
{
    Run(Key(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL));
    // Ctrl is still held from the previous event. K is the 11th letter, so the key-down is
    // followed by a character 11 carrying the same lParam.
    auto ctrlK = Run(Key(true, SDL_SCANCODE_K, SDLK_k, KMOD_LCTRL));
    ASSERT_EQ(ctrlK.size(), 2u);
    EXPECT_EQ(ctrlK[1], (WindowMessage{kWmChar, 11, ctrlK[0].lParam}));
    // Releasing Ctrl here keeps it from turning Enter into a control character.
    Run(Key(false, SDL_SCANCODE_LCTRL, SDLK_LCTRL));

    auto enter = Run(Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN));
    ASSERT_EQ(enter.size(), 2u);
    EXPECT_EQ(enter[1].wParam, 13u);

    Run(Key(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT));
    // While Alt is held, the key-down becomes a system message, and its lParam has the context bit
    // set.
    auto altX = Run(Key(true, SDL_SCANCODE_X, SDLK_x, KMOD_LALT));
    EXPECT_EQ(altX[0].message, kWmSysKeyDown);
    EXPECT_TRUE(static_cast<uint32_t>(altX[0].lParam) & kKeyContextBit);
}

TEST_F(InputTranslation, MouseButtonsMotionAndWheel)
{
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_RIGHT;
    press.button.x = 100;
    press.button.y = 700;
    auto down = Run(press);
    ASSERT_EQ(down.size(), 1u);
    // The right button flag is already set in wParam on its own press, and the point is packed
    // into lParam.
    EXPECT_EQ(down[0], (WindowMessage{kWmRButtonDown, kMkRButton, PackPoint(100, 700)}));

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    auto w = Run(wheel);
    ASSERT_EQ(w.size(), 1u);
    // Each notch is 120 in the high word of wParam, so -2 notches give -240.
    EXPECT_EQ(static_cast<int16_t>(w[0].wParam >> 16), -240);
    // The wheel event sets no position, so the message carries the last pointer x, 100, from the
    // press.
    EXPECT_EQ(PointX(w[0].lParam), 100);
    // A high-resolution wheel: quarter notches add up to one notch, then start again.
    int notched = 0;
    for (int i = 0; i < 6; ++i)
    {
        SDL_Event fine{};
        fine.type = SDL_MOUSEWHEEL;
        fine.wheel.preciseY = 0.25f;
        for (const WindowMessage& message : Run(fine))
        {
            EXPECT_EQ(static_cast<int16_t>(message.wParam >> 16), 120);
            ++notched;
        }
        // The fourth quarter (i = 3) completes one notch of 120. The fifth and sixth leave only
        // 0.5, so the count stays at 1.
        EXPECT_EQ(notched, i >= 3 ? 1 : 0) << "after " << i + 1 << " quarters";
    }

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = -5;
    motion.motion.y = 20;
    auto m = Run(motion);
    EXPECT_EQ(PointX(m[0].lParam), -5);
    // The right button was never released, so motion still carries its flag; the negative x is
    // kept as -5.
    EXPECT_EQ(m[0].wParam, kMkRButton);
}

TEST_F(InputTranslation, TextCarriesTheKeyThatTypedIt)
{
    // SDL reports the text of a key as an event of its own after the key-down; the character
    // must still name its key, or the keypad's shortcut keys type their digits.
    struct Case
    {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        bool repeat;
        const char* text;
        uint32_t scan;
        bool extended;
    } cases[] = {
        {SDL_SCANCODE_KP_5, SDLK_KP_5, false, "5", 76, false},
        {SDL_SCANCODE_KP_1, SDLK_KP_1, true, "1", 79, false},
        {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, false, "+", 78, false},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, false, "/", 0x35, true},
        {SDL_SCANCODE_A, SDLK_a, false, "a", 0x1E, false},
        {SDL_SCANCODE_5, SDLK_5, false, "5", 0x06, false},
    };
    for (const Case& c : cases)
    {
        // The key-down comes first so that the text event that follows can name its key.
        Run(Key(true, c.scancode, c.sym, 0, c.repeat));
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        std::snprintf(text.text.text, sizeof text.text.text, "%s", c.text);
        auto typed = Run(text);
        // The release keeps the shared key state clean for the next case.
        Run(Key(false, c.scancode, c.sym));
        ASSERT_EQ(typed.size(), 1u) << c.text;
        EXPECT_EQ(typed[0].message, kWmChar);
        EXPECT_EQ(typed[0].wParam, static_cast<uint8_t>(c.text[0]));
        // The same text "5" must carry 76 from the keypad but 0x06 from the top row.
        EXPECT_EQ(KeyScanCode(typed[0].lParam), c.scan) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(KeyIsExtended(typed[0].lParam), c.extended) << SDL_GetScancodeName(c.scancode);
    }
}
