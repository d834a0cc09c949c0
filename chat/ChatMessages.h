// The chat codes in the message table (CHATQ/CHATR, MESGQ) and the chat lines of logins.
#pragma once

class INetSessionObserver;

void RegisterChatHandlers();
// Host: "'name' connected" and "'name' disconnected" in the chat.
INetSessionObserver& ChatSessionObserver();
// A notice on the local chat only (no sender, "systemfont").
void PostChatNotice(const char* text);
