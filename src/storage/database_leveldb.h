// The LevelDB backends: map blocks in "map.db", players in "players.db" and
// accounts in "auth.db", each a LevelDB folder inside the world folder.
// Every object owns one open database and works on it directly: no cache,
// no transactions, so beginSave and endSave do nothing.
//
// Keys and values:
//   map.db      decimal text of the block key -> the block's bytes
//   players.db  player name -> u8 version 1, u16 hp, 3 x f32 position,
//               f32 pitch, f32 yaw, u16 breath, u32 attribute count,
//               (string16 key, string32 value) per attribute, then the
//               inventory in its text form up to the end
//   auth.db     account name -> u8 version 1, string16 password,
//               u16 privilege count, string16 per privilege, s64 last login
// All numbers are big-endian; values of a newer version are not read.
//
// Opening a folder that LevelDB cannot open throws DatabaseException
// "LevelDB error: <status>". No object takes a lock: callers use each one
// from one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/database.h"

namespace leveldb
{
class DB;
}

class Database_LevelDB : public MapDatabase
{
public:
	explicit Database_LevelDB(const std::string &savedir);
	~Database_LevelDB() override;

	bool saveBlock(const v3s16 &pos, std::string_view data) override;
	void loadBlock(const v3s16 &pos, std::string *block) override;
	bool deleteBlock(const v3s16 &pos) override;
	void listAllLoadableBlocks(std::vector<v3s16> &dst) override;

	void beginSave() override {}
	void endSave() override {}

private:
	std::unique_ptr<leveldb::DB> m_database;
};

class PlayerDatabaseLevelDB : public PlayerDatabase
{
public:
	explicit PlayerDatabaseLevelDB(const std::string &savedir);
	~PlayerDatabaseLevelDB() override;

	void savePlayer(RemotePlayer *player) override;
	bool loadPlayer(RemotePlayer *player, PlayerSAO *sao) override;
	bool removePlayer(const std::string &name) override;
	void listPlayers(std::vector<std::string> &res) override;

private:
	std::unique_ptr<leveldb::DB> m_database;
};

class AuthDatabaseLevelDB : public AuthDatabase
{
public:
	explicit AuthDatabaseLevelDB(const std::string &savedir);
	~AuthDatabaseLevelDB() override;

	bool getAuth(const std::string &name, AuthEntry &res) override;
	bool saveAuth(const AuthEntry &authEntry) override;
	// Assigns no id.
	bool createAuth(AuthEntry &authEntry) override;
	bool deleteAuth(const std::string &name) override;
	void listNames(std::vector<std::string> &res) override;
	void reload() override {}

private:
	std::unique_ptr<leveldb::DB> m_database;
};
