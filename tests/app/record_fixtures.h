// Records of every kind that a migration must carry whole, written into a
// world's SQLite3 stores: accounts with and without privileges and login
// times at the ends of the range, a player with every field set beside one
// with the defaults, and mod entries with quotes, line feeds and UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "storage/backends.h"
#include "storage/database.h"
#include "tests/storage/bound_player.h"
#include "tests/storage/db_test_util.h"

namespace vxtest
{

inline void fill_accounts(const std::string &world)
{
	auto db = createAuthDatabase("sqlite3", world);
	AuthEntry a = dbtest::account("alice", {"interact", "shout", "server"});
	a.last_login = 4102444800;
	AuthEntry b = dbtest::account("bob");
	b.last_login = 0;
	AuthEntry c = dbtest::account("carl", {"fly"});
	for (AuthEntry *e : {&a, &b, &c})
		ASSERT_TRUE(db->createAuth(*e));
}

inline void fill_players(const std::string &world)
{
	auto db = createPlayerDatabase("sqlite3", world);
	dbtest::BoundPlayer ann("ann");
	ann.fill();
	ann.sao.getMeta().setString("quote", "say \"hi\"\nbye");
	ItemStack stack;
	stack.deSerialize("default:pick_stone 1 1000");
	ann.record.inventory.getList("main")->changeItem(0, stack);
	stack.deSerialize("default:dirt 99");
	ann.record.inventory.getList("craft")->changeItem(4, stack);
	db->savePlayer(&ann.record);
	dbtest::BoundPlayer bob("bob");
	db->savePlayer(&bob.record);
}

inline void fill_mod_storage(const std::string &world)
{
	auto db = createModStorageDatabase("sqlite3", world);
	db->beginSave();
	db->setModEntry("farming", "seed", "wheat");
	db->setModEntry("farming", "lines", "a\nb\"c\\");
	db->setModEntry("mobs", "count", "12");
	db->setModEntry("mobs", "unicode", "\xE2\x82\xAC");
	db->endSave();
}

} // namespace vxtest
