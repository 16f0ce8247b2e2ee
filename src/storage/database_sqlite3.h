// The SQLite3 backends: map blocks, players, accounts and mod storage, each in
// its own file "<name>.sqlite" in a folder given by the creator (the world
// folder, or the client's own folder for its mod storage).
//
// Database_SQLite3 is their common base. One object owns one connection; it
// opens the file on the first operation, gives a new file the backend's
// tables, prepares every statement once and reuses it with reset, turns
// SQLite result codes into DatabaseException ("<what>: <SQLite's message>")
// and waits on a file locked by another connection through a busy handler
// that logs how long the wait has lasted and gives up after three seconds.
//
// The objects take no lock: each must be used by one thread at a time.
// Every operation leaves its statements reset, and an operation that opens
// its own transaction rolls it back when it fails part-way, so the next call
// on the same object starts clean.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "storage/database.h"

struct sqlite3;
struct sqlite3_stmt;

// What the busy handler remembers between its calls for one lock wait.
struct SQLiteBusyTimes
{
	// Start of the current wait and time of the previous call, in
	// milliseconds of `clock`.
	s64 start = 0;
	s64 previous = 0;
	// The platform's monotonic millisecond clock unless a test sets one.
	std::function<u64()> clock;
};

class Database_SQLite3 : public virtual Database
{
public:
	~Database_SQLite3() override;

	void beginSave() override;
	void endSave() override;
	bool initialized() const override { return m_initialized; }
	void verifyDatabase() override;

	// "<folder>/<name>.sqlite"
	std::string getFilePath() const;

	// The busy handler SQLite calls while another connection holds a lock
	// that a statement needs; count is the number of earlier calls for the
	// same wait, data a SQLiteBusyTimes. Non-zero: try again.
	static int busyHandler(void *data, int count);
	// Waiting longer than this gives up with SQLITE_BUSY.
	static constexpr s64 BUSY_GIVE_UP_MS = 3000;

protected:
	Database_SQLite3(const std::string &savedir, const std::string &dbname);

	// Creates the backend's tables in a new file.
	virtual void createDatabase() = 0;
	// Prepares every statement of the backend.
	virtual void initStatements() = 0;

	// Throws DatabaseException "<message>: <SQLite's message>" (SQLite's
	// message alone when message is empty) unless s == expected.
	void sqlite3_vrfy(int s, std::string_view message, int expected = 0) const;

	// Finalises a handle left by an earlier, failed preparation first.
	void prepareStatement(sqlite3_stmt **stmt, const char *query);
	// Runs SQL text that returns no rows (table creation, pragmas).
	void exec(const char *sql, std::string_view message);

	// Binding; text and blobs are not copied, so the bytes must stay valid
	// until the statement has been stepped and reset.
	void bindInt(sqlite3_stmt *stmt, int index, int value);
	void bindInt64(sqlite3_stmt *stmt, int index, s64 value);
	void bindDouble(sqlite3_stmt *stmt, int index, double value);
	void bindText(sqlite3_stmt *stmt, int index, std::string_view text);
	void bindBlob(sqlite3_stmt *stmt, int index, std::string_view blob);

	// One step of a query: true with a row, false when the rows have ended,
	// DatabaseException with the message on anything else.
	bool stepRow(sqlite3_stmt *stmt, std::string_view message);
	// One step of a statement that must run to completion.
	void stepDone(sqlite3_stmt *stmt, std::string_view message);
	// Rows changed by the last insert, update or delete.
	int changes() const;

	// Null columns read as empty strings.
	static std::string columnText(sqlite3_stmt *stmt, int column);
	static std::string columnBlob(sqlite3_stmt *stmt, int column);

	// Resets a statement when the scope ends, on every way out, so that a
	// failed step never leaves it unusable for the next call.
	class StatementUse
	{
	public:
		explicit StatementUse(sqlite3_stmt *stmt) : m_stmt(stmt) {}
		~StatementUse();
		StatementUse(const StatementUse &) = delete;
		StatementUse &operator=(const StatementUse &) = delete;

	private:
		sqlite3_stmt *m_stmt;
	};

	// The transaction of one operation: begun at construction, committed
	// by commit(), rolled back when the scope ends without it.
	class Transaction
	{
	public:
		explicit Transaction(Database_SQLite3 &db);
		~Transaction();
		Transaction(const Transaction &) = delete;
		Transaction &operator=(const Transaction &) = delete;

		void commit();
		// Ends the transaction without its changes.
		void rollback();

	private:
		Database_SQLite3 &m_db;
		bool m_open = true;
	};

	sqlite3 *m_database = nullptr;

private:
	void openDatabase();
	void configureDatabase(bool needs_create);
	void rollbackSave() noexcept;

	bool m_initialized = false;
	const std::string m_savedir;
	const std::string m_dbname;
	sqlite3_stmt *m_stmt_begin = nullptr;
	sqlite3_stmt *m_stmt_end = nullptr;
	// Its address is the busy handler's user pointer: never moved.
	SQLiteBusyTimes m_busy_times;
};

// map.sqlite: one row per block. A new file has the columns x, y, z; an
// existing file is used in the layout it has, also the older one keyed by
// the block key in one column pos.
class MapDatabaseSQLite3 : public Database_SQLite3, public MapDatabase
{
public:
	explicit MapDatabaseSQLite3(const std::string &savedir);

	bool saveBlock(const v3s16 &pos, std::string_view data) override;
	void loadBlock(const v3s16 &pos, std::string *block) override;
	// A block that is not stored deletes fine; failure is a warning line
	// and false.
	bool deleteBlock(const v3s16 &pos) override;
	void listAllLoadableBlocks(std::vector<v3s16> &dst) override;

protected:
	void createDatabase() override;
	void initStatements() override;

private:
	// Binds the position to the first parameters; returns the next free one.
	int bindPos(sqlite3_stmt *stmt, const v3s16 &pos);

	bool m_new_format = false;
	sqlite3_stmt *m_stmt_read = nullptr;
	sqlite3_stmt *m_stmt_write = nullptr;
	sqlite3_stmt *m_stmt_list = nullptr;
	sqlite3_stmt *m_stmt_delete = nullptr;
};

// players.sqlite: the player row, one row per inventory list and per slot,
// and the object's metadata; the child rows go with the player row through
// foreign keys.
class PlayerDatabaseSQLite3 : public Database_SQLite3, public PlayerDatabase
{
public:
	explicit PlayerDatabaseSQLite3(const std::string &savedir);

	void savePlayer(RemotePlayer *player) override;
	// One transaction for all: a commit costs far more than a player's rows.
	void savePlayers(const std::vector<RemotePlayer *> &players) override;
	bool loadPlayer(RemotePlayer *player, PlayerSAO *sao) override;
	bool removePlayer(const std::string &name) override;
	void listPlayers(std::vector<std::string> &res) override;

protected:
	void createDatabase() override;
	void initStatements() override;

private:
	bool playerDataExists(const std::string &name);
	// The player's rows, inside the caller's transaction.
	void writePlayer(RemotePlayer *player);
	void loadInventories(RemotePlayer *player);
	void loadMetadata(const std::string &name, PlayerSAO *sao);

	sqlite3_stmt *m_stmt_player_load = nullptr;
	sqlite3_stmt *m_stmt_player_add = nullptr;
	sqlite3_stmt *m_stmt_player_update = nullptr;
	sqlite3_stmt *m_stmt_player_remove = nullptr;
	sqlite3_stmt *m_stmt_player_list = nullptr;
	sqlite3_stmt *m_stmt_player_add_inventory = nullptr;
	sqlite3_stmt *m_stmt_player_add_inventory_items = nullptr;
	sqlite3_stmt *m_stmt_player_remove_inventory = nullptr;
	sqlite3_stmt *m_stmt_player_remove_inventory_items = nullptr;
	sqlite3_stmt *m_stmt_player_load_inventory = nullptr;
	sqlite3_stmt *m_stmt_player_load_inventory_items = nullptr;
	sqlite3_stmt *m_stmt_player_metadata_load = nullptr;
	sqlite3_stmt *m_stmt_player_metadata_add = nullptr;
	sqlite3_stmt *m_stmt_player_metadata_remove = nullptr;
};

// auth.sqlite: one row per account, numbered by SQLite and never renumbered,
// and one row per granted privilege. No cache: every call reads the file.
class AuthDatabaseSQLite3 : public Database_SQLite3, public AuthDatabase
{
public:
	explicit AuthDatabaseSQLite3(const std::string &savedir);

	bool getAuth(const std::string &name, AuthEntry &res) override;
	// Rewrites the account of authEntry.id (a changed name renames it);
	// false, with nothing written, when that id has no account.
	bool saveAuth(const AuthEntry &authEntry) override;
	bool createAuth(AuthEntry &authEntry) override;
	bool deleteAuth(const std::string &name) override;
	void listNames(std::vector<std::string> &res) override;
	void reload() override {}

protected:
	void createDatabase() override;
	void initStatements() override;
	// Replaces the account's privilege rows; runs inside the caller's
	// transaction.
	virtual void writePrivileges(const AuthEntry &authEntry);

private:
	sqlite3_stmt *m_stmt_read = nullptr;
	sqlite3_stmt *m_stmt_write = nullptr;
	sqlite3_stmt *m_stmt_create = nullptr;
	sqlite3_stmt *m_stmt_delete = nullptr;
	sqlite3_stmt *m_stmt_list_names = nullptr;
	sqlite3_stmt *m_stmt_read_privs = nullptr;
	sqlite3_stmt *m_stmt_write_privs = nullptr;
	sqlite3_stmt *m_stmt_delete_privs = nullptr;
	sqlite3_stmt *m_stmt_last_insert_rowid = nullptr;
};

// mod_storage.sqlite: one row per mod and key; keys and values are blobs, so
// every byte survives. Opens no transaction itself: its owners keep one open
// with beginSave, commit it from time to time and before destroying it.
class ModStorageDatabaseSQLite3 : public Database_SQLite3, public ModStorageDatabase
{
public:
	explicit ModStorageDatabaseSQLite3(const std::string &savedir);

	void getModEntries(const std::string &modname,
			std::unordered_map<std::string, std::string> *storage) override;
	void getModKeys(const std::string &modname, std::vector<std::string> *storage) override;
	bool getModEntry(const std::string &modname,
			const std::string &key, std::string *value) override;
	bool hasModEntry(const std::string &modname, const std::string &key) override;
	bool setModEntry(const std::string &modname,
			const std::string &key, std::string_view value) override;
	bool removeModEntry(const std::string &modname, const std::string &key) override;
	bool removeModEntries(const std::string &modname) override;
	void listMods(std::vector<std::string> *res) override;

protected:
	void createDatabase() override;
	void initStatements() override;

private:
	sqlite3_stmt *m_stmt_get_all = nullptr;
	sqlite3_stmt *m_stmt_get_keys = nullptr;
	sqlite3_stmt *m_stmt_get = nullptr;
	sqlite3_stmt *m_stmt_has = nullptr;
	sqlite3_stmt *m_stmt_set = nullptr;
	sqlite3_stmt *m_stmt_remove = nullptr;
	sqlite3_stmt *m_stmt_remove_all = nullptr;
	sqlite3_stmt *m_stmt_list_mods = nullptr;
};
