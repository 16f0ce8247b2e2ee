#include "base/chat/chat_interface.h"

#include "base/system/log.h"

bool ChatInterface::pushCommand(std::unique_ptr<ChatEvent> event)
{
	return push(command_queue, m_command_state, "command", std::move(event));
}

bool ChatInterface::pushOutput(std::unique_ptr<ChatEvent> event)
{
	return push(outgoing_queue, m_output_state, "output", std::move(event));
}

bool ChatInterface::push(MutexedQueue<std::unique_ptr<ChatEvent>> &queue, Bounded &state,
		const char *name, std::unique_ptr<ChatEvent> event)
{
	// One pusher per queue at a time, so the size checked is the size
	// pushed onto; the reader only makes room meanwhile.
	std::lock_guard<std::mutex> lock(state.mutex);
	if (queue.size() >= QUEUE_LIMIT) {
		if (!state.dropping) {
			warningstream << "ChatInterface: " << name << " queue full (" << QUEUE_LIMIT
					<< " events), dropping events until it drains" << std::endl;
			state.dropping = true;
		}
		return false;
	}
	state.dropping = false;
	queue.push_back(std::move(event));
	return true;
}
