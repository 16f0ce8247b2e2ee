#include "app/dedicated_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "app/map_database_tools.h"
#include "app/server_loop.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "content/gameparams.h"
#include "net/transport/address.h"
#include "net/transport/socket.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"

namespace
{

// Where the server listens: the any-address of the chosen family on the
// port, narrowed by `bind_address`. A name that does not resolve ends the
// run: falling back to every address would expose a server its owner meant
// for one interface only.
std::optional<Address> bind_address_for(u16 port)
{
	const std::string bind_str = g_settings->get("bind_address");
	Address bind_addr(0u, port);
	if (g_settings->getBool("ipv6_server"))
		bind_addr.setAddress((const IPv6AddressBytes *)nullptr);
	try {
		bind_addr.Resolve(bind_str.c_str());
	} catch (const ResolveError &e) {
		errorstream << "Resolving bind address \"" << bind_str << "\" failed: " << e.what()
				<< std::endl;
		return std::nullopt;
	}
	return bind_addr;
}

// Why the world cannot be written, naming the path; empty when it can. A
// server that starts on a read-only world fails at the first login or
// save with players already in, so this is asked before listening. Files
// are opened for writing and closed untouched; the folder gets a probe
// file that is removed at once.
std::string world_write_problem(const std::string &world)
{
	if (!fs::IsDir(world))
		return ""; // a new world: made, and checked, by the server
	auto problem = [](const std::string &path) {
		return path + ": " + std::strerror(errno);
	};
	const std::string probe = world + DIR_DELIM + ".write_check";
	const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
	if (fd < 0 && errno != EEXIST)
		return problem(world);
	if (fd >= 0) {
		::close(fd);
		::unlink(probe.c_str());
	}
	for (const fs::DirListNode &node : fs::GetDirListing(world)) {
		const std::string path = world + DIR_DELIM + node.name;
		if (node.dir) {
			// LevelDB keeps its files in a folder of its own.
			if (path.size() < 3 || path.compare(path.size() - 3, 3, ".db") != 0)
				continue;
			const std::string db_probe = path + DIR_DELIM + ".write_check";
			const int dfd = ::open(db_probe.c_str(),
					O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
			if (dfd < 0 && errno != EEXIST)
				return problem(path);
			if (dfd >= 0) {
				::close(dfd);
				::unlink(db_probe.c_str());
			}
			continue;
		}
		const int ffd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
		if (ffd < 0)
			return problem(path);
		::close(ffd);
	}
	return "";
}

} // namespace

bool run_dedicated_server(const GameParams &game_params, const Settings &cmd_args)
{
	verbosestream << strgettext("Using world path") << " [" << game_params.world_path
			<< "]" << std::endl;
	verbosestream << strgettext("Using gameid") << " [" << game_params.subgame.id << "]"
			<< std::endl;

	// Database tools run in place of a game server.
	if (cmd_args.exists("migrate"))
		return copy_map_to_backend(game_params, cmd_args);
	if (cmd_args.exists("migrate-players"))
		return ServerEnvironment::migratePlayersDatabase(game_params, cmd_args);
	if (cmd_args.exists("migrate-auth"))
		return ServerEnvironment::migrateAuthDatabase(game_params, cmd_args);
	if (cmd_args.exists("migrate-mod-storage"))
		return Server::migrateModStorageDatabase(game_params, cmd_args);
	if (cmd_args.getFlag("recompress"))
		return recompress_map_blocks(game_params);

	const std::optional<Address> resolved = bind_address_for(game_params.udp_port);
	if (!resolved)
		return false;
	const Address &bind_addr = *resolved;
	if (bind_addr.isIPv6() && !g_settings->getBool("enable_ipv6")) {
		errorstream << "Unable to listen on " << bind_addr.serializeString()
				<< " because IPv6 is disabled" << std::endl;
		return false;
	}

	if (cmd_args.getFlag("terminal")) {
		errorstream << "Cmd arg --terminal passed, but compiled without ncurses. "
				"Ignoring." << std::endl;
	}

	const std::string unwritable = world_write_problem(game_params.world_path);
	if (!unwritable.empty()) {
		errorstream << "The world cannot be written, refusing to start: " << unwritable
				<< std::endl;
		return false;
	}

	UDPSocket socket;
	try {
		socket.Bind(bind_addr);
		infostream << "Listening on " << bind_addr << std::endl;
	} catch (const SocketException &e) {
		errorstream << "SocketException: " << e.what() << std::endl;
		return false;
	}

	// Mod errors raised while the server shuts down (its on_shutdown
	// callbacks, objects leaving the world) cannot leave its destructor;
	// it collects them here instead, and they fail the run all the same.
	std::string shutdown_errors;
	try {
		{
			// Destroyed before the check below, whether the loop ended or
			// threw: the destructor saves the world.
			Server server(game_params.world_path, game_params.subgame, false,
					std::move(socket), true);
			server.setShutdownErrorOut(&shutdown_errors);
			server.start();
			dedicated_server_loop(server, *porting::signal_handler_killstatus());
		}
		// Each was logged when it happened; the run fails without
		// repeating them.
		if (!shutdown_errors.empty())
			return false;
	} catch (const ServerError &e) {
		errorstream << "ServerError: " << e.what() << std::endl;
		return false;
	} catch (const ModError &e) {
		errorstream << "ModError: " << e.what() << std::endl;
		return false;
	}
	return true;
}
