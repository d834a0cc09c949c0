// Turns SDL input events into the Windows-shaped messages the program routes, keeps the
// input state up to date, and synthesises the characters SDL does not send as text.
#pragma once

#include "platform/input/InputEventTimes.h"
#include "platform/input/WindowMessages.h"

#include <SDL2/SDL_events.h>
#include <vector>

namespace qv
{
struct KeyCodes
{
    uint32_t virtualKey = 0; // 0: a key the program has no code for
    uint32_t scanCode = 0;   // PC set-1 scan code, without the extended bit
    bool extended = false;
};

// The virtual key and scan code of a physical key (keypad keys as with Num Lock on).
KeyCodes TranslateScancode(SDL_Scancode scancode);

// UTF-8 text to single-byte characters: code points below 256 as they are, others dropped.
std::vector<uint8_t> TextToSingleBytes(const char* utf8);

// The character a key down produces that SDL reports as no text: Backspace 8, Tab 9,
// Enter 13, Escape 27, Control with A..Z gives 1..26; 0 for none.
uint8_t SynthesisedCharacter(SDL_Keycode key, uint16_t modifiers);

class CInputTranslator
{
public:
    // Appends the messages an event stands for (none for events that are not input), and sets
    // the input state's message time to the event's.
    void Translate(const SDL_Event& event, std::vector<WindowMessage>& out);

private:
    void TranslateKey(const SDL_KeyboardEvent& key, std::vector<WindowMessage>& out);
    void TranslateButton(const SDL_MouseButtonEvent& button, std::vector<WindowMessage>& out);
    int m_lastX = 0;
    int m_lastY = 0;
    // SDL sends the text of a key after its key-down, without the key: the characters carry
    // the key-down's bits so that the keypad's shortcut keys are known by their scan code.
    uint32_t m_textKeyBits = 1;
    // A high-resolution wheel's turn not yet worth a notch.
    float m_wheelRest = 0;
    CInputEventTimes m_times;
};
} // namespace qv
