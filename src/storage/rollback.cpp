#include "storage/rollback.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <sqlite3.h>

#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "world/common/gamedef.h"

#define SQLOK(call) check((call), __LINE__)
#define SQLRES(call, expected) check((call), __LINE__, (expected))

namespace
{

const char *const SCHEMA =
		"CREATE TABLE IF NOT EXISTS `actor` (\n"
		"	`id` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\n"
		"	`name` TEXT NOT NULL);\n"
		"CREATE TABLE IF NOT EXISTS `node` (\n"
		"	`id` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\n"
		"	`name` TEXT NOT NULL);\n"
		"CREATE TABLE IF NOT EXISTS `action` (\n"
		"	`id` INTEGER PRIMARY KEY AUTOINCREMENT,\n"
		"	`actor` INTEGER NOT NULL,\n"
		"	`timestamp` TIMESTAMP NOT NULL,\n"
		"	`type` INTEGER NOT NULL,\n"
		"	`list` TEXT,\n"
		"	`index` INTEGER,\n"
		"	`add` INTEGER,\n"
		"	`stackNode` INTEGER,\n"
		"	`stackQuantity` INTEGER,\n"
		"	`nodeMeta` INTEGER,\n"
		"	`x` INT,\n"
		"	`y` INT,\n"
		"	`z` INT,\n"
		"	`oldNode` INTEGER,\n"
		"	`oldParam1` INTEGER,\n"
		"	`oldParam2` INTEGER,\n"
		"	`oldMeta` TEXT,\n"
		"	`newNode` INTEGER,\n"
		"	`newParam1` INTEGER,\n"
		"	`newParam2` INTEGER,\n"
		"	`newMeta` TEXT,\n"
		"	`guessedActor` INTEGER,\n"
		"	FOREIGN KEY(`actor`) REFERENCES `actor`(`id`),\n"
		"	FOREIGN KEY(`stackNode`) REFERENCES `node`(`id`),\n"
		"	FOREIGN KEY(`oldNode`) REFERENCES `node`(`id`),\n"
		"	FOREIGN KEY(`newNode`) REFERENCES `node`(`id`));\n"
		"CREATE INDEX IF NOT EXISTS `actionIndex` ON `action`(`x`,`y`,`z`,`timestamp`,`actor`);\n"
		"CREATE INDEX IF NOT EXISTS `actionTimestampActorIndex` ON `action`(`timestamp`,`actor`);\n";

#define ACTION_COLUMNS                                                                    \
	"`actor`, `timestamp`, `type`, `list`, `index`, `add`, `stackNode`, `stackQuantity`, " \
	"`nodeMeta`, `x`, `y`, `z`, `oldNode`, `oldParam1`, `oldParam2`, `oldMeta`, "          \
	"`newNode`, `newParam1`, `newParam2`, `newMeta`, `guessedActor`"
// What the queries read: the written columns (the ninth spelt as SQLite
// folds it) and the row id, for the log line of a row that cannot be read.
#define SELECT_COLUMNS                                                                     \
	"SELECT `actor`, `timestamp`, `type`, `list`, `index`, `add`, `stackNode`, "            \
	"`stackQuantity`, `nodemeta`, `x`, `y`, `z`, `oldNode`, `oldParam1`, `oldParam2`, "     \
	"`oldMeta`, `newNode`, `newParam1`, `newParam2`, `newMeta`, `guessedActor`, `id` "      \
	"FROM `action` "

const char *const SQL_INSERT = "INSERT INTO `action` (" ACTION_COLUMNS
		") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char *const SQL_REPLACE = "REPLACE INTO `action` (" ACTION_COLUMNS
		", `id`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char *const SQL_SELECT = SELECT_COLUMNS
		"WHERE `timestamp` >= ? ORDER BY `timestamp` DESC, `id` DESC";
const char *const SQL_SELECT_RANGE = SELECT_COLUMNS
		"WHERE `timestamp` >= ? AND `x` IS NOT NULL AND `y` IS NOT NULL AND `z` IS NOT NULL "
		"AND `x` BETWEEN ? AND ? AND `y` BETWEEN ? AND ? AND `z` BETWEEN ? AND ? "
		"ORDER BY `timestamp` DESC, `id` DESC LIMIT 0,?";
const char *const SQL_SELECT_WITH_ACTOR = SELECT_COLUMNS
		"WHERE `timestamp` >= ? AND `actor` = ? ORDER BY `timestamp` DESC, `id` DESC";

const char *const SOURCE = "src/storage/rollback.cpp";

constexpr int TYPE_NODE = RollbackAction::TYPE_SET_NODE;
constexpr int TYPE_INVENTORY = RollbackAction::TYPE_MODIFY_INVENTORY_STACK;

// now - seconds without wrapping: a huge span reaches back to the start.
s64 since(s64 now, s64 seconds)
{
	s64 first;
	if (__builtin_sub_overflow(now, seconds, &first))
		return LLONG_MIN;
	return first;
}

void bind_text(sqlite3_stmt *stmt, int index, const std::string &text, int &result)
{
	if (result == SQLITE_OK)
		result = sqlite3_bind_text(stmt, index, text.data(), (int)text.size(), SQLITE_STATIC);
}

void bind_int(sqlite3_stmt *stmt, int index, s64 value, int &result)
{
	if (result == SQLITE_OK)
		result = sqlite3_bind_int64(stmt, index, value);
}

void bind_null(sqlite3_stmt *stmt, int index, int &result)
{
	if (result == SQLITE_OK)
		result = sqlite3_bind_null(stmt, index);
}

std::string column_text(sqlite3_stmt *stmt, int col)
{
	const unsigned char *text = sqlite3_column_text(stmt, col);
	const int size = sqlite3_column_bytes(stmt, col);
	return text ? std::string((const char *)text, size) : std::string();
}

// An integer column that holds an integer; text, reals and NULL do not.
bool column_int(sqlite3_stmt *stmt, int col, s64 &value)
{
	if (sqlite3_column_type(stmt, col) != SQLITE_INTEGER)
		return false;
	value = sqlite3_column_int64(stmt, col);
	return true;
}

// An optional integer column: NULL or anything but an integer reads as 0.
int column_int_or_0(sqlite3_stmt *stmt, int col)
{
	s64 v = 0;
	if (!column_int(stmt, col, v) || v < INT_MIN || v > INT_MAX)
		return 0;
	return (int)v;
}

} // namespace

RollbackManager::RollbackManager(const std::string &world_path, IGameDef *gamedef,
		std::function<s64()> now) :
	m_now(std::move(now))
{
	verbosestream << "RollbackManager::RollbackManager(" << world_path << ")" << std::endl;
	m_database_path = world_path + DIR_DELIM + "rollback.sqlite";
	verbosestream << "RollbackManager: Database connection setup" << std::endl;

	try {
		SQLOK(sqlite3_open_v2(m_database_path.c_str(), &m_db,
				SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
		SQLOK(sqlite3_exec(m_db, SCHEMA, nullptr, nullptr, nullptr));
		prepare(&stmt_insert, SQL_INSERT, __LINE__);
		prepare(&stmt_replace, SQL_REPLACE, __LINE__);
		prepare(&stmt_select, SQL_SELECT, __LINE__);
		prepare(&stmt_select_range, SQL_SELECT_RANGE, __LINE__);
		prepare(&stmt_select_withActor, SQL_SELECT_WITH_ACTOR, __LINE__);
		prepare(&stmt_knownActor_select, "SELECT `id`, `name` FROM `actor`", __LINE__);
		prepare(&stmt_knownActor_insert, "INSERT INTO `actor` (`name`) VALUES (?)", __LINE__);
		prepare(&stmt_knownNode_select, "SELECT `id`, `name` FROM `node`", __LINE__);
		prepare(&stmt_knownNode_insert, "INSERT INTO `node` (`name`) VALUES (?)", __LINE__);
		verbosestream << "SQL prepared statements setup correctly" << std::endl;
		loadNames(stmt_knownActor_select, m_known_actors, __LINE__);
		loadNames(stmt_knownNode_select, m_known_nodes, __LINE__);
	} catch (...) {
		// A half-made recorder holds the file: let it go before the caller
		// hears of the failure.
		for (sqlite3_stmt *s : {stmt_insert, stmt_replace, stmt_select, stmt_select_range,
					 stmt_select_withActor, stmt_knownActor_select, stmt_knownActor_insert,
					 stmt_knownNode_select, stmt_knownNode_insert})
			sqlite3_finalize(s);
		sqlite3_close(m_db);
		m_db = nullptr;
		throw;
	}
}

RollbackManager::~RollbackManager()
{
	try {
		flush();
	} catch (const std::exception &e) {
		errorstream << "RollbackManager: " << m_database_path << ": " << e.what()
			    << std::endl;
	}
	if (!m_action_todisk_buffer.empty())
		errorstream << "RollbackManager: " << m_database_path << ": "
			    << m_action_todisk_buffer.size()
			    << " changes could not be written before closing" << std::endl;
	const std::pair<sqlite3_stmt *, const char *> statements[] = {
			{stmt_insert, "stmt_insert"},
			{stmt_replace, "stmt_replace"},
			{stmt_select, "stmt_select"},
			{stmt_select_range, "stmt_select_range"},
			{stmt_select_withActor, "stmt_select_withActor"},
			{stmt_knownActor_select, "stmt_knownActor_select"},
			{stmt_knownActor_insert, "stmt_knownActor_insert"},
			{stmt_knownNode_select, "stmt_knownNode_select"},
			{stmt_knownNode_insert, "stmt_knownNode_insert"},
	};
	for (const auto &[stmt, name] : statements)
		if (sqlite3_finalize(stmt) != SQLITE_OK)
			errorstream << "RollbackManager: " << "Failed to finalize " << name << ": "
				    << sqlite3_errmsg(m_db) << std::endl;
	if (sqlite3_close(m_db) != SQLITE_OK)
		errorstream << "RollbackManager: " << "Could not close db" << ": "
			    << sqlite3_errmsg(m_db) << std::endl;
}

s64 RollbackManager::now() const
{
	return m_now ? m_now() : (s64)std::time(nullptr);
}

void RollbackManager::fail(int line) const
{
	throw FileNotGoodException(std::string("RollbackManager: SQLite3 error (") + SOURCE + ":" +
			std::to_string(line) + "): " + (m_db ? sqlite3_errmsg(m_db) : "out of memory"));
}

void RollbackManager::check(int result, int line, int expected) const
{
	if (result != expected)
		fail(line);
}

void RollbackManager::prepare(sqlite3_stmt **stmt, const char *sql, int line)
{
	check(sqlite3_prepare_v2(m_db, sql, -1, stmt, nullptr), line);
}

void RollbackManager::loadNames(sqlite3_stmt *select, std::vector<Entity> &cache, int line)
{
	int result;
	while ((result = sqlite3_step(select)) == SQLITE_ROW)
		cache.push_back({sqlite3_column_int(select, 0), column_text(select, 1)});
	check(result, line, SQLITE_DONE);
	check(sqlite3_reset(select), line);
}

int RollbackManager::nameId(std::vector<Entity> &cache, sqlite3_stmt *insert,
		const std::string &name, int line)
{
	for (const Entity &e : cache)
		if (e.name == name)
			return e.id;
	int result = SQLITE_OK;
	bind_text(insert, 1, name, result);
	check(result, line);
	result = sqlite3_step(insert);
	sqlite3_reset(insert);
	check(result, line, SQLITE_DONE);
	const int id = (int)sqlite3_last_insert_rowid(m_db);
	cache.push_back({id, name});
	return id;
}

int RollbackManager::getActorId(const std::string &name)
{
	return nameId(m_known_actors, stmt_knownActor_insert, name, __LINE__);
}

int RollbackManager::getNodeId(const std::string &name)
{
	return nameId(m_known_nodes, stmt_knownNode_insert, name, __LINE__);
}

std::string RollbackManager::nameOf(const std::vector<Entity> &cache, int id) const
{
	for (const Entity &e : cache)
		if (e.id == id)
			return e.name;
	return "unknown";
}

void RollbackManager::setActor(const std::string &actor, bool is_guess)
{
	m_current_actor = actor;
	m_current_actor_is_guess = is_guess;
}

void RollbackManager::reportAction(const RollbackAction &action_)
{
	if (!action_.isImportant())
		return;
	RollbackAction action = action_;
	action.unix_time = (u64)now();
	if (action.actor.empty()) {
		action.actor = m_current_actor;
		action.actor_is_guess = m_current_actor_is_guess;
	}
	v3s16 p;
	if (action.actor.empty() && action.getPosition(&p)) {
		action.actor = getSuspect(p, 83, 1);
		action.actor_is_guess = !action.actor.empty();
	}

	m_action_todisk_buffer.push_back(action);
	m_action_latest_buffer.push_back(action);
	if (m_action_todisk_buffer.size() >= FLUSH_AT)
		flush();
	while (m_action_latest_buffer.size() > FLUSH_AT - 1)
		m_action_latest_buffer.pop_front();
}

std::string RollbackManager::getSuspect(v3s16 p, float nearness_shortcut, float how_far_s)
{
	const s64 t = now();
	const s64 first_time = t - (s64)std::ceil(std::clamp(how_far_s, 0.0f, 1e12f));
	int best_score = -1;
	std::string best;
	for (auto it = m_action_latest_buffer.rbegin(); it != m_action_latest_buffer.rend(); ++it) {
		const RollbackAction &a = *it;
		if ((s64)a.unix_time < first_time)
			break;
		if (a.actor.empty() || a.actor_is_guess)
			continue;
		v3s16 ap;
		if (!a.getPosition(&ap))
			continue;
		const int chebyshev = std::max({std::abs(ap.X - p.X), std::abs(ap.Y - p.Y),
				std::abs(ap.Z - p.Z)});
		const int score = std::max(0, 100 - 10 * chebyshev);
		if (score >= nearness_shortcut)
			return a.actor;
		if (score > best_score) {
			best_score = score;
			best = a.actor;
		}
	}
	return best;
}

ActionRow RollbackManager::rowOf(const RollbackAction &action)
{
	ActionRow row;
	row.actor = getActorId(action.actor);
	row.timestamp = (s64)action.unix_time;
	row.type = action.type;
	row.guessed = action.actor_is_guess;
	if (action.type == TYPE_INVENTORY) {
		row.location = action.inventory_location;
		row.list = action.inventory_list;
		row.index = (int)action.inventory_index;
		row.add = action.inventory_add;
		row.stack = action.inventory_stack;
		// The table keeps no location: a node's inventory is told by its
		// position, any other has none, so position queries never meet it.
		v3s16 p;
		if (action.getPosition(&p)) {
			row.nodeMeta = 1;
			row.has_position = true;
			row.x = p.X;
			row.y = p.Y;
			row.z = p.Z;
		}
	} else {
		row.has_position = true;
		row.x = action.p.X;
		row.y = action.p.Y;
		row.z = action.p.Z;
		row.oldNode = getNodeId(action.n_old.name);
		row.oldParam1 = action.n_old.param1;
		row.oldParam2 = action.n_old.param2;
		row.oldMeta = action.n_old.meta;
		row.newNode = getNodeId(action.n_new.name);
		row.newParam1 = action.n_new.param1;
		row.newParam2 = action.n_new.param2;
		row.newMeta = action.n_new.meta;
	}
	return row;
}

void RollbackManager::registerRow(const ActionRow &row)
{
	sqlite3_stmt *stmt = row.id ? stmt_replace : stmt_insert;
	const bool inventory = row.type == TYPE_INVENTORY;
	// Looked up before anything is bound: an insert of a new name uses the
	// connection too.
	const int stack_node = inventory ? getNodeId(row.stack.name) : 0;
	int r = SQLITE_OK;
	bind_int(stmt, 1, row.actor, r);
	bind_int(stmt, 2, row.timestamp, r);
	bind_int(stmt, 3, row.type, r);
	if (inventory) {
		bind_text(stmt, 4, row.list, r);
		bind_int(stmt, 5, row.index, r);
		bind_int(stmt, 6, row.add, r);
		bind_int(stmt, 7, stack_node, r);
		bind_int(stmt, 8, row.stack.count, r);
		bind_int(stmt, 9, row.nodeMeta, r);
	} else {
		for (int i = 4; i <= 9; i++)
			bind_null(stmt, i, r);
	}
	if (row.has_position) {
		bind_int(stmt, 10, row.x, r);
		bind_int(stmt, 11, row.y, r);
		bind_int(stmt, 12, row.z, r);
	} else {
		for (int i = 10; i <= 12; i++)
			bind_null(stmt, i, r);
	}
	if (!inventory) {
		bind_int(stmt, 13, row.oldNode, r);
		bind_int(stmt, 14, row.oldParam1, r);
		bind_int(stmt, 15, row.oldParam2, r);
		bind_text(stmt, 16, row.oldMeta, r);
		bind_int(stmt, 17, row.newNode, r);
		bind_int(stmt, 18, row.newParam1, r);
		bind_int(stmt, 19, row.newParam2, r);
		bind_text(stmt, 20, row.newMeta, r);
	} else {
		for (int i = 13; i <= 20; i++)
			bind_null(stmt, i, r);
	}
	bind_int(stmt, 21, row.guessed, r);
	if (row.id)
		bind_int(stmt, 22, row.id, r);
	if (r != SQLITE_OK) {
		sqlite3_reset(stmt);
		fail(__LINE__);
	}
	r = sqlite3_step(stmt);
	sqlite3_reset(stmt);
	sqlite3_clear_bindings(stmt);
	check(r, __LINE__, SQLITE_DONE);
}

bool RollbackManager::execResult(const char *sql)
{
	return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void RollbackManager::flush()
{
	// Names inserted by a batch that is rolled back vanish from the file:
	// the caches must forget them too, or later rows would point nowhere.
	const size_t actors_before = m_known_actors.size();
	const size_t nodes_before = m_known_nodes.size();
	std::string failure;
	if (!execResult("BEGIN")) {
		failure = std::string("BEGIN: ") + sqlite3_errmsg(m_db);
	} else {
		try {
			for (const RollbackAction &action : m_action_todisk_buffer)
				if (!action.actor.empty())
					registerRow(rowOf(action));
			if (!execResult("COMMIT"))
				failure = std::string("COMMIT: ") + sqlite3_errmsg(m_db);
		} catch (const BaseException &e) {
			failure = e.what();
		}
		if (!failure.empty())
			execResult("ROLLBACK");
	}
	if (!failure.empty()) {
		m_known_actors.resize(actors_before);
		m_known_nodes.resize(nodes_before);
		errorstream << "RollbackManager: could not write " << m_action_todisk_buffer.size()
			    << " changes to " << m_database_path << " (" << failure
			    << "); they are kept for the next flush" << std::endl;
		return;
	}
	m_action_todisk_buffer.clear();
}

bool RollbackManager::readRow(sqlite3_stmt *stmt, ActionRow &row) const
{
	s64 v;
	column_int(stmt, 21, row.id);
	if (!column_int(stmt, 0, v) || v < INT_MIN || v > INT_MAX)
		return false;
	row.actor = (int)v;
	if (!column_int(stmt, 1, row.timestamp))
		return false;
	if (!column_int(stmt, 2, v) || (v != TYPE_NODE && v != TYPE_INVENTORY))
		return false;
	row.type = (int)v;
	row.has_position = column_int(stmt, 9, v) && column_int(stmt, 10, v) &&
			column_int(stmt, 11, v);
	row.x = column_int_or_0(stmt, 9);
	row.y = column_int_or_0(stmt, 10);
	row.z = column_int_or_0(stmt, 11);
	row.guessed = column_int_or_0(stmt, 20);
	if (row.type == TYPE_INVENTORY) {
		row.list = column_text(stmt, 3);
		row.index = column_int_or_0(stmt, 4);
		row.add = column_int_or_0(stmt, 5);
		row.nodeMeta = column_int_or_0(stmt, 8);
		const int count = column_int_or_0(stmt, 7);
		row.stack.name = nameOf(m_known_nodes, column_int_or_0(stmt, 6));
		row.stack.count = (u16)std::clamp(count, 0, 65535);
		if (row.nodeMeta == 1 && row.has_position)
			row.location = "nodemeta:" + std::to_string(row.x) + "," +
					std::to_string(row.y) + "," + std::to_string(row.z);
	} else {
		if (!row.has_position)
			return false;
		row.oldNode = column_int_or_0(stmt, 12);
		row.oldParam1 = column_int_or_0(stmt, 13);
		row.oldParam2 = column_int_or_0(stmt, 14);
		row.oldMeta = column_text(stmt, 15);
		row.newNode = column_int_or_0(stmt, 16);
		row.newParam1 = column_int_or_0(stmt, 17);
		row.newParam2 = column_int_or_0(stmt, 18);
		row.newMeta = column_text(stmt, 19);
	}
	return true;
}

RollbackAction RollbackManager::actionOf(const ActionRow &row) const
{
	RollbackAction a;
	a.actor = nameOf(m_known_actors, row.actor);
	a.unix_time = (u64)row.timestamp;
	a.actor_is_guess = row.guessed != 0;
	if (row.type == TYPE_INVENTORY) {
		a.setModifyInventoryStack(row.location, row.list, (u32)std::max(row.index, 0),
				row.add != 0, row.stack);
	} else {
		RollbackNode n_old, n_new;
		n_old.name = nameOf(m_known_nodes, row.oldNode);
		n_old.param1 = row.oldParam1;
		n_old.param2 = row.oldParam2;
		n_old.meta = row.oldMeta;
		n_new.name = nameOf(m_known_nodes, row.newNode);
		n_new.param1 = row.newParam1;
		n_new.param2 = row.newParam2;
		n_new.meta = row.newMeta;
		a.setSetNode(v3s16((s16)row.x, (s16)row.y, (s16)row.z), n_old, n_new);
	}
	return a;
}

std::list<RollbackAction> RollbackManager::readActions(sqlite3_stmt *stmt, size_t limit)
{
	std::list<RollbackAction> actions;
	int result = SQLITE_DONE;
	while (actions.size() < limit && (result = sqlite3_step(stmt)) == SQLITE_ROW) {
		ActionRow row;
		if (!readRow(stmt, row)) {
			warningstream << "RollbackManager: " << m_database_path << ": skipping row "
				      << row.id << " of `action`: it cannot be read" << std::endl;
			continue;
		}
		// Inventory rows of a file written elsewhere may carry a position
		// that is not a node's; only node inventories belong to a place.
		if (stmt == stmt_select_range && row.type == TYPE_INVENTORY && row.nodeMeta != 1)
			continue;
		actions.push_back(actionOf(row));
	}
	if (actions.size() < limit && result != SQLITE_DONE) {
		const std::string message = sqlite3_errmsg(m_db);
		sqlite3_reset(stmt);
		throw FileNotGoodException("RollbackManager: SQLite3 error (" + std::string(SOURCE) +
				":" + std::to_string(__LINE__) + "): " + message);
	}
	sqlite3_reset(stmt);
	sqlite3_clear_bindings(stmt);
	return actions;
}

std::list<RollbackAction> RollbackManager::getNodeActors(v3s16 pos, int range, s64 seconds,
		int limit)
{
	if (range < 0 || limit <= 0 || seconds < 0)
		return {};
	flush();
	int r = SQLITE_OK;
	bind_int(stmt_select_range, 1, since(now(), seconds), r);
	bind_int(stmt_select_range, 2, (s64)pos.X - range, r);
	bind_int(stmt_select_range, 3, (s64)pos.X + range, r);
	bind_int(stmt_select_range, 4, (s64)pos.Y - range, r);
	bind_int(stmt_select_range, 5, (s64)pos.Y + range, r);
	bind_int(stmt_select_range, 6, (s64)pos.Z - range, r);
	bind_int(stmt_select_range, 7, (s64)pos.Z + range, r);
	// Rows the position cannot speak for are dropped after the select, so
	// the limit is counted here.
	bind_int(stmt_select_range, 8, -1, r);
	check(r, __LINE__);
	return readActions(stmt_select_range, (size_t)limit);
}

std::list<RollbackAction> RollbackManager::getRevertActions(const std::string &actor,
		s64 seconds)
{
	if (seconds < 0)
		return {};
	flush();
	const s64 first = since(now(), seconds);
	int r = SQLITE_OK;
	if (actor.empty()) {
		bind_int(stmt_select, 1, first, r);
		check(r, __LINE__);
		return readActions(stmt_select, SIZE_MAX);
	}
	int id = -1;
	for (const Entity &e : m_known_actors)
		if (e.name == actor)
			id = e.id;
	if (id < 0)
		return {};
	bind_int(stmt_select_withActor, 1, first, r);
	bind_int(stmt_select_withActor, 2, id, r);
	check(r, __LINE__);
	return readActions(stmt_select_withActor, SIZE_MAX);
}
