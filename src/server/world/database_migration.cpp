#include "server/world/database_migration.h"

#include <exception>

#include "base/system/log.h"
#include "storage/migrations.h"

bool migrate_world_database(const DatabaseMigration &migration)
{
	return migrate_world_backend(
			{migration.world_path, migration.key, migration.new_backend, "", "files"},
			[&](const std::string &old_backend) {
				// Any failure of either store, also one that is not ours.
				try {
					const u64 count = migration.copy(old_backend, migration.new_backend);
					actionstream << "Successfully migrated " << count << " " << migration.what
							<< std::endl;
					return true;
				} catch (const std::exception &e) {
					errorstream << "An error occurred during migration: " << e.what()
							<< std::endl;
					return false;
				}
			});
}
