#include "storage/migrations.h"

#include <memory>
#include <set>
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
		// A migration leaves the old store as it was, so migrating back
		// finds the accounts there: they are brought up to date under the
		// ids they have (stores that number their accounts change them
		// only through saveAuth), and new ones are added.
		AuthEntry held;
		bool saved;
		if (to.getAuth(name, held)) {
			entry.id = held.id;
			saved = to.saveAuth(entry);
		} else {
			saved = to.createAuth(entry);
		}
		if (!saved)
			throw BaseException("Account \"" + name + "\" could not be saved");
	}
	// An account removed since that store was left must not come back
	// with its old password: the store ends holding what the world held.
	const std::set<std::string> wanted(names.begin(), names.end());
	std::vector<std::string> held_names;
	to.listNames(held_names);
	for (const std::string &name : held_names) {
		if (wanted.count(name) != 0)
			continue;
		if (!to.deleteAuth(name))
			throw BaseException("Account \"" + name + "\" could not be removed");
		actionstream << "Removed account \"" << name << "\", which the world no longer has"
			     << std::endl;
	}
	return names.size();
}

u64 copy_mod_storage(ModStorageDatabase &from, ModStorageDatabase &to)
{
	std::vector<std::string> mods;
	from.listMods(&mods);
	u64 count = 0;
	to.beginSave();
	for (const std::string &mod : mods) {
		std::unordered_map<std::string, std::string> entries;
		from.getModEntries(mod, &entries);
		for (const auto &entry : entries) {
			if (!to.setModEntry(mod, entry.first, entry.second))
				throw BaseException("Mod storage of \"" + mod + "\" could not be saved");
			++count;
		}
	}
	to.endSave();
	return count;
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
	std::string old_backend = migration.default_backend;
	if (!world_mt.getNoEx(migration.key, old_backend) && old_backend.empty()) {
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
	// The copy is complete, but the world does not use it: reporting
	// success would let the user delete the store the world still reads.
	if (!world_mt.updateConfigFile(world_mt_path.c_str())) {
		errorstream << "Failed to update world.zm!" << std::endl;
		return false;
	}
	actionstream << "world.zm updated" << std::endl;
	return true;
}
