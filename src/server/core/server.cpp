#include "server/core/server.h"

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "content/gameparams.h"
#include "server/world/database_migration.h"
#include "storage/backends.h"
#include "storage/database.h"
#include "storage/migrations.h"

std::unique_ptr<ModStorageDatabase> Server::openModStorageDatabase(const std::string &backend,
		const std::string &world_path, const Settings &world_mt)
{
	if (backend != "sqlite3" && backend != "files" && backend != "dummy")
		throw BaseException("Database backend " + backend + " not supported.");
	return createModStorageDatabase(backend, world_path);
}

bool Server::migrateModStorageDatabase(const GameParams &game_params, const Settings &cmd_args)
{
	const std::string world = game_params.world_path;
	return migrate_world_database({world, "mod_storage_backend",
			cmd_args.get("migrate-mod-storage"), "mod entries",
			[&](const std::string &from, const std::string &to) {
				Settings world_mt;
				std::unique_ptr<ModStorageDatabase> src =
						openModStorageDatabase(from, world, world_mt);
				std::unique_ptr<ModStorageDatabase> dst =
						openModStorageDatabase(to, world, world_mt);
				return copy_mod_storage(*src, *dst);
			}});
}
