// The admin chat between the server and a terminal front end: the
// terminal pushes commands (chat lines, nick changes), the server pushes
// output (answers, time information). Both queues are bounded, so a
// terminal that floods or one that stops reading cannot make the other side
// grow without end.
#pragma once

#include <memory>
#include <string>

#include "base/system/types.h"
#include "base/threads/mutexed_queue.h"

enum ChatEventType : u8
{
	CET_CHAT = 0,
	CET_NICK_ADD = 1,
	CET_NICK_REMOVE = 2,
	CET_TIME_INFO = 3,
};

struct ChatEvent
{
	virtual ~ChatEvent() = default;
	const ChatEventType type;

protected:
	explicit ChatEvent(ChatEventType type) : type(type) {}
};

struct ChatEventTimeInfo : ChatEvent
{
	ChatEventTimeInfo(u64 game_time, u32 time) :
			ChatEvent(CET_TIME_INFO), game_time(game_time), time(time)
	{
	}
	u64 game_time;
	u32 time;
};

struct ChatEventNick : ChatEvent
{
	ChatEventNick(ChatEventType type, const std::string &nick) : ChatEvent(type), nick(nick) {}
	std::string nick;
};

struct ChatEventChat : ChatEventNick
{
	ChatEventChat(const std::string &nick, const std::wstring &message) :
			ChatEventNick(CET_CHAT, nick), message(message)
	{
	}
	std::wstring message;
};

class ChatInterface
{
public:
	// Events either side may hold unread before further ones are dropped.
	static constexpr size_t QUEUE_LIMIT = 1024;

	// False, and the event dropped, when the queue is full; the first drop
	// of a run is logged, the rest of that run silently.
	bool pushCommand(std::unique_ptr<ChatEvent> event);
	bool pushOutput(std::unique_ptr<ChatEvent> event);
	// Null when nothing is queued; never waits.
	std::unique_ptr<ChatEvent> popCommand() { return command_queue.pop_frontNoEx(0); }
	std::unique_ptr<ChatEvent> popOutput() { return outgoing_queue.pop_frontNoEx(0); }

	MutexedQueue<std::unique_ptr<ChatEvent>> command_queue; // terminal to server
	MutexedQueue<std::unique_ptr<ChatEvent>> outgoing_queue; // server to terminal

private:
	struct Bounded
	{
		std::mutex mutex;
		bool dropping = false;
	};
	bool push(MutexedQueue<std::unique_ptr<ChatEvent>> &queue, Bounded &state,
			const char *name, std::unique_ptr<ChatEvent> event);
	Bounded m_command_state, m_output_state;
};
