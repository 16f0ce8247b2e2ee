// The server's world: active blocks, objects and players.
#pragma once

#include <string>
#include <vector>

#include "base/system/types.h"

struct GameParams;
class ServerScripting;
class Settings;

class ServerEnvironment
{
public:
	// The server builds its environment with the map and the objects; so
	// far it carries the scripts that objects' actions and liquids ask.
	explicit ServerEnvironment(ServerScripting *script) : m_script(script) {}
	virtual ~ServerEnvironment() = default;

	ServerScripting *getScriptIface() { return m_script; }
	// Seconds of game time, stored as "game_time" in the environment
	// metadata; blocks are stamped with it.
	u32 getGameTime() const { return m_game_time; }

	// The player and auth database backends this build offers, as the help
	// lists them.
	static std::vector<std::string> getPlayerDatabaseBackends();
	static std::vector<std::string> getAuthDatabaseBackends();

	// The tools of --migrate-players and --migrate-auth: copy the world's
	// players or accounts to the backend the option names and point
	// world.zm at it. True on success; errors are logged.
	static bool migratePlayersDatabase(const GameParams &game_params, const Settings &cmd_args);
	static bool migrateAuthDatabase(const GameParams &game_params, const Settings &cmd_args);

protected:
	ServerScripting *m_script;
	u32 m_game_time = 0;
};
