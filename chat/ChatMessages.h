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
// What all players' chat together may cost per second, shared out by address (CSharedRate over
// kChatAllPlayersWindowMs): a few addresses' worth, far above what a dozen people type and roll,
// and a small part of a slow reader's line (2 Mbit/s), so that however many addresses send at
// their rate no reader is let go for it. Under a flood that never stops the chat log grows by
// about this a second (56 MiB an hour), and never by more than twice it (112 MiB an hour) and
// two windows' worth at once. The host refuses a line of an address beyond its share while all
// players' chat is at the rate, but not as an offence: the address may be honest, and others
// filled the rate.
constexpr int64_t kChatAllPlayersBytesPerSecond = 16 << 10;
constexpr uint64_t kChatAllPlayersWindowMs = 16000;

void RegisterChatHandlers();
// Host: "'name' connected" and "'name' disconnected" in the chat.
INetSessionObserver& ChatSessionObserver();
// A notice on the local chat only (no sender, "systemfont").
void PostChatNotice(const char* text);
