#include "app/server_loop.h"

#include <chrono>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/profiler.h"
#include "content/mods.h"
#include "server/clients/serverlist.h"
#include "server/core/server.h"

namespace
{

void print_profiler()
{
	infostream << "Profiler:" << std::endl;
	g_profiler->print(infostream, 1, 1);
	g_profiler->clear();
}

} // namespace

void dedicated_server_loop(Server &server, std::atomic<int> &kill,
		const std::function<void()> &sleep)
{
	verbosestream << "dedicated_server_loop()" << std::endl;

	const float profiler_interval = g_settings->getFloat("profiler_print_interval");
	const float steplen = g_settings->getFloat("dedicated_server_step");
	server.setStepSettings(Server::StepSettings{steplen, false});

	// Counts nominal loop time, not measured time: 0.05 per pass.
	float profiler_counter = 0.0f;
	for (;;) {
		if (sleep)
			sleep();
		else
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		server.step();
		if (server.isShutdownRequested() || kill.load() != 0)
			break;
		if (profiler_interval > 0.0f) {
			profiler_counter += 0.05f;
			if (profiler_counter >= profiler_interval) {
				profiler_counter -= profiler_interval;
				print_profiler();
			}
		}
	}

	infostream << "Dedicated server quitting" << std::endl;
	if (g_settings->getBool("server_announce")) {
		ServerList::sendAnnounce(ServerList::AA_DELETE, server.getBindAddr().getPort(), {},
				0.0, 0, 0.0f, "", "", {}, false);
	}
	if (profiler_interval > 0.0f)
		print_profiler();
}
