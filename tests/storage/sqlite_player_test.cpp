#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "base/system/exceptions.h"
#include "storage/database_sqlite3.h"
#include "tests/storage/bound_player.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/temp_dir.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

using dbtest::cli;
using dbtest::BoundPlayer;
using dbtest::cli_value;

namespace
{

int count(const std::string &file, const std::string &table, const std::string &player)
{
	const std::string column = table == "player" ? "name" : "player";
	return std::stoi(cli_value(file, "SELECT count(*) FROM " + table +
			" WHERE " + column + " = '" + player + "';"));
}

const char *const TABLES[] = {"player", "player_inventories",
		"player_inventory_items", "player_metadata"};

} // namespace

TEST(SQLitePlayer, EveryListAndSlotGetsARow)
{
	vxtest::TempDir tmp;
	PlayerDatabaseSQLite3 db(tmp.path());
	BoundPlayer bob("bob");
	db.savePlayer(&bob.record);
	const std::string file = tmp.file("players.sqlite");
	EXPECT_EQ(cli(file, "SELECT inv_id, inv_name, inv_size, inv_width FROM player_inventories "
			"WHERE player = 'bob' ORDER BY inv_id;"),
			"0|main|32|0\n1|craft|9|3\n2|craftpreview|1|0\n3|craftresult|1|0\n");
	EXPECT_EQ(count(file, "player_inventory_items", "bob"), 43);
	EXPECT_EQ(cli_value(file, "SELECT count(*) FROM player_inventory_items WHERE item = '';"), "43");

	// A list that went away leaves no rows at the next save.
	bob.record.inventory.addList("extra", 4);
	db.savePlayer(&bob.record);
	EXPECT_EQ(count(file, "player_inventory_items", "bob"), 47);
	BoundPlayer fresh("bob");
	db.savePlayer(&fresh.record);
	EXPECT_EQ(count(file, "player_inventories", "bob"), 4);
	EXPECT_EQ(count(file, "player_inventory_items", "bob"), 43);
}

TEST(SQLitePlayer, ASecondSaveUpdatesTheRow)
{
	vxtest::TempDir tmp;
	PlayerDatabaseSQLite3 db(tmp.path());
	BoundPlayer bob("bob");
	db.savePlayer(&bob.record);
	const std::string file = tmp.file("players.sqlite");
	cli(file, "UPDATE player SET creation_date = '2001-01-01 00:00:00', "
			"modification_date = '2001-01-01 00:00:00';");
	bob.sao.setHPRaw(3);
	db.savePlayer(&bob.record);
	EXPECT_EQ(cli(file, "SELECT hp, creation_date, modification_date != '2001-01-01 00:00:00' FROM player;"),
			"3|2001-01-01 00:00:00|1\n");
}

TEST(SQLitePlayer, ARecordLoadsBackIntoThePlayerAndItsObject)
{
	vxtest::TempDir tmp;
	PlayerDatabaseSQLite3 db(tmp.path());
	{
		BoundPlayer bob("bob");
		bob.sao.setBasePosition(v3f(12.5f, -40.0f, 1e6f));
		bob.sao.setLookPitch(-33.25f);
		bob.sao.setPlayerYaw(270.5f);
		bob.sao.setHPRaw(17);
		bob.sao.setBreath(4, false);
		bob.sao.getMeta().setString("rank", "captain");
		bob.record.inventory.getList("craft")->setWidth(2);
		ItemStack pick("mymod:pick", 1, 3000, nullptr);
		pick.metadata.setString("description", "Old \"faithful\"\nsecond line");
		bob.record.inventory.getList("main")->changeItem(0, pick);
		bob.record.inventory.getList("main")->changeItem(31, ItemStack("odd name", 99, 0, nullptr));
		bob.record.inventory.getList("craft")->changeItem(4, ItemStack("mymod:stick", 3, 0, nullptr));
		EXPECT_TRUE(bob.record.isDirty());
		db.savePlayer(&bob.record);
		EXPECT_FALSE(bob.record.isDirty());
		EXPECT_FALSE(bob.sao.getMeta().isModified());
	}
	BoundPlayer bob("bob");
	ASSERT_TRUE(db.loadPlayer(&bob.record, &bob.sao));
	EXPECT_EQ(bob.sao.getBasePosition(), v3f(12.5f, -40.0f, 1e6f));
	EXPECT_EQ(bob.sao.getLookPitch(), -33.25f);
	EXPECT_EQ(bob.sao.getRotation(), v3f(0.0f, 270.5f, 0.0f));
	EXPECT_EQ(bob.sao.getHP(), 17);
	EXPECT_EQ(bob.sao.getBreath(), 4);
	EXPECT_EQ(bob.sao.getMeta().getString("rank", nullptr), "captain");
	EXPECT_FALSE(bob.sao.getMeta().isModified());
	EXPECT_EQ(bob.record.inventory.getList("craft")->getWidth(), 2u);
	const InventoryList &main = *bob.record.inventory.getList("main");
	EXPECT_EQ(main.getItem(0).getItemString(),
			"mymod:pick 1 3000 \"\\u0001description\\u0002Old \\\"faithful\\\"\\nsecond line\\u0003\"");
	EXPECT_EQ(main.getItem(31), ItemStack("odd name", 99, 0, nullptr));
	EXPECT_EQ(main.getUsedSlots(), 2u);
	EXPECT_EQ(bob.record.inventory.getList("craft")->getItem(4).getItemString(), "mymod:stick 3");
	// The loaded values differ from a new object's.
	EXPECT_TRUE(bob.record.isDirty());
}

TEST(SQLitePlayer, HPAndBreathFromOtherToolsAreClamped)
{
	const struct
	{
		const char *hp, *breath;
		u16 want_hp, want_breath;
	} cases[] = {
		{"70000", "5", 65535, 5},
		{"-1", "-1", 0, 0},
		{"8", "50", 8, 10},  // breath is limited to the object's maximum
		{"4294967297", "0", 65535, 0},
	};
	vxtest::TempDir tmp;
	PlayerDatabaseSQLite3 db(tmp.path());
	BoundPlayer bob("bob");
	db.savePlayer(&bob.record);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.hp);
		cli(tmp.file("players.sqlite"), std::string("UPDATE player SET hp = ") + c.hp +
				", breath = " + c.breath + ";");
		BoundPlayer loaded("bob");
		ASSERT_TRUE(db.loadPlayer(&loaded.record, &loaded.sao));
		EXPECT_EQ(loaded.sao.getHP(), c.want_hp);
		EXPECT_EQ(loaded.sao.getBreath(), c.want_breath);
	}
}

TEST(SQLitePlayer, AbsentPlayerIsNotLoadedOrRemoved)
{
	vxtest::TempDir tmp;
	PlayerDatabaseSQLite3 db(tmp.path());
	BoundPlayer ghost("ghost");
	ghost.sao.setBasePosition(v3f(1, 2, 3));
	ghost.sao.setHPRaw(9);
	ghost.record.setDirty(false);
	EXPECT_FALSE(db.loadPlayer(&ghost.record, &ghost.sao));
	EXPECT_EQ(ghost.sao.getBasePosition(), v3f(1, 2, 3));
	EXPECT_EQ(ghost.sao.getHP(), 9);
	EXPECT_EQ(ghost.record.inventory.getListCount(), 4u);
	EXPECT_FALSE(ghost.record.isDirty());
	EXPECT_FALSE(db.removePlayer("ghost"));
}

TEST(SQLitePlayer, RemovingAPlayerLeavesNoRowAnywhere)
{
	vxtest::TempDir tmp;
	PlayerDatabaseSQLite3 db(tmp.path());
	BoundPlayer bob("bob"), al("al");
	bob.sao.getMeta().setString("k", "v");
	al.sao.getMeta().setString("k", "v");
	db.savePlayer(&bob.record);
	db.savePlayer(&al.record);
	EXPECT_TRUE(db.removePlayer("bob"));
	const std::string file = tmp.file("players.sqlite");
	for (const char *table : TABLES) {
		EXPECT_EQ(count(file, table, "bob"), 0) << table;
		EXPECT_GT(count(file, table, "al"), 0) << table;
	}
	std::vector<std::string> names = {"first"};
	db.listPlayers(names);
	EXPECT_EQ(names, (std::vector<std::string>{"first", "al"}));
}

TEST(SQLitePlayer, NamesAndMetadataThatLookLikeSQLRoundTrip)
{
	vxtest::TempDir tmp;
	PlayerDatabaseSQLite3 db(tmp.path());
	const std::string evil = "x'); DROP TABLE player;--";
	const std::string quoted = "say \"hi\" 'there'";
	const std::string with_nul("a\0b", 3);
	{
		BoundPlayer p(evil);
		p.sao.getMeta().setString(evil, quoted);
		p.sao.getMeta().setString(quoted, evil);
		p.sao.getMeta().setString("nul", with_nul);
		db.savePlayer(&p.record);
	}
	EXPECT_EQ(cli_value(tmp.file("players.sqlite"), "SELECT count(*) FROM player;"), "1");
	BoundPlayer p(evil);
	ASSERT_TRUE(db.loadPlayer(&p.record, &p.sao));
	EXPECT_EQ(p.sao.getMeta().getString(evil, nullptr), quoted);
	EXPECT_EQ(p.sao.getMeta().getString(quoted, nullptr), evil);
	EXPECT_EQ(p.sao.getMeta().getString("nul", nullptr), with_nul);
	std::vector<std::string> names;
	db.listPlayers(names);
	EXPECT_EQ(names, std::vector<std::string>{evil});
	EXPECT_TRUE(db.removePlayer(evil));
}

TEST(SQLitePlayer, RowsWrittenByOtherToolsLoadSafely)
{
	vxtest::TempDir tmp;
	PlayerDatabaseSQLite3 db(tmp.path());
	{
		BoundPlayer bob("bob");
		db.savePlayer(&bob.record);
	}
	const std::string file = tmp.file("players.sqlite");
	cli(file, "INSERT INTO player_metadata VALUES ('bob', 'empty', '');"
			"INSERT INTO player_metadata VALUES ('bob', 'kept', 'yes');"
			"UPDATE player_inventories SET inv_size = 5 WHERE inv_name = 'main';");
	BoundPlayer bob("bob");
	bob.record.inventory.addList("mine", 2);
	ASSERT_TRUE(db.loadPlayer(&bob.record, &bob.sao));
	// An empty value makes no key; a stored list is emptied and resized;
	// a list without rows stays as it was.
	EXPECT_FALSE(bob.sao.getMeta().contains("empty"));
	EXPECT_TRUE(bob.sao.getMeta().contains("kept"));
	EXPECT_EQ(bob.record.inventory.getList("main")->getSize(), 5u);
	ASSERT_NE(bob.record.inventory.getList("mine"), nullptr);

	const struct
	{
		const char *sql;
		const char *error;
	} bad[] = {
		{"UPDATE player_inventories SET inv_size = 4294967295 WHERE inv_name = 'main';",
			"Player \"bob\": inventory list \"main\": size 4294967295 outside 0..65535"},
		{"UPDATE player_inventories SET inv_size = -2 WHERE inv_name = 'main';",
			"Player \"bob\": inventory list \"main\": size -2 outside 0..65535"},
		{"UPDATE player_inventories SET inv_name = 'two words' WHERE inv_name = 'main';",
			"Player \"bob\": inventory list \"two words\": not a valid list name"},
		{"UPDATE player_inventory_items SET slot_id = 40, item = 'x' WHERE inv_id = 0 AND slot_id = 3;",
			"Player \"bob\": inventory list \"main\", slot 40: outside the list"},
		{"UPDATE player_inventory_items SET item = '\"x\"y' WHERE inv_id = 1 AND slot_id = 3;",
			"Player \"bob\": inventory list \"craft\", slot 3: Unexpected text after item name"},
		{"UPDATE player_inventory_items SET item = 'MBOItem' WHERE inv_id = 0 AND slot_id = 7;",
			"Player \"bob\": inventory list \"main\", slot 7: MBOItem not supported anymore"},
	};
	for (const auto &c : bad) {
		SCOPED_TRACE(c.sql);
		{
			BoundPlayer fresh("bob");
			db.savePlayer(&fresh.record);
		}
		cli(file, c.sql);
		BoundPlayer loaded("bob");
		try {
			db.loadPlayer(&loaded.record, &loaded.sao);
			ADD_FAILURE() << "loaded";
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), c.error);
		}
		// The store is still usable.
		EXPECT_TRUE(db.removePlayer("bob"));
	}
}

TEST(SQLitePlayer, AFailedSaveRollsBackAndTheNextSucceeds)
{
	vxtest::TempDir tmp;
	dbtest::Switchable<PlayerDatabaseSQLite3> db(tmp.path());
	const std::string file = tmp.file("players.sqlite");
	BoundPlayer bob("bob");
	bob.sao.setHPRaw(11);
	db.savePlayer(&bob.record);

	// A slot insert fails after the player row was rewritten and the old
	// lists deleted.
	cli(file, "CREATE TRIGGER no_slot_5 BEFORE INSERT ON player_inventory_items "
			"WHEN NEW.slot_id = 5 BEGIN SELECT RAISE(ABORT, 'forced'); END;");
	bob.sao.setHPRaw(2);
	bob.sao.setLookPitch(5);
	try {
		db.savePlayer(&bob.record);
		ADD_FAILURE() << "saved through the trigger";
	} catch (const DatabaseException &e) {
		EXPECT_STREQ(e.what(), "forced");
	}
	EXPECT_TRUE(bob.record.isDirty());
	EXPECT_EQ(cli(file, "SELECT hp FROM player;"), "11\n");
	EXPECT_EQ(count(file, "player_inventory_items", "bob"), 43);

	// A read-only file.
	db.setReadOnly(true);
	EXPECT_THROW(db.savePlayer(&bob.record), DatabaseException);
	db.setReadOnly(false);

	cli(file, "DROP TRIGGER no_slot_5;");
	db.savePlayer(&bob.record);
	EXPECT_FALSE(bob.record.isDirty());
	EXPECT_EQ(cli(file, "SELECT hp FROM player;"), "2\n");
	db.beginSave();
	db.endSave();
}

// Players saved together go in one transaction: all of them, or on a
// refusal none, each still waiting to be saved.
TEST(SQLitePlayer, PlayersSavedTogetherAreAllOrNone)
{
	vxtest::TempDir tmp;
	PlayerDatabaseSQLite3 db(tmp.path());
	const std::string file = tmp.file("players.sqlite");
	BoundPlayer ann("ann"), bob("bob"), cid("cid");
	db.savePlayers({&ann.record, &bob.record});
	EXPECT_EQ(cli(file, "SELECT name FROM player ORDER BY name;"), "ann\nbob\n");
	EXPECT_FALSE(ann.record.isDirty());
	db.savePlayers({});

	// Cid's slots are refused: Ann's new HP is not kept either.
	cli(file, "CREATE TRIGGER no_cid BEFORE INSERT ON player_inventory_items "
			"WHEN NEW.player = 'cid' BEGIN SELECT RAISE(ABORT, 'forced'); END;");
	ann.sao.setHPRaw(4);
	ann.record.setDirty(true);
	cid.record.setDirty(true);
	EXPECT_THROW(db.savePlayers({&ann.record, &cid.record}), DatabaseException);
	EXPECT_TRUE(ann.record.isDirty());
	EXPECT_TRUE(cid.record.isDirty());
	EXPECT_EQ(cli(file, "SELECT name, hp != 4 FROM player ORDER BY name;"), "ann|1\nbob|1\n");
	EXPECT_EQ(count(file, "player_inventory_items", "ann"), 43);

	cli(file, "DROP TRIGGER no_cid;");
	db.savePlayers({&ann.record, &cid.record, &bob.record});
	EXPECT_EQ(cli(file, "SELECT name, hp = 4 FROM player ORDER BY name;"),
			"ann|1\nbob|0\ncid|0\n");
	EXPECT_FALSE(cid.record.isDirty());
}
