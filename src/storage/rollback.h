// The rollback recorder: every world change with the actor who caused it,
// kept in memory for recent questions ("who was here just now?") and
// written in batches to "rollback.sqlite" in the world folder, where actor
// and node names are stored once each and referred to by id.
//
// One thread only (the server thread, under the environment lock); the
// SQLite connection stays open for the recorder's life.
#pragma once

#include <deque>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "world/map/rollback_interface.h"

class IGameDef;
struct sqlite3;
struct sqlite3_stmt;

// One row of the `action` table as the recorder reads and writes it.
struct ActionRow
{
	s64 id = 0;
	int actor = 0;
	s64 timestamp = 0;
	int type = 0;
	std::string location;
	std::string list;
	int index = 0;
	int add = 0;
	ItemStack stack;
	int nodeMeta = 0;
	int x = 0, y = 0, z = 0;
	// Inventory rows of other places than nodes have no position.
	bool has_position = false;
	int oldNode = 0, oldParam1 = 0, oldParam2 = 0;
	std::string oldMeta;
	int newNode = 0, newParam1 = 0, newParam2 = 0;
	std::string newMeta;
	int guessed = 0;
};

class RollbackManager : public IRollbackManager
{
public:
	// Opens or creates "<world_path>/rollback.sqlite"; throws
	// FileNotGoodException "RollbackManager: SQLite3 error (...): <message>"
	// on any SQLite failure. now gives unix seconds (the system clock when
	// empty).
	RollbackManager(const std::string &world_path, IGameDef *gamedef,
			std::function<s64()> now = {});
	// Flushes, finalises and closes; never throws.
	~RollbackManager() override;
	RollbackManager(const RollbackManager &) = delete;
	RollbackManager &operator=(const RollbackManager &) = delete;

	void reportAction(const RollbackAction &action) override;
	std::string getActor() override { return m_current_actor; }
	bool isActorGuess() override { return m_current_actor_is_guess; }
	void setActor(const std::string &actor, bool is_guess) override;
	std::string getSuspect(v3s16 p, float nearness_shortcut, float how_far_s) override;

	// Writes the buffered changes in one transaction. A batch that cannot be
	// committed stays buffered (logged) and goes with the next flush.
	void flush() override;
	std::list<RollbackAction> getNodeActors(v3s16 pos, int range, s64 seconds,
			int limit) override;
	std::list<RollbackAction> getRevertActions(const std::string &actor,
			s64 seconds) override;

	// The id of a name, inserting it when new; throws FileNotGoodException.
	int getActorId(const std::string &name);
	int getNodeId(const std::string &name);
	// Writes one row; throws FileNotGoodException.
	void registerRow(const ActionRow &row);

	const std::string &getDatabasePath() const { return m_database_path; }
	size_t bufferedCount() const { return m_action_todisk_buffer.size(); }

	// Flushes at this many buffered changes; the recent-changes queue keeps
	// one less.
	static constexpr size_t FLUSH_AT = 500;

private:
	struct Entity
	{
		int id;
		std::string name;
	};

	// The current time of the injected or the system clock.
	s64 now() const;
	[[noreturn]] void fail(int line) const;
	void check(int result, int line, int expected = 0) const;
	void prepare(sqlite3_stmt **stmt, const char *sql, int line);
	void loadNames(sqlite3_stmt *select, std::vector<Entity> &cache, int line);
	int nameId(std::vector<Entity> &cache, sqlite3_stmt *insert, const std::string &name,
			int line);
	std::string nameOf(const std::vector<Entity> &cache, int id) const;

	ActionRow rowOf(const RollbackAction &action);
	bool readRow(sqlite3_stmt *stmt, ActionRow &row) const;
	RollbackAction actionOf(const ActionRow &row) const;
	std::list<RollbackAction> readActions(sqlite3_stmt *stmt, size_t limit);
	bool execResult(const char *sql);

	std::function<s64()> m_now;
	std::string m_current_actor;
	bool m_current_actor_is_guess = false;
	std::vector<RollbackAction> m_action_todisk_buffer;
	std::deque<RollbackAction> m_action_latest_buffer;
	std::string m_database_path;
	sqlite3 *m_db = nullptr;
	sqlite3_stmt *stmt_insert = nullptr;
	sqlite3_stmt *stmt_replace = nullptr;
	sqlite3_stmt *stmt_select = nullptr;
	sqlite3_stmt *stmt_select_range = nullptr;
	sqlite3_stmt *stmt_select_withActor = nullptr;
	sqlite3_stmt *stmt_knownActor_select = nullptr;
	sqlite3_stmt *stmt_knownActor_insert = nullptr;
	sqlite3_stmt *stmt_knownNode_select = nullptr;
	sqlite3_stmt *stmt_knownNode_insert = nullptr;
	std::vector<Entity> m_known_actors;
	std::vector<Entity> m_known_nodes;
};
