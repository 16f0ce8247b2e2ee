// The four storage interfaces behind which everything a world keeps between
// runs lives: map blocks, player records, accounts and the per-mod key/value
// storage. Each has interchangeable backends picked by name from the world's
// configuration (see backends.h); the block key helpers serve the backends
// that store a block position as one integer.
//
// `Database` is inherited virtually: the SQLite3 backends reach it both
// through their common SQLite3 base and through their interface, and the
// in-memory backend through two interfaces, yet each object has one set of
// transaction operations.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"

class RemotePlayer;
class PlayerSAO;

class Database
{
public:
	virtual ~Database() = default;

	// A batch of writes; a transactional backend commits at endSave, and
	// rolls the batch back when the commit fails.
	// Callers may keep one batch open long and commit it with endSave
	// followed at once by beginSave.
	virtual void beginSave() = 0;
	virtual void endSave() = 0;

	virtual bool initialized() const { return true; }
	// Opens the backend when needed; failure is reported by exception.
	virtual void verifyDatabase() {}
};

class MapDatabase : public virtual Database
{
public:
	// Replaces what is stored at the position.
	virtual bool saveBlock(const v3s16 &pos, std::string_view data) = 0;
	// The stored bytes, or the empty string when nothing is stored.
	virtual void loadBlock(const v3s16 &pos, std::string *block) = 0;
	virtual bool deleteBlock(const v3s16 &pos) = 0;
	// Appends (never clears) the position of every stored block.
	virtual void listAllLoadableBlocks(std::vector<v3s16> &dst) = 0;

	// z * 2^24 + y * 2^12 + x in 64 bits; exact both ways for components
	// in -2048..2047, which holds every block of the map.
	static s64 getBlockAsInteger(const v3s16 &pos);
	static v3s16 getIntegerAsBlock(s64 i);
};

class PlayerDatabase
{
public:
	virtual ~PlayerDatabase() = default;

	// The player must be bound to its object.
	virtual void savePlayer(RemotePlayer *player) = 0;
	// Several at once, all or none where the store has transactions: a
	// server saves every walking player together. Throws as savePlayer.
	virtual void savePlayers(const std::vector<RemotePlayer *> &players)
	{
		for (RemotePlayer *player : players)
			savePlayer(player);
	}
	// False when there is no record; the player and object are unchanged.
	virtual bool loadPlayer(RemotePlayer *player, PlayerSAO *sao) = 0;
	virtual bool removePlayer(const std::string &name) = 0;
	virtual void listPlayers(std::vector<std::string> &res) = 0;
};

// One account, copied by value.
struct AuthEntry
{
	// Assigned by createAuth of the backends that number their accounts.
	u64 id = 0;
	std::string name;
	// Opaque to every backend: written by the authentication code.
	std::string password;
	std::vector<std::string> privileges;
	// Seconds since the Unix epoch.
	s64 last_login = 0;
};

class AuthDatabase
{
public:
	virtual ~AuthDatabase() = default;

	// False, with res untouched, when the account does not exist.
	virtual bool getAuth(const std::string &name, AuthEntry &res) = 0;
	virtual bool saveAuth(const AuthEntry &authEntry) = 0;
	// Numbering backends write the new id into authEntry.id.
	virtual bool createAuth(AuthEntry &authEntry) = 0;
	virtual bool deleteAuth(const std::string &name) = 0;
	virtual void listNames(std::vector<std::string> &res) = 0;
	// Re-reads the store when the backend caches it.
	virtual void reload() = 0;
};

class ModStorageDatabase : public virtual Database
{
public:
	// Adds every pair of the mod; keys already in *storage that the mod
	// has take the stored value, the others stay.
	virtual void getModEntries(const std::string &modname,
			std::unordered_map<std::string, std::string> *storage) = 0;
	virtual void getModKeys(const std::string &modname,
			std::vector<std::string> *storage) = 0;
	virtual bool hasModEntry(const std::string &modname, const std::string &key) = 0;
	// False, with *value untouched, when the key does not exist.
	virtual bool getModEntry(const std::string &modname,
			const std::string &key, std::string *value) = 0;
	virtual bool setModEntry(const std::string &modname,
			const std::string &key, std::string_view value) = 0;
	virtual bool removeModEntry(const std::string &modname, const std::string &key) = 0;
	// True when the mod had any entry.
	virtual bool removeModEntries(const std::string &modname) = 0;
	virtual void listMods(std::vector<std::string> *res) = 0;
};
