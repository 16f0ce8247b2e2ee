#include "storage/migrations.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "storage/backends.h"
#include "storage/database.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// The peer id of the objects that carry players through a migration; no
// client is behind it, but a player object needs one that is not 0.
constexpr u16 MIGRATION_PEER_ID = 15789;

// Runs one store-to-store copy of the frame, logging the count or the
// failure.
bool run_copy(const char *what, const std::function<u64()> &copy)
{
	try {
		const u64 count = copy();
		actionstream << "Successfully migrated " << count << " " << what << std::endl;
		return true;
	} catch (const BaseException &e) {
		errorstream << "Migration failed: " << e.what() << std::endl;
		return false;
	}
}

} // namespace

u64 copy_players(PlayerDatabase &from, PlayerDatabase &to)
{
	std::vector<std::string> names;
	from.listPlayers(names);
	for (const std::string &name : names) {
		RemotePlayer player(name, nullptr);
		PlayerSAO sao(nullptr, &player, MIGRATION_PEER_ID, false);
		player.setPlayerSAO(&sao);
		if (!from.loadPlayer(&player, &sao))
			throw BaseException("Player \"" + name + "\" is listed but cannot be loaded");
		// A store clears the flag only once the record is stored, and one
		// that fails to write may only log it.
		player.setDirty(true);
		to.savePlayer(&player);
		if (player.isDirty())
			throw BaseException("Player \"" + name + "\" was not saved");
	}
	return names.size();
}

u64 copy_accounts(AuthDatabase &from, AuthDatabase &to)
{
	std::vector<std::string> names;
	from.listNames(names);
	for (const std::string &name : names) {
		AuthEntry entry;
		if (!from.getAuth(name, entry))
			throw BaseException("Account \"" + name + "\" is listed but cannot be read");
		// Stores that number their accounts add new ones only through
		// createAuth and change existing ones only through saveAuth.
		if (!to.createAuth(entry) && !to.saveAuth(entry))
			throw BaseException("Account \"" + name + "\" could not be saved");
	}
	return names.size();
}

u64 copy_mod_storage(ModStorageDatabase &from, ModStorageDatabase &to)
{
	std::vector<std::string> mods;
	from.listMods(&mods);
	to.beginSave();
	for (const std::string &mod : mods) {
		std::unordered_map<std::string, std::string> entries;
		from.getModEntries(mod, &entries);
		for (const auto &entry : entries) {
			if (!to.setModEntry(mod, entry.first, entry.second))
				throw BaseException("Mod storage of \"" + mod + "\" could not be saved");
		}
	}
	to.endSave();
	return mods.size();
}

bool migrate_world_backend(const WorldBackendMigration &migration,
		const std::function<bool(const std::string &old_backend)> &copy)
{
	const std::string world_mt_path = migration.world_path + DIR_DELIM + "world.zm";
	Settings world_mt;
	if (!world_mt.readConfigFile(world_mt_path.c_str())) {
		errorstream << "Cannot read world.zm!" << std::endl;
		return false;
	}
	std::string old_backend;
	if (!world_mt.getNoEx(migration.key, old_backend)) {
		errorstream << migration.missing_key_text << std::endl;
		return false;
	}
	if (old_backend == migration.new_backend) {
		errorstream << "Cannot migrate: new backend is same as the old one" << std::endl;
		return false;
	}
	actionstream << "Migrating from \"" << old_backend << "\" to \"" << migration.new_backend
			<< "\"" << std::endl;

	if (!copy(old_backend))
		return false;

	world_mt.set(migration.key, migration.new_backend);
	if (world_mt.updateConfigFile(world_mt_path.c_str()))
		actionstream << "world.zm updated" << std::endl;
	else
		errorstream << "Failed to update world.zm!" << std::endl;
	return true;
}

namespace
{

// One kind of record through the frame: open both stores by name with
// `open` and run `copy` on them, logging the count or the failure.
template <typename Store>
bool migrate_kind(const std::string &world_path, const std::string &key,
		const std::string &new_backend, const char *what,
		std::unique_ptr<Store> (*open)(const std::string &, const std::string &),
		u64 (*copy)(Store &, Store &))
{
	return migrate_world_backend(
			{world_path, key, new_backend,
					"Please specify the '" + key + "' setting in world.zm"},
			[&](const std::string &old_backend) {
				return run_copy(what, [&] {
					std::unique_ptr<Store> from = open(old_backend, world_path);
					std::unique_ptr<Store> to = open(new_backend, world_path);
					return copy(*from, *to);
				});
			});
}

} // namespace

bool migrate_players_backend(const std::string &world_path, const std::string &new_backend)
{
	return migrate_kind<PlayerDatabase>(world_path, "player_backend", new_backend, "players",
			createPlayerDatabase, copy_players);
}

bool migrate_auth_backend(const std::string &world_path, const std::string &new_backend)
{
	return migrate_kind<AuthDatabase>(world_path, "auth_backend", new_backend, "accounts",
			createAuthDatabase, copy_accounts);
}

bool migrate_mod_storage_backend(const std::string &world_path, const std::string &new_backend)
{
	return migrate_kind<ModStorageDatabase>(world_path, "mod_storage_backend", new_backend,
			"mods", createModStorageDatabase, copy_mod_storage);
}
