#include "server/world/serverenvironment.h"

#include "base/settings/settings.h"
#include "content/gameparams.h"
#include "storage/migrations.h"

std::vector<std::string> ServerEnvironment::getPlayerDatabaseBackends()
{
	return {"sqlite3", "dummy", "leveldb", "files"};
}

std::vector<std::string> ServerEnvironment::getAuthDatabaseBackends()
{
	return {"sqlite3", "dummy", "files", "leveldb"};
}

bool ServerEnvironment::migratePlayersDatabase(const GameParams &game_params,
		const Settings &cmd_args)
{
	return migrate_players_backend(game_params.world_path, cmd_args.get("migrate-players"));
}

bool ServerEnvironment::migrateAuthDatabase(const GameParams &game_params,
		const Settings &cmd_args)
{
	return migrate_auth_backend(game_params.world_path, cmd_args.get("migrate-auth"));
}
