#include "storage/database_sqlite3.h"

#include <algorithm>
#include <sqlite3.h>
#include <sstream>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "world/items/inventory.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// A list row asking for more slots than this is damaged, not a list to
// allocate.
constexpr s64 MAX_LIST_SIZE = INVENTORY_LIST_MAX_SIZE;

// HP and breath are u16; rows written by other tools may hold anything.
u16 clampU16(s64 v)
{
	return (u16)std::clamp<s64>(v, 0, 65535);
}

std::string listContext(const std::string &player, const std::string &list)
{
	return "Player \"" + player + "\": inventory list \"" + list + "\"";
}

} // namespace

PlayerDatabaseSQLite3::PlayerDatabaseSQLite3(const std::string &savedir) :
	Database_SQLite3(savedir, "players")
{
}

void PlayerDatabaseSQLite3::createDatabase()
{
	exec("CREATE TABLE IF NOT EXISTS `player` ("
			"`name` TEXT NOT NULL,"
			"`pitch` NUMERIC NOT NULL,"
			"`yaw` NUMERIC NOT NULL,"
			"`posX` NUMERIC NOT NULL,"
			"`posY` NUMERIC NOT NULL,"
			"`posZ` NUMERIC NOT NULL,"
			"`hp` INT NOT NULL,"
			"`breath` INT NOT NULL,"
			"`creation_date` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
			"`modification_date` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
			"PRIMARY KEY (`name`));",
			"Failed to create player table");
	exec("CREATE TABLE IF NOT EXISTS `player_metadata` ("
			"    `player` TEXT NOT NULL,"
			"    `metadata` TEXT NOT NULL,"
			"    `value` TEXT NOT NULL,"
			"    PRIMARY KEY(`player`, `metadata`),"
			"    FOREIGN KEY (`player`) REFERENCES player (`name`) ON DELETE CASCADE );",
			"Failed to create player metadata table");
	exec("CREATE TABLE IF NOT EXISTS `player_inventories` ("
			"   `player` TEXT NOT NULL,"
			"\t`inv_id` INT NOT NULL,"
			"\t`inv_width` INT NOT NULL,"
			"\t`inv_name` TEXT NOT NULL DEFAULT '',"
			"\t`inv_size` INT NOT NULL,"
			"\tPRIMARY KEY(player, inv_id),"
			"   FOREIGN KEY (`player`) REFERENCES player (`name`) ON DELETE CASCADE );",
			"Failed to create player inventory table");
	exec("CREATE TABLE `player_inventory_items` ("
			"   `player` TEXT NOT NULL,"
			"\t`inv_id` INT NOT NULL,"
			"\t`slot_id` INT NOT NULL,"
			"\t`item` TEXT NOT NULL DEFAULT '',"
			"\tPRIMARY KEY(player, inv_id, slot_id),"
			"   FOREIGN KEY (`player`) REFERENCES player (`name`) ON DELETE CASCADE );",
			"Failed to create player inventory items table");
}

void PlayerDatabaseSQLite3::initStatements()
{
	prepareStatement(&m_stmt_player_load, "SELECT `pitch`, `yaw`, `posX`, `posY`, `posZ`, `hp`, "
			"`breath`FROM `player` WHERE `name` = ?");
	prepareStatement(&m_stmt_player_add, "INSERT INTO `player` (`name`, `pitch`, `yaw`, `posX`, "
			"`posY`, `posZ`, `hp`, `breath`) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
	prepareStatement(&m_stmt_player_update, "UPDATE `player` SET `pitch` = ?, `yaw` = ?, "
			"`posX` = ?, `posY` = ?, `posZ` = ?, `hp` = ?, `breath` = ?, "
			"`modification_date` = CURRENT_TIMESTAMP WHERE `name` = ?");
	prepareStatement(&m_stmt_player_remove, "DELETE FROM `player` WHERE `name` = ?");
	prepareStatement(&m_stmt_player_list, "SELECT `name` FROM `player`");
	prepareStatement(&m_stmt_player_add_inventory, "INSERT INTO `player_inventories` "
			"(`player`, `inv_id`, `inv_width`, `inv_name`, `inv_size`) VALUES (?, ?, ?, ?, ?)");
	prepareStatement(&m_stmt_player_add_inventory_items, "INSERT INTO `player_inventory_items` "
			"(`player`, `inv_id`, `slot_id`, `item`) VALUES (?, ?, ?, ?)");
	prepareStatement(&m_stmt_player_remove_inventory,
			"DELETE FROM `player_inventories` WHERE `player` = ?");
	prepareStatement(&m_stmt_player_remove_inventory_items,
			"DELETE FROM `player_inventory_items` WHERE `player` = ?");
	prepareStatement(&m_stmt_player_load_inventory, "SELECT `inv_id`, `inv_width`, `inv_name`, "
			"`inv_size` FROM `player_inventories` WHERE `player` = ? ORDER BY inv_id");
	prepareStatement(&m_stmt_player_load_inventory_items, "SELECT `slot_id`, `item` FROM "
			"`player_inventory_items` WHERE `player` = ? AND `inv_id` = ?");
	prepareStatement(&m_stmt_player_metadata_load,
			"SELECT `metadata`, `value` FROM `player_metadata` WHERE `player` = ?");
	prepareStatement(&m_stmt_player_metadata_add,
			"INSERT INTO `player_metadata` (`player`, `metadata`, `value`) VALUES (?, ?, ?)");
	prepareStatement(&m_stmt_player_metadata_remove,
			"DELETE FROM `player_metadata` WHERE `player` = ?");
}

bool PlayerDatabaseSQLite3::playerDataExists(const std::string &name)
{
	verifyDatabase();
	StatementUse use(m_stmt_player_load);
	bindText(m_stmt_player_load, 1, name);
	return stepRow(m_stmt_player_load, "");
}

void PlayerDatabaseSQLite3::savePlayer(RemotePlayer *player)
{
	verifyDatabase();
	Transaction transaction(*this);
	writePlayer(player);
	transaction.commit();
	player->onSuccessfulSave();
}

void PlayerDatabaseSQLite3::savePlayers(const std::vector<RemotePlayer *> &players)
{
	if (players.empty())
		return;
	verifyDatabase();
	Transaction transaction(*this);
	for (RemotePlayer *player : players)
		writePlayer(player);
	transaction.commit();
	for (RemotePlayer *player : players)
		player->onSuccessfulSave();
}

void PlayerDatabaseSQLite3::writePlayer(RemotePlayer *player)
{
	PlayerSAO *sao = player->getPlayerSAO();
	sanity_check(sao);

	const std::string &name = player->getName();
	const v3f pos = sao->getBasePosition();
	const double pitch = sao->getLookPitch();
	const double yaw = sao->getRotation().Y;
	const s64 hp = sao->getHP();
	const s64 breath = sao->getBreath();

	const bool exists = playerDataExists(name);
	if (exists) {
		StatementUse use(m_stmt_player_update);
		bindDouble(m_stmt_player_update, 1, pitch);
		bindDouble(m_stmt_player_update, 2, yaw);
		bindDouble(m_stmt_player_update, 3, pos.X);
		bindDouble(m_stmt_player_update, 4, pos.Y);
		bindDouble(m_stmt_player_update, 5, pos.Z);
		bindInt64(m_stmt_player_update, 6, hp);
		bindInt64(m_stmt_player_update, 7, breath);
		bindText(m_stmt_player_update, 8, name);
		stepDone(m_stmt_player_update, "");
	} else {
		StatementUse use(m_stmt_player_add);
		bindText(m_stmt_player_add, 1, name);
		bindDouble(m_stmt_player_add, 2, pitch);
		bindDouble(m_stmt_player_add, 3, yaw);
		bindDouble(m_stmt_player_add, 4, pos.X);
		bindDouble(m_stmt_player_add, 5, pos.Y);
		bindDouble(m_stmt_player_add, 6, pos.Z);
		bindInt64(m_stmt_player_add, 7, hp);
		bindInt64(m_stmt_player_add, 8, breath);
		stepDone(m_stmt_player_add, "");
	}

	// Every list and slot row goes, so a list the player no longer has
	// leaves nothing behind.
	for (sqlite3_stmt *remove : {m_stmt_player_remove_inventory,
			m_stmt_player_remove_inventory_items}) {
		StatementUse use(remove);
		bindText(remove, 1, name);
		stepDone(remove, "");
	}

	std::ostringstream item_text;
	const auto &lists = player->inventory.getLists();
	for (size_t i = 0; i < lists.size(); ++i) {
		const InventoryList &list = *lists[i];
		{
			StatementUse use(m_stmt_player_add_inventory);
			bindText(m_stmt_player_add_inventory, 1, name);
			bindInt(m_stmt_player_add_inventory, 2, (int)i);
			bindInt(m_stmt_player_add_inventory, 3, (int)list.getWidth());
			bindText(m_stmt_player_add_inventory, 4, list.getName());
			bindInt(m_stmt_player_add_inventory, 5, (int)list.getSize());
			stepDone(m_stmt_player_add_inventory, "");
		}
		for (u32 j = 0; j < list.getSize(); ++j) {
			item_text.str("");
			item_text.clear();
			list.getItem(j).serialize(item_text, true);
			const std::string text = item_text.str();
			StatementUse use(m_stmt_player_add_inventory_items);
			bindText(m_stmt_player_add_inventory_items, 1, name);
			bindInt(m_stmt_player_add_inventory_items, 2, (int)i);
			bindInt(m_stmt_player_add_inventory_items, 3, (int)j);
			bindText(m_stmt_player_add_inventory_items, 4, text);
			stepDone(m_stmt_player_add_inventory_items, "");
		}
	}

	{
		StatementUse use(m_stmt_player_metadata_remove);
		bindText(m_stmt_player_metadata_remove, 1, name);
		stepDone(m_stmt_player_metadata_remove, "");
	}
	StringMap place;
	for (const auto &pair : sao->getMeta().getStrings(&place)) {
		StatementUse use(m_stmt_player_metadata_add);
		bindText(m_stmt_player_metadata_add, 1, name);
		bindText(m_stmt_player_metadata_add, 2, pair.first);
		bindText(m_stmt_player_metadata_add, 3, pair.second);
		stepDone(m_stmt_player_metadata_add, "");
	}
}

bool PlayerDatabaseSQLite3::loadPlayer(RemotePlayer *player, PlayerSAO *sao)
{
	verifyDatabase();
	const std::string &name = player->getName();
	{
		StatementUse use(m_stmt_player_load);
		bindText(m_stmt_player_load, 1, name);
		if (!stepRow(m_stmt_player_load, "Failed to load player"))
			return false;
		// Without an object only the inventory is read, as the player
		// files do.
		if (sao) {
			sqlite3_stmt *row = m_stmt_player_load;
			sao->setLookPitch((f32)sqlite3_column_double(row, 0));
			sao->setPlayerYaw((f32)sqlite3_column_double(row, 1));
			sao->setBasePosition(v3f((f32)sqlite3_column_double(row, 2),
					(f32)sqlite3_column_double(row, 3),
					(f32)sqlite3_column_double(row, 4)));
			// Clamped, not cut to 16 bits: a stored -1 must not give
			// an almost immortal player.
			sao->setHPRaw(clampU16(sqlite3_column_int64(row, 5)));
			sao->setBreath(clampU16(sqlite3_column_int64(row, 6)), false);
		}
	}
	loadInventories(player);
	if (sao)
		loadMetadata(name, sao);
	return true;
}

void PlayerDatabaseSQLite3::loadInventories(RemotePlayer *player)
{
	const std::string &name = player->getName();
	StatementUse use(m_stmt_player_load_inventory);
	bindText(m_stmt_player_load_inventory, 1, name);
	while (stepRow(m_stmt_player_load_inventory, "")) {
		sqlite3_stmt *row = m_stmt_player_load_inventory;
		const int inv_id = sqlite3_column_int(row, 0);
		const s64 width = sqlite3_column_int64(row, 1);
		const std::string list_name = columnText(row, 2);
		const s64 size = sqlite3_column_int64(row, 3);

		const std::string context = listContext(name, list_name);
		if (size < 0 || size > MAX_LIST_SIZE) {
			throw SerializationError(context + ": size " + std::to_string(size) +
					" outside 0.." + std::to_string(MAX_LIST_SIZE));
		}
		if (width < 0 || width > MAX_LIST_SIZE)
			throw SerializationError(context + ": width " + std::to_string(width) + " out of range");
		InventoryList *list = player->inventory.addList(list_name, (u32)size);
		if (!list)
			throw SerializationError(context + ": not a valid list name");
		list->setWidth((u32)width);

		StatementUse items_use(m_stmt_player_load_inventory_items);
		bindText(m_stmt_player_load_inventory_items, 1, name);
		bindInt(m_stmt_player_load_inventory_items, 2, inv_id);
		while (stepRow(m_stmt_player_load_inventory_items, "")) {
			const s64 slot = sqlite3_column_int64(m_stmt_player_load_inventory_items, 0);
			const std::string text = columnText(m_stmt_player_load_inventory_items, 1);
			if (text.empty())
				continue;
			const std::string slot_context = context + ", slot " + std::to_string(slot);
			if (slot < 0 || slot >= size)
				throw SerializationError(slot_context + ": outside the list");
			ItemStack stack;
			try {
				stack.deSerialize(text, nullptr);
			} catch (const SerializationError &e) {
				throw SerializationError(slot_context + ": " + e.what());
			}
			list->changeItem((u32)slot, stack);
		}
	}
}

void PlayerDatabaseSQLite3::loadMetadata(const std::string &name, PlayerSAO *sao)
{
	SimpleMetadata &meta = sao->getMeta();
	StatementUse use(m_stmt_player_metadata_load);
	bindText(m_stmt_player_metadata_load, 1, name);
	while (stepRow(m_stmt_player_metadata_load, ""))
		meta.setString(columnText(m_stmt_player_metadata_load, 0),
				columnText(m_stmt_player_metadata_load, 1));
	meta.setModified(false);
}

bool PlayerDatabaseSQLite3::removePlayer(const std::string &name)
{
	if (!playerDataExists(name))
		return false;
	// The inventory and metadata rows follow through their foreign keys.
	StatementUse use(m_stmt_player_remove);
	bindText(m_stmt_player_remove, 1, name);
	stepDone(m_stmt_player_remove, "");
	return true;
}

void PlayerDatabaseSQLite3::listPlayers(std::vector<std::string> &res)
{
	verifyDatabase();
	StatementUse use(m_stmt_player_list);
	while (stepRow(m_stmt_player_list, "Failed to list players"))
		res.push_back(columnText(m_stmt_player_list, 0));
}
