// The main thread of a dedicated server: it only polls the server for
// fatal errors and its end, prints the profiler and withdraws the server
// from the server list on the way out.
#pragma once

#include <atomic>
#include <functional>

class Server;

// Runs until the server's shutdown is due or `kill` is set (by the signal
// thread); a ServerError of Server::step passes through. `sleep` replaces
// the 50 ms pause between polls (tests inject it).
void dedicated_server_loop(Server &server, std::atomic<int> &kill,
		const std::function<void()> &sleep = {});
