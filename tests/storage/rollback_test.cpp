// The rollback recorder over a real "rollback.sqlite": the file and its
// names, batches and their failures, who is recorded for a change, and the
// questions asked of the file afterwards; the sqlite3 program reads and
// locks the file from outside.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/system/exceptions.h"
#include "storage/rollback.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/background_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

using dbtest::cli;
using dbtest::cli_value;

namespace
{

RollbackAction node_change(v3s16 p, const std::string &from, const std::string &to,
		const std::string &actor = "", int p1_from = 0, int p1_to = 0)
{
	RollbackNode a, b;
	a.name = from;
	a.param1 = p1_from;
	b.name = to;
	b.param1 = p1_to;
	RollbackAction action;
	action.setSetNode(p, a, b);
	action.actor = actor;
	return action;
}

RollbackAction inventory_change(const std::string &location, bool add, const std::string &item,
		u16 count, const std::string &actor = "")
{
	RollbackAction action;
	ItemStack stack;
	stack.name = item;
	stack.count = count;
	action.setModifyInventoryStack(location, "main", 3, add, stack);
	action.actor = actor;
	return action;
}

// The sqlite3 program holding the file with an exclusive transaction until
// it is terminated; returns once the lock is seen from here (bounded wait).
std::unique_ptr<vxtest::BackgroundProcess> hold_exclusively(const std::string &file)
{
	auto holder = std::make_unique<vxtest::BackgroundProcess>(dbtest::sqlite3_program(),
			// The probe below holds a read lock now and then: without a busy
			// timeout, BEGIN would fail when it met one and the program
			// would go on without the lock.
			std::vector<std::string>{"-cmd", ".timeout 60000", "-cmd", "BEGIN EXCLUSIVE;", "-cmd",
					"SELECT count(*) FROM sqlite_master;", file,
					// Busy inside the transaction until terminated (about
					// a minute at most).
					"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
					"LIMIT 3000000000) SELECT count(*) FROM c;"});
	const bool locked = vxtest::wait_until([&] {
		sqlite3 *db = nullptr;
		sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
		const int r = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr,
				nullptr, nullptr);
		sqlite3_close(db);
		return r == SQLITE_BUSY;
	}, vxtest::k_patience, std::chrono::milliseconds(10));
	if (!locked)
		ADD_FAILURE() << "the sqlite3 program never locked " << file;
	return holder;
}

class Rollback : public ::testing::Test
{
protected:
	std::unique_ptr<RollbackManager> open()
	{
		return std::make_unique<RollbackManager>(dir.path(), nullptr, [this] { return clock; });
	}
	std::string file() const { return dir.file("rollback.sqlite"); }
	// Every written row, oldest first, with its names joined in.
	std::string rows()
	{
		return cli(file(), "SELECT a.name, action.timestamp, action.type, action.x, action.y, "
				"action.z, o.name, n.name, action.guessedActor FROM action "
				"JOIN actor a ON a.id = action.actor LEFT JOIN node o ON o.id = oldNode "
				"LEFT JOIN node n ON n.id = newNode ORDER BY action.id");
	}

	vxtest::TempDir dir;
	s64 clock = 1'700'000'000;
};

} // namespace

TEST_F(Rollback, NewFileGetsTheTablesAndReopeningKeepsRowsAndNames)
{
	{
		auto rb = open();
		rb->reportAction(node_change({1, 2, 3}, "air", "test:stone", "player:ann"));
		rb->reportAction(node_change({1, 2, 4}, "air", "test:dirt", "player:bob"));
	}
	const std::string schema = cli(file(), ".schema");
	for (const char *name : {"TABLE `actor`", "TABLE `node`", "TABLE `action`",
				 "INDEX `actionIndex` ON `action`(`x`,`y`,`z`,`timestamp`,`actor`)",
				 "INDEX `actionTimestampActorIndex` ON `action`(`timestamp`,`actor`)"})
		EXPECT_NE(schema.find(name), std::string::npos) << name << " in\n" << schema;
	EXPECT_EQ(cli_value(file(), "SELECT count(*) FROM sqlite_master WHERE type = 'table' "
			"AND name IN ('actor', 'node', 'action')"), "3");

	const std::string dump_before = cli(file(), "SELECT * FROM action");
	{
		// The caches come back: known names keep their ids, new ones continue.
		auto rb = open();
		EXPECT_EQ(rb->getActorId("player:bob"), 2);
		EXPECT_EQ(rb->getActorId("player:cy"), 3);
		EXPECT_EQ(rb->getNodeId("test:dirt"), 3);
		EXPECT_EQ(rb->getNodeId("test:sand"), 4);
	}
	EXPECT_EQ(cli(file(), "SELECT * FROM action"), dump_before);
	EXPECT_EQ(cli_value(file(), "SELECT count(*) FROM actor"), "3");
}

TEST_F(Rollback, AnExistingFileWithRowsOpensUnchanged)
{
	cli(file(), "CREATE TABLE `actor` (`id` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
			"`name` TEXT NOT NULL);"
			"INSERT INTO actor (name) VALUES ('player:old');"
			"CREATE TABLE `action` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `actor` INTEGER "
			"NOT NULL, `timestamp` TIMESTAMP NOT NULL, `type` INTEGER NOT NULL, `list` TEXT, "
			"`index` INTEGER, `add` INTEGER, `stackNode` INTEGER, `stackQuantity` INTEGER, "
			"`nodeMeta` INTEGER, `x` INT, `y` INT, `z` INT, `oldNode` INTEGER, `oldParam1` "
			"INTEGER, `oldParam2` INTEGER, `oldMeta` TEXT, `newNode` INTEGER, `newParam1` "
			"INTEGER, `newParam2` INTEGER, `newMeta` TEXT, `guessedActor` INTEGER);"
			"INSERT INTO action (actor, timestamp, type, x, y, z) VALUES (1, 5, 1, 0, 0, 0);");
	const std::string before = cli(file(), ".dump action");
	open();
	EXPECT_EQ(cli(file(), ".dump action"), before);
}

TEST_F(Rollback, AThousandChangesReadBackAsReported)
{
	std::ostringstream expected;
	{
		auto rb = open();
		for (int i = 0; i < 1000; i++) {
			clock = 1'700'000'000 + i / 7;
			const std::string actor = "player:p" + std::to_string(i % 13);
			const std::string to = "test:n" + std::to_string(i % 17);
			rb->reportAction(node_change({(s16)i, (s16)-i, 7}, "air", to, actor));
			expected << actor << "|" << clock << "|1|" << i << "|" << -i << "|7|air|" << to
				 << "|0\n";
			// The 500th change flushes the batch.
			if (i == 498) {
				EXPECT_EQ(rb->bufferedCount(), 499u);
			} else if (i == 499) {
				EXPECT_EQ(rb->bufferedCount(), 0u);
			}
		}
		EXPECT_EQ(cli_value(file(), "SELECT count(*) FROM action"), "1000");
		rb->reportAction(node_change({0, 0, 0}, "air", "test:last", "player:p0"));
		expected << "player:p0|" << clock << "|1|0|0|0|air|test:last|0\n";
	}
	// Destruction wrote the rest.
	EXPECT_EQ(rows(), expected.str());
	EXPECT_EQ(cli_value(file(), "SELECT count(*) FROM actor"), "13");
	EXPECT_EQ(cli_value(file(), "SELECT count(*) FROM node"), "19");
}

TEST_F(Rollback, WhatIsWrittenPerChange)
{
	{
		auto rb = open();
		// Nobody acted and nobody is near: kept in memory, never written.
		rb->reportAction(node_change({50, 50, 50}, "air", "test:stone"));
		// A new actor in two changes of one batch: one name row.
		rb->reportAction(node_change({1, 0, 0}, "air", "test:stone", "player:new"));
		rb->reportAction(node_change({2, 0, 0}, "air", "test:stone", "player:new"));
		// Names are bound, never spliced into the statement text.
		rb->reportAction(node_change({3, 0, 0}, "a'); DROP TABLE action; --",
				"x\"y", "player:o'brien"));
		// A guessed inventory change keeps its guess flag.
		RollbackAction guessed = inventory_change("nodemeta:4,5,6", true, "test:gold", 3,
				"player:new");
		guessed.actor_is_guess = true;
		rb->reportAction(guessed);
		rb->reportAction(inventory_change("player:new", false, "test:gold", 1, "player:new"));
	}
	EXPECT_EQ(cli_value(file(), "SELECT count(*) FROM actor WHERE name = 'player:new'"), "1");
	EXPECT_EQ(rows(), "player:new|1700000000|1|1|0|0|air|test:stone|0\n"
			  "player:new|1700000000|1|2|0|0|air|test:stone|0\n"
			  "player:o'brien|1700000000|1|3|0|0|a'); DROP TABLE action; --|x\"y|0\n"
			  "player:new|1700000000|2|4|5|6|||1\n"
			  "player:new|1700000000|2||||||0\n");
	EXPECT_EQ(cli(file(), "SELECT list, \"index\", \"add\", n.name, stackQuantity, nodeMeta "
			"FROM action JOIN node n ON n.id = stackNode WHERE type = 2 ORDER BY action.id"),
			"main|3|1|test:gold|3|1\nmain|3|0|test:gold|1|0\n");
}

TEST_F(Rollback, AnEmptyBatchRunsOnlyTheTransaction)
{
	auto rb = open();
	const std::string before = cli(file(), ".dump");
	rb->flush();
	EXPECT_EQ(cli(file(), ".dump"), before);
	EXPECT_EQ(rb->bufferedCount(), 0u);
}

TEST_F(Rollback, UnusableFilesRefuseConstruction)
{
	{
		auto rb = open();
	}
	// A file nobody may write.
	ASSERT_EQ(chmod(file().c_str(), 0444), 0);
	if (access(file().c_str(), W_OK) != 0) { // root writes anyway
		const std::string message = dbtest::messageOf([&] { open(); });
		EXPECT_EQ(message.rfind("RollbackManager: SQLite3 error (", 0), 0u) << message;
		EXPECT_NE(message.find("readonly"), std::string::npos) << message;
	}
	ASSERT_EQ(chmod(file().c_str(), 0644), 0);

	// A name SQLite cannot open as a file at all, whoever runs the test.
	{
		vxtest::TempDir other;
		std::filesystem::create_directory(other.file("rollback.sqlite"));
		const std::string message = dbtest::messageOf(
				[&] { RollbackManager(other.path(), nullptr); });
		EXPECT_EQ(message.rfind("RollbackManager: SQLite3 error (", 0), 0u) << message;
		EXPECT_NE(message.find("unable to open"), std::string::npos) << message;
	}

	// A file another program holds exclusively.
	auto holder = hold_exclusively(file());
	const std::string message = dbtest::messageOf([&] { open(); });
	EXPECT_EQ(message.rfind("RollbackManager: SQLite3 error (", 0), 0u) << message;
	EXPECT_NE(message.find("locked"), std::string::npos) << message;
	holder->terminate();
	holder->wait(10);
}

TEST_F(Rollback, ABatchThatCannotBeCommittedIsWrittenOnceLater)
{
	auto rb = open();
	rb->reportAction(node_change({1, 0, 0}, "air", "test:stone", "player:ann"));
	rb->reportAction(node_change({2, 0, 0}, "air", "test:wood", "player:bob"));
	{
		auto holder = hold_exclusively(file());
		vxtest::LogCapture errors(LL_ERROR);
		rb->flush();
		EXPECT_EQ(rb->bufferedCount(), 2u);
		EXPECT_EQ(errors.count("RollbackManager: could not write 2 changes to "), 1u) << errors.joined();
		EXPECT_NE(errors.joined().find(file()), std::string::npos) << errors.joined();
		holder->terminate();
		holder->wait(10);
	}
	rb->flush();
	EXPECT_EQ(rb->bufferedCount(), 0u);
	rb->flush();
	EXPECT_EQ(rows(), "player:ann|1700000000|1|1|0|0|air|test:stone|0\n"
			  "player:bob|1700000000|1|2|0|0|air|test:wood|0\n");
}

TEST_F(Rollback, WhichChangesAreRecordedAndUnderWhom)
{
	struct Case
	{
		const char *what;
		RollbackAction action;
		std::string current_actor;
		bool current_guess;
		bool recorded;
		std::string actor;
		bool guess;
	} cases[] = {
		{"same node", node_change({0, 0, 0}, "test:a", "test:a", "x"), "", false, false, "", false},
		{"light only", node_change({0, 0, 0}, "test:a", "test:a", "x", 3, 14), "", false, false,
				"", false},
		{"new node", node_change({0, 0, 0}, "air", "test:a", "x"), "", false, true, "x", false},
		{"own actor wins", node_change({0, 0, 0}, "air", "test:a", "x"), "cur", false, true,
				"x", false},
		{"current actor", node_change({0, 0, 0}, "air", "test:a"), "cur", true, true, "cur",
				true},
		{"inventory, same stack", inventory_change("player:x", true, "test:a", 1), "cur",
				false, true, "cur", false},
		{"no actor, nobody near", node_change({0, 0, 0}, "air", "test:a"), "", false, true,
				"", false},
	};
	for (Case &c : cases) {
		SCOPED_TRACE(c.what);
		vxtest::TempDir own;
		RollbackManager rb(own.path(), nullptr, [] { return s64(100); });
		rb.setActor(c.current_actor, c.current_guess);
		rb.reportAction(c.action);
		const auto recorded = rb.getRevertActions("", 10);
		ASSERT_EQ(rb.bufferedCount(), 0u);
		if (!c.recorded || c.actor.empty()) {
			EXPECT_TRUE(recorded.empty());
			continue;
		}
		ASSERT_EQ(recorded.size(), 1u);
		EXPECT_EQ(recorded.front().actor, c.actor);
		EXPECT_EQ(recorded.front().actor_is_guess, c.guess);
		EXPECT_EQ(recorded.front().unix_time, 100u);
	}
}

TEST_F(Rollback, SuspectsAreTheLatestNearActors)
{
	struct Earlier
	{
		s64 t;
		v3s16 p;
		std::string actor;
		bool guess;
	};
	struct Case
	{
		const char *what;
		std::vector<Earlier> earlier;
		v3s16 at;
		std::string suspect;
	} cases[] = {
		{"one node away scores 90", {{100, {1, 0, 0}, "ann", false}}, {0, 0, 0}, "ann"},
		{"newest above the shortcut wins",
				{{100, {1, 0, 0}, "ann", false}, {100, {0, 1, 0}, "bob", false}}, {0, 0, 0},
				"bob"},
		{"else the best score",
				{{100, {3, 0, 0}, "ann", false}, {100, {5, 5, 0}, "bob", false}}, {0, 0, 0},
				"ann"},
		{"equal scores: the newest",
				{{100, {3, 0, 0}, "ann", false}, {100, {0, 0, 3}, "bob", false}}, {0, 0, 0},
				"bob"},
		{"far away still counts, score 0", {{100, {40, 0, 0}, "ann", false}}, {0, 0, 0},
				"ann"},
		{"guesses are no suspects", {{100, {1, 0, 0}, "ann", true}}, {0, 0, 0}, ""},
		{"older than a second is forgotten", {{98, {1, 0, 0}, "ann", false}}, {0, 0, 0}, ""},
		{"one second back counts", {{99, {0, 0, 0}, "ann", false}}, {0, 0, 0}, "ann"},
		{"the newest within shortcut even if an older is nearer",
				{{100, {0, 0, 0}, "ann", false}, {100, {1, 1, 1}, "bob", false}}, {0, 0, 0},
				"bob"},
		{"a player's own inventory has no place",
				{{100, {0, 0, 0}, "", false}}, {0, 0, 0}, ""},
	};
	for (Case &c : cases) {
		SCOPED_TRACE(c.what);
		vxtest::TempDir own;
		s64 t = 0;
		RollbackManager rb(own.path(), nullptr, [&t] { return t; });
		for (const Earlier &e : c.earlier) {
			t = e.t;
			RollbackAction a = e.actor.empty() ?
					inventory_change("player:zed", true, "test:a", 1, "zed") :
					node_change(e.p, "air", "test:a", e.actor);
			a.actor_is_guess = e.guess;
			rb.reportAction(a);
		}
		t = 100;
		EXPECT_EQ(rb.getSuspect(c.at, 83, 1), c.suspect);
	}

	// A change without an actor takes the suspect, as a guess.
	vxtest::TempDir own;
	RollbackManager rb(own.path(), nullptr, [] { return s64(100); });
	rb.reportAction(node_change({0, 0, 0}, "air", "test:water", "player:ann"));
	rb.reportAction(node_change({0, -1, 0}, "air", "test:water"));
	const auto recorded = rb.getRevertActions("", 10);
	ASSERT_EQ(recorded.size(), 2u);
	EXPECT_EQ(recorded.front().actor, "player:ann");
	EXPECT_TRUE(recorded.front().actor_is_guess);
}

TEST_F(Rollback, ScopeActorRestoresThePreviousActor)
{
	auto rb = open();
	rb->setActor("player:outer", true);
	{
		RollbackScopeActor scope(rb.get(), "player:inner");
		EXPECT_EQ(rb->getActor(), "player:inner");
		EXPECT_FALSE(rb->isActorGuess());
	}
	EXPECT_EQ(rb->getActor(), "player:outer");
	EXPECT_TRUE(rb->isActorGuess());
	try {
		RollbackScopeActor scope(rb.get(), "player:thrower");
		throw BaseException("script error");
	} catch (const BaseException &) {
	}
	EXPECT_EQ(rb->getActor(), "player:outer");
	EXPECT_TRUE(rb->isActorGuess());
}

TEST_F(Rollback, NodeActorsEqualTheFilesOwnAnswer)
{
	auto rb = open();
	// Changes spread over a cube and over time, some still buffered.
	for (int i = 0; i < 300; i++) {
		clock = 1000 + i / 3;
		const s16 x = (s16)(i % 11 - 5), y = (s16)(i % 7 - 3), z = (s16)(i % 5 - 2);
		rb->reportAction(node_change({x, y, z}, "air", "test:n" + std::to_string(i % 4),
				"player:p" + std::to_string(i % 3)));
		if (i % 10 == 0)
			rb->reportAction(inventory_change("nodemeta:" + std::to_string(x) + "," +
							std::to_string(y) + "," + std::to_string(z),
					true, "test:gold", 2, "player:chest"));
		// Inventories of players are nowhere, least of all at the origin.
		if (i % 10 == 5)
			rb->reportAction(inventory_change("player:p1", false, "test:gold", 1,
					"player:p1"));
	}
	clock = 1100;
	struct Case
	{
		v3s16 pos;
		int range;
		s64 seconds;
		int limit;
	} cases[] = {
		{{0, 0, 0}, 0, 1000, 1000},
		{{0, 0, 0}, 1, 1000, 1000},
		{{0, 0, 0}, 2, 30, 1000},
		{{-5, -3, -2}, 3, 1000, 7},
		{{4, 2, 1}, 10, 60, 25},
		{{100, 0, 0}, 5, 1000, 1000},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.pos.X << "," << c.pos.Y << "," << c.pos.Z
						<< " r=" << c.range << " s=" << c.seconds << " l=" << c.limit);
		std::string got;
		for (const RollbackAction &a : rb->getNodeActors(c.pos, c.range, c.seconds, c.limit)) {
			v3s16 p;
			ASSERT_TRUE(a.getPosition(&p));
			got += a.actor + "|" + std::to_string(a.unix_time) + "|" +
					std::to_string((int)a.type) + "|" + std::to_string(p.X) + "|" +
					std::to_string(p.Y) + "|" + std::to_string(p.Z) + "\n";
		}
		const std::string sql = "SELECT a.name, timestamp, type, x, y, z FROM action "
				"JOIN actor a ON a.id = action.actor WHERE timestamp >= " +
				std::to_string(clock - c.seconds) + " AND (type = 1 OR nodeMeta = 1) "
				"AND x BETWEEN " + std::to_string(c.pos.X - c.range) + " AND " +
				std::to_string(c.pos.X + c.range) + " AND y BETWEEN " +
				std::to_string(c.pos.Y - c.range) + " AND " +
				std::to_string(c.pos.Y + c.range) + " AND z BETWEEN " +
				std::to_string(c.pos.Z - c.range) + " AND " +
				std::to_string(c.pos.Z + c.range) +
				" ORDER BY timestamp DESC, action.id DESC LIMIT " + std::to_string(c.limit);
		EXPECT_EQ(got, cli(file(), sql));
	}
	EXPECT_TRUE(rb->getNodeActors({0, 0, 0}, -1, 1000, 10).empty());
	EXPECT_TRUE(rb->getNodeActors({0, 0, 0}, 5, 1000, -1).empty());
	EXPECT_TRUE(rb->getNodeActors({0, 0, 0}, 5, -1, 10).empty());
	// A span reaching before all time reads everything.
	EXPECT_EQ(rb->getNodeActors({0, 0, 0}, 100, LLONG_MAX, 100000).size(), 330u);
}

TEST_F(Rollback, RevertActionsPerActor)
{
	auto rb = open();
	clock = 10;
	rb->reportAction(node_change({1, 0, 0}, "air", "test:a", "player:ann"));
	clock = 20;
	rb->reportAction(node_change({2, 0, 0}, "air", "test:b", "player:bob"));
	rb->reportAction(inventory_change("nodemeta:2,0,0", true, "test:gold", 4, "player:ann"));
	clock = 30;
	rb->reportAction(node_change({3, 0, 0}, "air", "test:c", "player:ann"));

	auto texts = [](const std::list<RollbackAction> &actions) {
		std::string s;
		for (const RollbackAction &a : actions)
			s += a.actor + " " + a.toString() + "\n";
		return s;
	};
	EXPECT_EQ(texts(rb->getRevertActions("player:ann", 100)),
			"player:ann set_node (3,0,0): air, 0, 0 -> test:c, 0, 0\n"
			"player:ann modify_inventory_stack (nodemeta:2,0,0, main, 3, add, test:gold 4)\n"
			"player:ann set_node (1,0,0): air, 0, 0 -> test:a, 0, 0\n");
	EXPECT_EQ(texts(rb->getRevertActions("player:ann", 15)),
			"player:ann set_node (3,0,0): air, 0, 0 -> test:c, 0, 0\n"
			"player:ann modify_inventory_stack (nodemeta:2,0,0, main, 3, add, test:gold 4)\n");
	EXPECT_EQ(texts(rb->getRevertActions("", 15)),
			"player:ann set_node (3,0,0): air, 0, 0 -> test:c, 0, 0\n"
			"player:ann modify_inventory_stack (nodemeta:2,0,0, main, 3, add, test:gold 4)\n"
			"player:bob set_node (2,0,0): air, 0, 0 -> test:b, 0, 0\n");
	EXPECT_TRUE(rb->getRevertActions("player:nobody", 100).empty());
	EXPECT_TRUE(rb->getRevertActions("player:ann", -5).empty());
}

TEST_F(Rollback, BadRowsAreSkippedOrNamedUnknown)
{
	{
		clock = 10;
		auto rb = open();
		rb->reportAction(node_change({1, 0, 0}, "air", "test:a", "player:ann"));
	}
	cli(file(), "INSERT INTO action (actor, timestamp, type, x, y, z, oldNode, newNode) VALUES "
			"(1, 50, 1, 2, 0, 0, 99, NULL),"      // unknown and missing node ids
			"(77, 50, 1, 3, 0, 0, 1, 2),"         // unknown actor
			"(1, 50, 'one', 4, 0, 0, 1, 2),"      // text as the type
			"(1, 50, 1, NULL, 0, 0, 1, 2),"       // a node change without a place
			"(1, 50, 9, 5, 0, 0, 1, 2);");        // no such type
	vxtest::LogCapture warnings(LL_WARNING);
	auto rb = open();
	clock = 60;
	std::string got;
	for (const RollbackAction &a : rb->getRevertActions("", 1000))
		got += a.actor + " " + a.toString() + "\n";
	EXPECT_EQ(got, "unknown set_node (3,0,0): air, 0, 0 -> test:a, 0, 0\n"
		       "player:ann set_node (2,0,0): unknown, 0, 0 -> unknown, 0, 0\n"
		       "player:ann set_node (1,0,0): air, 0, 0 -> test:a, 0, 0\n");
	EXPECT_EQ(dbtest::containing(warnings, "skipping row").size(), 3u);
	EXPECT_EQ(dbtest::containing(warnings, "skipping row 4 ").size(), 1u);
}

TEST_F(Rollback, ChangesThatCannotBeWrittenAtCloseAreReported)
{
	auto rb = open();
	rb->reportAction(node_change({1, 0, 0}, "air", "test:stone", "player:ann"));
	auto holder = hold_exclusively(file());
	vxtest::LogCapture errors(LL_ERROR);
	rb.reset();
	EXPECT_EQ(dbtest::containing(errors, "1 changes could not be written before closing").size(),
			1u);
	holder->terminate();
	holder->wait(10);
}
