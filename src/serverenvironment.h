// The server's world: active blocks, objects and players.
#pragma once

#include <string>
#include <vector>

struct GameParams;
class Settings;
class ServerScripting;

class ServerEnvironment
{
public:
	// The server builds its environment with the map and the objects; so
	// far it carries the scripts that objects' actions ask.
	explicit ServerEnvironment(ServerScripting *script) : m_script(script) {}

	ServerScripting *getScriptIface() { return m_script; }

	// The player and auth database backends this build offers, as the help
	// lists them.
	static std::vector<std::string> getPlayerDatabaseBackends();
	static std::vector<std::string> getAuthDatabaseBackends();

	// The tools of --migrate-players and --migrate-auth: copy the world's
	// players or accounts to the backend the option names and point
	// world.zm at it. True on success; errors are logged.
	static bool migratePlayersDatabase(const GameParams &game_params, const Settings &cmd_args);
	static bool migrateAuthDatabase(const GameParams &game_params, const Settings &cmd_args);

private:
	ServerScripting *m_script;
};
