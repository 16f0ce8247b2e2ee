// The game server. Only its offline tool is here so far; the server itself
// (construction, start, the server thread and its step) comes with the
// server core.
#pragma once

struct GameParams;
class Settings;

class Server
{
public:
	// The tool of --migrate-mod-storage: copies the world's mod storage to
	// the backend the option names and points world.zm at it. True on
	// success; errors are logged.
	static bool migrateModStorageDatabase(const GameParams &game_params,
			const Settings &cmd_args);
};
