#include "server/core/server.h"

#include "base/settings/settings.h"
#include "content/gameparams.h"
#include "storage/migrations.h"

bool Server::migrateModStorageDatabase(const GameParams &game_params, const Settings &cmd_args)
{
	return migrate_mod_storage_backend(game_params.world_path,
			cmd_args.get("migrate-mod-storage"));
}
