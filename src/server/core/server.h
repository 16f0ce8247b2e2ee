// The game server. Only its world tools are here so far; the server itself
// (construction, start, the server thread and its step) comes with the
// server core.
#pragma once

#include <memory>
#include <string>

struct GameParams;
class ModStorageDatabase;
class Settings;

class Server
{
public:
	// The mod storage of a world by backend name: "sqlite3", "files" or
	// "dummy"; another name throws BaseException.
	static std::unique_ptr<ModStorageDatabase> openModStorageDatabase(
			const std::string &backend, const std::string &world_path,
			const Settings &world_mt);
	// The tool of --migrate-mod-storage: copies the world's mod storage to
	// the backend the option names and points world.zm at it. True on
	// success; errors are logged.
	static bool migrateModStorageDatabase(const GameParams &game_params,
			const Settings &cmd_args);
};
