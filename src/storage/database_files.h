// The plain-file backends that older worlds use: one text file per player in
// the "players" folder, every account in "auth.txt", and one JSON file per
// mod in the "mod_storage" folder. Whole files are replaced through the safe
// write, so a crash leaves the old file or the new one, never half of one.
//
// Player and mod names become file names, so a name that could leave the
// folder (empty, ".", "..", or holding "/", "\" or a zero byte) is refused
// with an error naming the store and the name.
//
// No object takes a lock: callers use each one from one thread at a time.
#pragma once

#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/database.h"

namespace Json
{
class Value;
}

// One file per player in a folder, named after the player; the name stored
// inside the file decides whose record it is. When the file of a name holds
// another player, the record goes to the name followed by 0, 1, ... 998.
//
// File format: the arguments in the settings text form ("version", "name",
// "hp", "position", "pitch", "yaw", "breath", "extended_attributes" as
// compact JSON), a line "PlayerArgsEnd", then the inventory in its text form.
class PlayerDatabaseFiles : public PlayerDatabase
{
public:
	// The players folder itself; it is created if its parent exists.
	explicit PlayerDatabaseFiles(const std::string &savedir);

	void savePlayer(RemotePlayer *player) override;
	bool loadPlayer(RemotePlayer *player, PlayerSAO *sao) override;
	bool removePlayer(const std::string &name) override;
	void listPlayers(std::vector<std::string> &res) override;

	// The player must be bound to its object.
	void serialize(RemotePlayer *p, std::ostream &os);
	// Fills the record and, when given, the object. `playername` only
	// names the file in messages. Throws SerializationError without
	// "PlayerArgsEnd", SettingNotFoundException without "name".
	void deSerialize(RemotePlayer *p, std::istream &is, const std::string &playername,
			PlayerSAO *sao);

private:
	// The file that holds the named player, or "" when none does (or the
	// name cannot be a file name).
	std::string findPlayerFile(const std::string &name);

	std::string m_savedir;
};

// Every account in one file, "<world>/auth.txt", held whole in memory and
// rewritten after every change. One line per account:
//   name:password:privilege,privilege,...:last login
// Fields are not escaped, so an account whose name or password holds ":"
// or a line feed, or whose privilege holds ",", is refused rather than
// written into lines that would read back as other accounts.
class AuthDatabaseFiles : public AuthDatabase
{
public:
	// Reads the file; a missing one starts an empty table.
	explicit AuthDatabaseFiles(const std::string &savedir);

	bool getAuth(const std::string &name, AuthEntry &res) override;
	bool saveAuth(const AuthEntry &authEntry) override;
	// As saveAuth; assigns no id.
	bool createAuth(AuthEntry &authEntry) override;
	bool deleteAuth(const std::string &name) override;
	void listNames(std::vector<std::string> &res) override;
	void reload() override;

private:
	bool readAuthFile();
	bool writeAuthFile();

	std::unordered_map<std::string, AuthEntry> m_auth_list;
	std::string m_savedir;
};

// One compact JSON object per mod, "<folder>/mod_storage/<mod>", every key a
// member holding its value as a string. Documents are parsed on first use
// and kept; changes stay in memory until endSave writes the changed ones.
// A file that does not parse as such an object is left untouched, and every
// operation on that mod acts as on a missing document (logged each time).
class ModStorageDatabaseFiles : public ModStorageDatabase
{
public:
	explicit ModStorageDatabaseFiles(const std::string &savedir);
	~ModStorageDatabaseFiles() override;

	void getModEntries(const std::string &modname,
			std::unordered_map<std::string, std::string> *storage) override;
	void getModKeys(const std::string &modname, std::vector<std::string> *storage) override;
	bool hasModEntry(const std::string &modname, const std::string &key) override;
	bool getModEntry(const std::string &modname, const std::string &key,
			std::string *value) override;
	bool setModEntry(const std::string &modname, const std::string &key,
			std::string_view value) override;
	bool removeModEntry(const std::string &modname, const std::string &key) override;
	bool removeModEntries(const std::string &modname) override;
	void listMods(std::vector<std::string> *res) override;
	// Whether the mod's file reads as a storage document (a missing file
	// reads as an empty one); a failure is logged with the mod's name.
	bool canReadMod(const std::string &modname) { return getOrCreateJson(modname) != nullptr; }

	void beginSave() override {}
	// Writes the changed documents; those that fail stay changed and are
	// tried again by the next endSave.
	void endSave() override;

private:
	// The cached document, or null when it cannot be had.
	Json::Value *getOrCreateJson(const std::string &modname);

	std::string m_storage_dir;
	std::unordered_map<std::string, std::unique_ptr<Json::Value>> m_mod_storage;
	std::set<std::string> m_modified;
};

// False, with an error naming the store, when `name` cannot safely become a
// file name inside a store's folder.
bool check_store_file_name(const char *store, const std::string &name);
