#include "app/map_database_tools.h"

#include <iostream>
#include <memory>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "content/gameparams.h"
#include "server/world/servermap.h"
#include "storage/database.h"
#include "storage/migrations.h"

namespace
{

// A commit and a progress line at most this often.
constexpr u64 PROGRESS_INTERVAL_S = 2;
constexpr int MIB_SHIFT = 20;

std::string positionText(const v3s16 &pos)
{
	return "(" + std::to_string(pos.X) + "," + std::to_string(pos.Y) + "," +
			std::to_string(pos.Z) + ")";
}

bool killRequested()
{
	return porting::signal_handler_killstatus()->load() != 0;
}

} // namespace

std::string percent_text(u64 part, u64 total)
{
	if (total == 0)
		return "0%";
	char buf[10];
	porting::zm_snprintf(buf, sizeof(buf), "%.2f%%", 100.0f * (float)part / (float)total);
	return buf;
}

bool copy_map_to_backend(const GameParams &game_params, const Settings &cmd_args)
{
	const std::string new_backend = cmd_args.get("migrate");
	const std::string &world_path = game_params.world_path;
	return migrate_world_backend(
			{world_path, "backend", new_backend,
					"Please specify the map 'backend' setting in world.zm (usually this "
					"will be sqlite3)."},
			[&](const std::string &old_backend) {
				// The map backends read nothing of the world's configuration.
				Settings conf;
				std::unique_ptr<MapDatabase> old_db =
						ServerMap::createDatabase(old_backend, world_path, conf);
				std::unique_ptr<MapDatabase> new_db =
						ServerMap::createDatabase(new_backend, world_path, conf);

				std::vector<v3s16> blocks;
				old_db->listAllLoadableBlocks(blocks);
				actionstream << "Will migrate " << blocks.size() << " blocks" << std::endl;

				new_db->beginSave();
				u64 count = 0;
				u64 data_size = 0;
				u64 last_progress = 0;
				std::string data;
				for (const v3s16 &pos : blocks) {
					// Stopped by the user: what was committed stays, world.zm
					// keeps naming the old backend.
					if (killRequested())
						return false;

					data.clear();
					old_db->loadBlock(pos, &data);
					if (!data.empty()) {
						new_db->saveBlock(pos, data);
						count++;
						data_size += data.size();
					} else {
						errorstream << "Failed to load block " << positionText(pos)
								<< ", skipping it." << std::endl;
					}

					if (porting::getTimeS() - last_progress >= PROGRESS_INTERVAL_S) {
						std::cerr << "\rMigrated " << count << " blocks, "
								<< percent_text(count, blocks.size()) << " completed...";
						std::cerr.flush();
						new_db->endSave();
						new_db->beginSave();
						last_progress = porting::getTimeS();
					}
				}
				std::cerr << std::endl;
				new_db->endSave();

				actionstream << "Successfully migrated " << count << " blocks ("
						<< (data_size >> MIB_SHIFT) << " MiB)" << std::endl;
				return true;
			});
}
