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
// kChatAllPlayersWindowMs): a few addresses' worth, far above what a dozen people type and roll.
// Each address's share holds at least one person's pace of chat and dice (a line of a hundred
// characters and a roll every two seconds), so that a person is heard however many addresses
// send, for as long as all of them together stay within kChatAllPlayersMostBytesPerSecond: half a
// slow reader's line (2 Mbit/s), so that no reader is let go for it, and 256 addresses at a
// person's pace. Under a flood that never stops the chat log grows by at most about that a second
// (340 MiB an hour), and never by more than twice it and two windows' worth at once. The host
// refuses a line of an address beyond its share while all players' chat is at the rate, but not
// as an offence: the address may be honest, and others filled the rate. The sender is told.
constexpr int64_t kChatAllPlayersBytesPerSecond = 16 << 10;
constexpr int64_t kChatPersonBytesPerSecond = 384;
constexpr int64_t kChatAllPlayersMostBytesPerSecond = 96 << 10;
constexpr uint64_t kChatAllPlayersWindowMs = 16000;

void RegisterChatHandlers();
// Host: "'name' connected" and "'name' disconnected" in the chat.
INetSessionObserver& ChatSessionObserver();
// A notice on the local chat only (no sender, "systemfont").
void PostChatNotice(const char* text);
