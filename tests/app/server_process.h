// For tests that run the program as a dedicated server on 127.0.0.1: a
// free port to give it and a bounded wait for a line of its log file.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "base/system/filesys.h"
#include "net/transport/address.h"
#include "net/transport/socket.h"

namespace vxtest
{

inline std::string file_text(const std::string &path)
{
	std::string text;
	fs::ReadFile(path, text);
	return text;
}

// A port nobody uses right now on the loopback address.
inline u16 free_port()
{
	sockets_init();
	UDPSocket probe;
	probe.Bind(Address(127, 0, 0, 1, 0));
	return probe.GetLocalAddress().getPort();
}

// Waits until the log file holds the text; false after the time.
inline bool wait_for_log(const std::string &path, const std::string &text, double timeout_s)
{
	const auto end = std::chrono::steady_clock::now() +
			std::chrono::milliseconds((int)(timeout_s * 1000));
	while (std::chrono::steady_clock::now() < end) {
		if (file_text(path).find(text) != std::string::npos)
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return false;
}

} // namespace vxtest
