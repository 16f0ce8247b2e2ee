// The server's world: active blocks, objects and players.
#pragma once

#include <string>
#include <vector>

class ServerEnvironment
{
public:
	// The player and auth database backends this build offers, as the help
	// lists them.
	static std::vector<std::string> getPlayerDatabaseBackends();
	static std::vector<std::string> getAuthDatabaseBackends();
};
