#include "app/map_database_tools.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "content/gameparams.h"
#include "net/transport/address.h"
#include "net/transport/socket.h"
#include "server/core/server.h"
#include "server/world/servermap.h"
#include "storage/database.h"
#include "storage/migrations.h"
#include "world/block/mapblock.h"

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

// Shows how far the walk over the block list got and commits the batch,
// at most every PROGRESS_INTERVAL_S seconds; the first call after the start
// always does.
class ProgressCommits
{
public:
	ProgressCommits(MapDatabase &db, const char *verb, u64 total) :
			m_db(db), m_verb(verb), m_total(total)
	{
		m_db.beginSave();
	}

	void afterBlock(u64 written)
	{
		if (porting::getTimeS() - m_last < PROGRESS_INTERVAL_S)
			return;
		std::cerr << "\r" << m_verb << " " << written << " blocks, "
				<< percent_text(written, m_total) << " completed...";
		std::cerr.flush();
		m_db.endSave();
		m_db.beginSave();
		m_last = porting::getTimeS();
	}

	// A console's progress line ends here, also when none was written.
	void finish()
	{
		std::cerr << std::endl;
		m_db.endSave();
	}

private:
	MapDatabase &m_db;
	const char *m_verb;
	u64 m_total;
	u64 m_last = 0;
};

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
					"will be sqlite3).",
					""},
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

				// One read transaction over the whole walk: SQLite would
				// otherwise take and drop its file lock for every block, most
				// of the migration's time. Nothing is written to the source.
				old_db->beginSave();
				ProgressCommits progress(*new_db, "Migrated", blocks.size());
				u64 count = 0;
				u64 skipped = 0;
				u64 data_size = 0;
				std::string data;
				for (const v3s16 &pos : blocks) {
					// Stopped by the user: what was committed stays, world.zm
					// keeps naming the old backend.
					if (killRequested())
						return false;

					data.clear();
					old_db->loadBlock(pos, &data);
					if (data.empty()) {
						errorstream << "Failed to load block " << positionText(pos)
								<< ", skipping it." << std::endl;
						skipped++;
					} else if (!new_db->saveBlock(pos, data)) {
						// The store has logged why.
						errorstream << "Failed to save block " << positionText(pos)
								<< ", skipping it." << std::endl;
						skipped++;
					} else {
						count++;
						data_size += data.size();
					}
					progress.afterBlock(count);
				}
				progress.finish();
				old_db->endSave();

				// A world switched to a copy that lacks blocks would have them
				// generated anew, silently replacing what was built there.
				if (skipped > 0) {
					errorstream << "Migrated " << count << " of " << blocks.size()
							<< " blocks; " << skipped << " could not be copied, so the "
							<< "world stays on \"" << old_backend << "\"" << std::endl;
					return false;
				}
				actionstream << "Successfully migrated " << count << " blocks ("
						<< (data_size >> MIB_SHIFT) << " MiB)" << std::endl;
				return true;
			});
}

bool recompress_map_blocks(const GameParams &game_params)
{
	const std::string &world_path = game_params.world_path;
	const std::string world_mt_path = world_path + DIR_DELIM + "world.zm";
	Settings world_mt;
	if (!world_mt.readConfigFile(world_mt_path.c_str())) {
		errorstream << "Cannot read world.zm at " << world_mt_path << std::endl;
		return false;
	}
	const std::string backend = world_mt.get("backend");

	// The server only lends its node definitions to the blocks: it is never
	// started. Its socket listens on the loopback address alone, so the
	// offline tool opens nothing to the network.
	UDPSocket socket;
	socket.Bind(Address(127, 0, 0, 1, 0));
	Server server(world_path, game_params.subgame, false, std::move(socket), false);

	std::unique_ptr<MapDatabase> db = ServerMap::createDatabase(backend, world_path, world_mt);

	const int level = std::clamp<int>(g_settings->getS16("map_compression_level_disk"), -1, 9);

	std::vector<v3s16> blocks;
	db->listAllLoadableBlocks(blocks);
	actionstream << "Recompressing " << blocks.size() << " blocks with compression level "
			<< level << " (= map_compression_level_disk)" << std::endl;

	std::istringstream is(std::ios_base::binary);
	std::ostringstream os(std::ios_base::binary);
	ProgressCommits progress(*db, "Recompressed", blocks.size());
	u64 count = 0;
	u64 in_size = 0;
	u64 out_size = 0;
	std::string data;
	for (const v3s16 &pos : blocks) {
		// Each block is replaced whole, so a stop leaves every block in
		// either its old or its new form.
		if (killRequested())
			return false;

		data.clear();
		db->loadBlock(pos, &data);
		if (data.empty()) {
			errorstream << "Failed to load block " << positionText(pos) << std::endl;
			return false;
		}

		is.str(data);
		is.clear();
		{
			MapBlock block(pos, &server);
			char version;
			if (!is.get(version))
				throw SerializationError("Failed to read MapBlock version");
			block.deSerialize(is, (u8)version, true);

			os.str("");
			os.clear();
			os.put((char)SER_FMT_VER_HIGHEST_WRITE);
			block.serialize(os, SER_FMT_VER_HIGHEST_WRITE, true, level);
		}

		const std::string out = os.str();
		if (!db->saveBlock(pos, out)) {
			errorstream << "Failed to save block " << positionText(pos) << std::endl;
			return false;
		}
		count++;
		in_size += data.size();
		out_size += out.size();
		progress.afterBlock(count);
	}
	progress.finish();
	db.reset();

	actionstream << "Done!" << "\n  blocks recompressed: " << count
			<< "\n  input size:  " << (in_size >> MIB_SHIFT) << " MiB"
			<< "\n  output size: " << (out_size >> MIB_SHIFT) << " MiB ("
			<< percent_text(out_size, in_size) << ")" << std::endl;
	return true;
}
