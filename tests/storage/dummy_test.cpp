#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/system/log.h"
#include "storage/database_dummy.h"
#include "tests/storage/db_test_util.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

struct DummyCase
{
	const char *what;
	std::function<void(Database_Dummy &, AuthDatabaseDummy &)> run;
};

const DummyCase DUMMY_CASES[] = {
	{"a block never saved loads empty and does not delete",
		[](Database_Dummy &db, AuthDatabaseDummy &) {
			std::string out = "stale";
			db.loadBlock(v3s16(1, 2, 3), &out);
			EXPECT_EQ(out, "");
			EXPECT_FALSE(db.deleteBlock(v3s16(1, 2, 3)));
		}},
	{"saved blocks load back, replace and delete",
		[](Database_Dummy &db, AuthDatabaseDummy &) {
			EXPECT_TRUE(db.saveBlock(v3s16(-1, 2, -3), std::string("a\0b", 3)));
			EXPECT_TRUE(db.saveBlock(v3s16(-1, 2, -3), std::string("c\0d", 3)));
			std::string out;
			db.loadBlock(v3s16(-1, 2, -3), &out);
			EXPECT_EQ(out, std::string("c\0d", 3));
			EXPECT_TRUE(db.deleteBlock(v3s16(-1, 2, -3)));
			db.loadBlock(v3s16(-1, 2, -3), &out);
			EXPECT_EQ(out, "");
		}},
	{"blocks list in key order and are appended",
		[](Database_Dummy &db, AuthDatabaseDummy &) {
			db.saveBlock(v3s16(0, 0, 1), "z");
			db.saveBlock(v3s16(5, 0, 0), "x");
			std::vector<v3s16> list = {v3s16(9, 9, 9)};
			db.listAllLoadableBlocks(list);
			EXPECT_EQ(list, (std::vector<v3s16>{v3s16(9, 9, 9), v3s16(5, 0, 0), v3s16(0, 0, 1)}));
		}},
	{"players: only the name is kept, removal always succeeds",
		[](Database_Dummy &db, AuthDatabaseDummy &) {
			RemotePlayer bob("bob", nullptr), al("al", nullptr);
			PlayerSAO sao(nullptr, &bob, 1, false);
			bob.setPlayerSAO(&sao);
			EXPECT_FALSE(db.loadPlayer(&bob, &sao));
			db.savePlayer(&bob);
			db.savePlayer(&al);

			sao.setBasePosition(v3f(10, 20, 30));
			sao.setHPRaw(7);
			bob.inventory.addList("extra", 2);
			EXPECT_TRUE(db.loadPlayer(&bob, &sao));
			EXPECT_EQ(sao.getBasePosition(), v3f(10, 20, 30));
			EXPECT_EQ(sao.getHP(), 7);
			EXPECT_NE(bob.inventory.getList("extra"), nullptr);

			std::vector<std::string> names;
			db.listPlayers(names);
			EXPECT_EQ(names, (std::vector<std::string>{"al", "bob"}));
			EXPECT_TRUE(db.removePlayer("never-saved"));
			EXPECT_TRUE(db.removePlayer("bob"));
			EXPECT_FALSE(db.loadPlayer(&bob, &sao));
		}},
	{"mod entries: set, replace, get, has, keys",
		[](Database_Dummy &db, AuthDatabaseDummy &) {
			EXPECT_TRUE(db.setModEntry("m", "k", "1"));
			EXPECT_TRUE(db.setModEntry("m", "k", "2"));
			std::string value = "untouched";
			EXPECT_FALSE(db.getModEntry("m", "absent", &value));
			EXPECT_FALSE(db.getModEntry("other", "k", &value));
			EXPECT_EQ(value, "untouched");
			EXPECT_TRUE(db.getModEntry("m", "k", &value));
			EXPECT_EQ(value, "2");
			EXPECT_TRUE(db.hasModEntry("m", "k"));
			EXPECT_FALSE(db.hasModEntry("m", "absent"));
			std::vector<std::string> keys;
			db.getModKeys("m", &keys);
			EXPECT_EQ(keys, std::vector<std::string>{"k"});
		}},
	{"getModEntries overwrites only the mod's keys",
		[](Database_Dummy &db, AuthDatabaseDummy &) {
			db.setModEntry("m", "a", "new");
			std::unordered_map<std::string, std::string> map = {{"a", "old"}, {"b", "kept"}};
			db.getModEntries("m", &map);
			db.getModEntries("no-such-mod", &map);
			EXPECT_EQ(map, (std::unordered_map<std::string, std::string>{{"a", "new"}, {"b", "kept"}}));
		}},
	{"removeModEntries empties the mod but keeps listing it",
		[](Database_Dummy &db, AuthDatabaseDummy &) {
			db.setModEntry("m", "k", "v");
			EXPECT_FALSE(db.removeModEntry("m", "absent"));
			EXPECT_TRUE(db.removeModEntries("m"));
			std::vector<std::string> mods;
			db.listMods(&mods);
			EXPECT_EQ(mods, std::vector<std::string>{"m"});
			EXPECT_FALSE(db.removeModEntries("m"));
			EXPECT_FALSE(db.removeModEntries("never-set"));
		}},
	{"accounts are numbered from 1 and ids are never reused",
		[](Database_Dummy &, AuthDatabaseDummy &auth) {
			AuthEntry a = dbtest::account("alice"), b = dbtest::account("bob"), c = dbtest::account("carol");
			EXPECT_TRUE(auth.createAuth(a));
			EXPECT_TRUE(auth.createAuth(b));
			EXPECT_EQ(a.id, 1u);
			EXPECT_EQ(b.id, 2u);
			EXPECT_TRUE(auth.deleteAuth("bob"));
			EXPECT_FALSE(auth.deleteAuth("bob"));
			EXPECT_TRUE(auth.createAuth(c));
			EXPECT_EQ(c.id, 3u);
		}},
	{"createAuth of an existing name fails and leaves the entry's id",
		[](Database_Dummy &, AuthDatabaseDummy &auth) {
			AuthEntry a = dbtest::account("alice");
			auth.createAuth(a);
			AuthEntry again = dbtest::account("alice");
			again.id = 77;
			EXPECT_FALSE(auth.createAuth(again));
			EXPECT_EQ(again.id, 77u);
		}},
	{"saveAuth rewrites an existing account only, keeping its id",
		[](Database_Dummy &, AuthDatabaseDummy &auth) {
			AuthEntry ghost = dbtest::account("ghost");
			EXPECT_FALSE(auth.saveAuth(ghost));
			AuthEntry out;
			EXPECT_FALSE(auth.getAuth("ghost", out));

			AuthEntry a = dbtest::account("alice", {"interact"});
			auth.createAuth(a);
			AuthEntry changed = dbtest::account("alice", {"shout", "fly"});
			changed.id = 99;
			changed.password = "new";
			EXPECT_TRUE(auth.saveAuth(changed));
			AuthEntry got;
			got.privileges = {"stale"};
			EXPECT_TRUE(auth.getAuth("alice", got));
			EXPECT_EQ(got.id, a.id);
			EXPECT_EQ(got.password, "new");
			EXPECT_EQ(got.privileges, (std::vector<std::string>{"shout", "fly"}));
			std::vector<std::string> names;
			auth.listNames(names);
			EXPECT_EQ(names, std::vector<std::string>{"alice"});
		}},
};

} // namespace

TEST(DummyDatabases, BehaveAsTheInMemoryStores)
{
	for (const DummyCase &c : DUMMY_CASES) {
		SCOPED_TRACE(c.what);
		Database_Dummy db;
		AuthDatabaseDummy auth;
		c.run(db, auth);
	}
}
