// The "dummy" backends: everything in memory for the lifetime of the object,
// lost when it is destroyed. One object serves the map, player and
// mod-storage interfaces; accounts have their own class. Each locks its one
// mutex for the whole of every operation, so it may be shared by threads.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "storage/database.h"

class Database_Dummy : public MapDatabase, public PlayerDatabase, public ModStorageDatabase
{
public:
	void beginSave() override {}
	void endSave() override {}

	bool saveBlock(const v3s16 &pos, std::string_view data) override;
	void loadBlock(const v3s16 &pos, std::string *block) override;
	bool deleteBlock(const v3s16 &pos) override;
	void listAllLoadableBlocks(std::vector<v3s16> &dst) override;

	// Only the name is kept: loading answers whether it was saved and
	// changes nothing of the player.
	void savePlayer(RemotePlayer *player) override;
	bool loadPlayer(RemotePlayer *player, PlayerSAO *sao) override;
	bool removePlayer(const std::string &name) override;
	void listPlayers(std::vector<std::string> &res) override;

	void getModEntries(const std::string &modname,
			std::unordered_map<std::string, std::string> *storage) override;
	void getModKeys(const std::string &modname, std::vector<std::string> *storage) override;
	bool getModEntry(const std::string &modname,
			const std::string &key, std::string *value) override;
	bool hasModEntry(const std::string &modname, const std::string &key) override;
	bool setModEntry(const std::string &modname,
			const std::string &key, std::string_view value) override;
	bool removeModEntry(const std::string &modname, const std::string &key) override;
	// The mod's emptied map stays, so listMods still names the mod.
	bool removeModEntries(const std::string &modname) override;
	void listMods(std::vector<std::string> *res) override;

private:
	std::mutex m_mutex;
	std::map<s64, std::string> m_blocks;
	std::set<std::string> m_saved_players;
	std::unordered_map<std::string, std::unordered_map<std::string, std::string>> m_mod_storage;
};

class AuthDatabaseDummy : public AuthDatabase
{
public:
	bool getAuth(const std::string &name, AuthEntry &res) override;
	// Rewrites an existing account only, keeping its id.
	bool saveAuth(const AuthEntry &authEntry) override;
	bool createAuth(AuthEntry &authEntry) override;
	bool deleteAuth(const std::string &name) override;
	void listNames(std::vector<std::string> &res) override;
	void reload() override {}

private:
	std::mutex m_mutex;
	std::unordered_map<std::string, AuthEntry> m_accounts;
	// Ids are never given twice, also after a deletion.
	u64 m_next_id = 1;
};
