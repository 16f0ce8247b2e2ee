// One chat line as the server sends it to clients.
#pragma once

#include <string>

#include "base/system/types.h"

enum ChatMessageType : u8
{
	CHATMESSAGE_TYPE_RAW = 0,
	CHATMESSAGE_TYPE_NORMAL = 1,
	CHATMESSAGE_TYPE_ANNOUNCE = 2,
	CHATMESSAGE_TYPE_SYSTEM = 3,
};

struct ChatMessage
{
	ChatMessage() = default;
	ChatMessage(ChatMessageType type, const std::wstring &message,
			const std::wstring &sender = L"", u64 timestamp = 0) :
		type(type), message(message), sender(sender), timestamp(timestamp)
	{}

	ChatMessageType type = CHATMESSAGE_TYPE_RAW;
	std::wstring message;
	std::wstring sender;
	// Seconds since the epoch.
	u64 timestamp = 0;
};
