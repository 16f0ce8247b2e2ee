// For tests that ask a test mod of the program's server over chat: the
// mod answers with a log line, which the ask waits for.
#pragma once

#include <cstring>
#include <string>

#include "tests/app/server_process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/wait.h"

namespace vxtest
{

class ChatAnswers
{
public:
	explicit ChatAnswers(std::string log_path) : m_log_path(std::move(log_path)) {}

	// Sends the chat message and waits for the first log line with the
	// prefix after the answers taken before; the rest of that line, or
	// empty when none came in time. The wait is long: an answer that came
	// after the ask gave up would be taken as the answer to the next ask.
	std::string ask(ScriptedClient &client, const std::string &what, const char *prefix)
	{
		constexpr u16 TOSERVER_CHAT_MESSAGE = 0x32;
		client.send(TOSERVER_CHAT_MESSAGE, utf16be(std::u16string(what.begin(), what.end())));
		for (Deadline deadline; deadline.pending();) {
			client.receiveFor(50);
			const std::string text = file_text(m_log_path);
			const size_t at = text.find(prefix, m_seen);
			if (at == std::string::npos)
				continue;
			const size_t end = text.find('\n', at);
			if (end == std::string::npos)
				continue;
			m_seen = end;
			return text.substr(at + strlen(prefix), end - at - strlen(prefix));
		}
		return "";
	}

private:
	std::string m_log_path;
	size_t m_seen = 0;
};

} // namespace vxtest
