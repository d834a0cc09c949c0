// The chat codes in the message table (CHATQ/CHATR, MESGQ) and the chat lines of logins.
#pragma once

#include <cstdint>

class INetSessionObserver;

// What the players of one address may say per second, and at once: far more than people type
// or a ruleset's script posts (a line of 4096 characters every half a second for a minute),
// far less than a flood that the host would relay to every user and write to the chat log.
// A line costs its payload and kChatLineBytes (its entry, its relay and its line in the log);
// the host refuses a line beyond the rate as an offence.
constexpr int64_t kChatBytesPerSecond = 8 << 10;
constexpr int64_t kChatBurstBytes = 128 << 10;
constexpr int64_t kChatLineBytes = 256;

void RegisterChatHandlers();
// Host: "'name' connected" and "'name' disconnected" in the chat.
INetSessionObserver& ChatSessionObserver();
// A notice on the local chat only (no sender, "systemfont").
void PostChatNotice(const char* text);
