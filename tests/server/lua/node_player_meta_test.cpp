// Node, player and mod storage metadata from a real server's Lua state:
// change events with their private flag, the node metadata message a
// joined client gets, blocks saved, evicted and read back from SQLite3, a
// server restart, players who leave and come back, and the rows of
// mod_storage.sqlite read by the sqlite3 program.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/encoding/compression.h"
#include "net/protocol/networkprotocol.h"
#include "net/protocol/toclient.h"
#include "server/lua/node_meta_ref.h"
#include "server/lua/player_meta_ref.h"
#include "server/world/servermap.h"
#include "tests/server/lua/object_ref_fixture.h"
#include "tests/script/lua/stack_lua_helpers.h"
#include "tests/script/lua/test_script.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"

using namespace vxtest;

namespace
{

const char *const LUA_HELPERS = R"(
	function try(f, ...)
		local ok, res = pcall(f, ...)
		if ok then return tostring(res) end
		return "error: " .. tostring(res):gsub("^.-:%d+: ", "")
	end
	function keys(t)
		local out = {}
		for k in pairs(t) do out[#out + 1] = k end
		table.sort(out)
		return table.concat(out, ",")
	end
)";

class MetaServer : public testing::Test
{
protected:
	void SetUp() override
	{
		s.start();
		makeAirBlock(v3s16(0, 0, 0));
		s.run(LUA_HELPERS);
		m_seen = s.server->getUnsentMapEdits().size();
	}

	ServerMap &map() { return s.server->getEnv()->getServerMap(); }

	void makeAirBlock(v3s16 pos)
	{
		MapBlock *block = map().emergeBlock(pos);
		ASSERT_NE(block, nullptr);
		for (s16 i = 0; i < MAP_BLOCKSIZE * MAP_BLOCKSIZE * MAP_BLOCKSIZE; i++) {
			block->setNode(v3s16(i % MAP_BLOCKSIZE, i / MAP_BLOCKSIZE % MAP_BLOCKSIZE,
					i / (MAP_BLOCKSIZE * MAP_BLOCKSIZE)), MapNode(CONTENT_AIR));
		}
	}

	// The map edits queued for the clients since the last call, as
	// "x,y,z" and " private" for a private change.
	std::vector<std::string> newEvents()
	{
		const std::deque<MapEditEvent> &queue = s.server->getUnsentMapEdits();
		std::vector<std::string> out;
		for (size_t i = m_seen; i < queue.size(); i++) {
			const MapEditEvent &e = queue[i];
			EXPECT_EQ(e.type, MEET_BLOCK_NODE_METADATA_CHANGED);
			EXPECT_EQ(e.changed_blocks, std::vector<v3s16>{getNodeBlockPos(e.pos)});
			out.push_back(std::to_string(e.pos.X) + "," + std::to_string(e.pos.Y) + "," +
					std::to_string(e.pos.Z) + (e.private_change ? " private" : ""));
		}
		m_seen = queue.size();
		return out;
	}

	ObjectRefServer s;

private:
	size_t m_seen = 0;
};

using Events = std::vector<std::string>;

TEST_F(MetaServer, ChangesAreReportedPerKeyWithThePrivateFlag)
{
	s.run("m = core.get_meta({x = 1, y = 2, z = 3})");
	// No metadata: get and contains give no value at all.
	EXPECT_EQ(s.eval("select('#', m:get('a')) .. select('#', m:contains('a')) .. #m:get_keys() .. "
					 "m:get_string('a') .. m:get_int('a')"), "0000");
	EXPECT_EQ(map().getNodeMetadata(v3s16(1, 2, 3)), nullptr);
	// An empty value neither makes metadata nor reports anything.
	s.run("m:set_string('a', '') m:set_string('a', nil)");
	EXPECT_EQ(newEvents(), Events{});
	EXPECT_EQ(map().getNodeMetadata(v3s16(1, 2, 3)), nullptr);

	s.run("m:set_string('a', 'x') m:set_string('a', 'x') m:set_int('n', 5) m:set_float('f', 0.5)");
	EXPECT_EQ(newEvents(), (Events{"1,2,3", "1,2,3", "1,2,3"})); // the repeat changed nothing
	ASSERT_NE(map().getNodeMetadata(v3s16(1, 2, 3)), nullptr);

	// A key marked before it has a value: its change is private.
	s.run("m:mark_as_private('secret')");
	EXPECT_EQ(newEvents(), Events{"1,2,3"});
	s.run("m:mark_as_private('secret')");
	EXPECT_EQ(newEvents(), Events{}); // marked already
	s.run("m:set_string('secret', 's') m:set_string('a', 'y') m:set_string('secret', '')");
	EXPECT_EQ(newEvents(), (Events{"1,2,3 private", "1,2,3", "1,2,3 private"}));
	EXPECT_EQ(s.eval("m:get_string('secret')"), "");

	// Whole-table changes report without a key, even when a bad key stops
	// them halfway: what was cleared and stored must be saved.
	s.run("m:from_table({fields = {secret = 'v'}})");
	EXPECT_EQ(newEvents(), Events{"1,2,3"});
	EXPECT_NE(s.errorOf("m:from_table({fields = {[true] = 'v'}})"), "");
	EXPECT_EQ(newEvents(), Events{"1,2,3"});

	// Removing the last key removes the metadata, and still reports.
	s.run("m:from_table({fields = {only = 'v'}}) m:set_string('only', '')");
	EXPECT_EQ(newEvents(), (Events{"1,2,3", "1,2,3"}));
	EXPECT_EQ(map().getNodeMetadata(v3s16(1, 2, 3)), nullptr);
	EXPECT_EQ(s.eval("tostring(m:to_table() ~= nil)"), "true"); // to_table makes it again
}

TEST_F(MetaServer, PrivateMarks)
{
	s.run("m = core.get_meta({x = 4, y = 0, z = 0})");
	EXPECT_EQ(s.eval("try(function() m:mark_as_private({'a', 5, 'c'}) end)"),
			"error: \"mark_as_private: key 2 is a number, not a string\"");
	EXPECT_EQ(newEvents(), Events{"4,0,0"}); // 'a' was marked and is kept
	s.run("m:set_string('a', 'x') m:set_string('c', 'x')");
	EXPECT_EQ(newEvents(), (Events{"4,0,0 private", "4,0,0"}));
	EXPECT_EQ(s.eval("try(function() m:mark_as_private({{'nested'}}) end)"),
			"error: \"mark_as_private: key 1 is a table, not a string\"");
	s.run("m:mark_as_private(true) m:mark_as_private(nil)"); // ignored
	EXPECT_EQ(newEvents(), Events{});

	// Ten thousand keys at once: all marked, one report.
	s.run("local t = {} for i = 1, 10000 do t[i] = 'k' .. i end m:mark_as_private(t)");
	EXPECT_EQ(newEvents(), Events{"4,0,0"});
	const NodeMetadata *meta = map().getNodeMetadata(v3s16(4, 0, 0));
	ASSERT_NE(meta, nullptr);
	EXPECT_TRUE(meta->isPrivate("k1"));
	EXPECT_TRUE(meta->isPrivate("k10000"));
	// A number is the key of its text.
	s.run("m:mark_as_private(7)");
	EXPECT_TRUE(meta->isPrivate("7"));
}

TEST_F(MetaServer, InventoryInTablesAndGetInventory)
{
	s.run("m = core.get_meta({x = 5, y = 5, z = 5}) inv = m:get_inventory()");
	const NodeMetadata *meta = map().getNodeMetadata(v3s16(5, 5, 5));
	ASSERT_NE(meta, nullptr);
	EXPECT_EQ(meta->getInventory()->getListCount(), 0u);
	EXPECT_EQ(s.eval("keys(m:to_table().fields) .. '|' .. keys(m:to_table().inventory)"), "|");

	s.run("m:from_table({fields = {f = 'v'}, inventory = {main = {'stonefield:stone 3', ''}}})");
	EXPECT_EQ(s.eval("inv:get_size('main') .. ' ' .. inv:get_stack('main', 1):to_string()"),
			"2 stonefield:stone 3");
	EXPECT_EQ(s.eval("m:to_table().inventory.main[1]:get_count() .. m:get_string('f')"), "3v");
	EXPECT_EQ(s.eval("try(function() m:from_table({inventory = {[1] = {}}}) end)"),
			"error: \"from_table: the names of \"inventory\" lists must be strings\"");
	// from_table starts from nothing: the old list is gone.
	s.run("m:from_table({fields = {g = 'w'}})");
	EXPECT_EQ(s.eval("keys(m:to_table().inventory)"), "");
}

TEST_F(MetaServer, EqualityAndBadArguments)
{
	s.run("a = core.get_meta({x = 1, y = 1, z = 1}) b = core.get_meta({x = 2, y = 1, z = 1})");
	EXPECT_EQ(s.eval("tostring(a == b) .. tostring(a:equals(b))"), "truetrue"); // both absent
	s.run("a:set_string('k', 'v')");
	EXPECT_EQ(s.eval("tostring(a == b)"), "false");
	s.run("b:set_string('k', 'v')");
	EXPECT_EQ(s.eval("tostring(a == b) .. tostring(a == core.get_meta({x = 1, y = 1, z = 1}))"),
			"truetrue");
	EXPECT_EQ(s.eval("try(function() a.get_inventory(ItemStack('')) end)"),
			"error: bad argument #1 to 'get_inventory' (NodeMetaRef expected, got userdata)");
	EXPECT_EQ(s.eval("try(function() a:set_string({}, 'v') end)"),
			"error: bad argument #1 to 'set_string' (string expected, got table)");
	EXPECT_EQ(s.eval("try(function() core.get_meta('x') end) ~= 'nil'"), "true");
}

// A key the block format cannot hold is refused at once; a huge value is
// kept through a save and a reload.
TEST_F(MetaServer, SizesAtTheLimitsOfTheBlockFormat)
{
	s.run("m = core.get_meta({x = 0, y = 0, z = 0})");
	EXPECT_EQ(s.eval("try(function() m:set_string(string.rep('k', 65536), 'v') end)"),
			"error: \"Node metadata keys may be at most 65535 bytes long; this one has 65536\"");
	EXPECT_EQ(s.eval("try(function() m:from_table({fields = {[string.rep('k', 70000)] = 'v'}}) end)"),
			"error: \"Node metadata keys may be at most 65535 bytes long; this one has 70000\"");
	s.run("m:set_string(string.rep('k', 65535), 'v') big = string.rep('\\0\\1x', 400000)"
		  " m:set_string('big', big)");

	map().unloadUnreferencedBlocks();
	ASSERT_EQ(map().getBlockNoCreateNoEx(v3s16(0, 0, 0)), nullptr);
	EXPECT_EQ(s.eval("tostring(m:get('big') == big) .. m:get_string(string.rep('k', 65535))"),
			"truev");
}

TEST_F(MetaServer, EvictedBlocksAreLoadedAndMissingOnesDropWrites)
{
	s.run("m = core.get_meta({x = 1, y = 1, z = 1}) m:set_string('k', 'v') m:mark_as_private('k')");
	map().unloadUnreferencedBlocks();
	ASSERT_EQ(map().getBlockNoCreateNoEx(v3s16(0, 0, 0)), nullptr);
	s.run("m:set_string('k2', 'w')");
	EXPECT_EQ(s.eval("m:get_string('k') .. m:get_string('k2')"), "vw");
	ASSERT_NE(map().getNodeMetadata(v3s16(1, 1, 1)), nullptr);
	EXPECT_TRUE(map().getNodeMetadata(v3s16(1, 1, 1))->isPrivate("k"));

	// A block that is neither in memory nor stored: nothing is written.
	newEvents();
	LogCapture info(LL_INFO);
	s.run("far = core.get_meta({x = 1000, y = 1000, z = 1000}) far:set_string('k', 'v')");
	EXPECT_EQ(s.eval("tostring(far:from_table({fields = {k = 'v'}})) .. select('#', far:get('k'))"
					 " .. tostring(far:to_table())"),
			"false0nil");
	EXPECT_EQ(newEvents(), Events{});
	bool warned = false;
	for (const std::string &line : info.lines())
		warned |= line.find("Block not found") != std::string::npos ||
				line.find("setNodeMetadata") != std::string::npos;
	EXPECT_TRUE(warned);
	EXPECT_EQ(map().getBlockNoCreateNoEx(v3s16(62, 62, 62)), nullptr);
}

// The client's metadata message: public keys only; the private ones stay
// on the server and in the world, through a restart.
TEST_F(MetaServer, PrivateKeysNeverReachClientsAndSurviveARestart)
{
	PlayerSAO *sao = s.join(2, "ann");
	ASSERT_NE(sao, nullptr);
	sao->setBasePosition(v3f(0, 0, 0));
	FakeRemoteClient *client = s.clients->clients[2].get();
	client->state = CS_Active;
	client->SentBlock(v3s16(0, 0, 0));
	client->GotBlock(v3s16(0, 0, 0));

	s.run("m = core.get_meta({x = 2, y = 3, z = 4}) m:mark_as_private('hidden')"
		  " m:set_string('hidden', 'HIDDENVALUE') m:set_string('shown', 'SHOWNVALUE')");
	s.clients->sent.clear();
	{
		std::lock_guard<std::mutex> lock(s.server->getEnvMutex());
		s.server->sendMapEditEvents();
	}
	const std::vector<std::string> sent = s.sent(2, TOCLIENT_NODEMETA_CHANGED);
	ASSERT_EQ(sent.size(), 1u);
	// A length, then the zlib stream of the list.
	std::istringstream in(sent[0].substr(4));
	std::ostringstream list;
	decompressZlib(in, list);
	EXPECT_NE(list.str().find("SHOWNVALUE"), std::string::npos);
	EXPECT_EQ(list.str().find("hidden"), std::string::npos);
	EXPECT_EQ(list.str().find("HIDDENVALUE"), std::string::npos);
}

TEST(MetaRestart, PrivateKeysAndModStorageSurviveARestart)
{
	StonefieldServer s;
	s.start();
	{
		MapBlock *block = s.server->getEnv()->getServerMap().emergeBlock(v3s16(0, 0, 0));
		ASSERT_NE(block, nullptr);
	}
	s.run("m = core.get_meta({x = 2, y = 3, z = 4}) m:mark_as_private('hidden')"
		  " m:set_string('hidden', 'h') m:set_string('shown', 's')"
		  " st = core.get_mod_storage('keeper') st:set_string('a\\0cut', 'x\\0y')"
		  " st:set_string('big', string.rep('\\255', 1048576))"
		  " other = core.get_mod_storage('gone') other:set_string('k', 'v')"
		  " other:set_string('k2', 'v') other:from_table({fields = {only = '1'}})");
	// The step that marks the changed block for saving.
	{
		std::lock_guard<std::mutex> lock(s.server->getEnvMutex());
		s.server->sendMapEditEvents();
	}
	s.server.reset();

	// The rows on disk, as the sqlite3 program reads them.
	const ProcessResult rows = run_process("/usr/bin/sqlite3",
			{s.worldPath() + "/mod_storage.sqlite",
					"SELECT modname, hex(key), hex(value) FROM entries WHERE length(value) < 100"
					" ORDER BY modname, key;"
					"SELECT count(*), length(value) FROM entries WHERE hex(key) = '626967';"});
	ASSERT_TRUE(rows.exited && rows.exit_status == 0) << rows.err;
	EXPECT_EQ(rows.out, "gone|6F6E6C79|31\nkeeper|61|780079\n1|1048576\n");

	s.start();
	s.run("m = core.get_meta({x = 2, y = 3, z = 4})");
	EXPECT_EQ(s.eval("m:get_string('hidden') .. m:get_string('shown') .. "
					 "#core.get_mod_storage('keeper'):get('big')"),
			"hs1048576");
	const NodeMetadata *meta =
			s.server->getEnv()->getServerMap().getNodeMetadata(v3s16(2, 3, 4));
	ASSERT_NE(meta, nullptr);
	EXPECT_TRUE(meta->isPrivate("hidden"));
	EXPECT_FALSE(meta->isPrivate("shown"));
}

TEST_F(MetaServer, PlayerMetadataFollowsTheConnectedPlayer)
{
	PlayerSAO *sao = s.join(2, "ann");
	ASSERT_NE(sao, nullptr);
	s.run("pm = core.get_player_by_name('ann'):get_meta()");
	s.pushAs("nobody",
			[&](lua_State *L) { PlayerMetaRef::create(L, s.server->getEnv(), "nobody"); });
	s.run("pm:set_string('level', '3') pm:set_int('score', 10)");
	std::string place;
	EXPECT_EQ(sao->getMeta().getString("level", &place), "3");
	EXPECT_EQ(s.eval("pm:get_int('score') .. keys(pm:to_table().fields)"), "10level,score");
	EXPECT_EQ(s.eval("tostring(pm == nobody)"), "false");

	// Gone: empty reads, dropped writes, no table.
	RemotePlayer *player = sao->getPlayer();
	player->setPeerId(PEER_ID_INEXISTENT);
	const StackCase cases[] = {
		{"return pm:get_string('level')", ""},
		{"return select('#', pm:get('level')) .. select('#', pm:contains('level'))", "00"},
		{"return pm:get_int('score') + pm:get_float('score')", "0"},
		{"return #pm:get_keys()", "0"},
		{"return tostring(pm:to_table())", "nil"},
		{"return tostring(pm:from_table({fields = {x = 'y'}}))", "false"},
		{"pm:set_string('level', '9') return 'dropped'", "dropped"},
		{"return tostring(pm == nobody)", "true"},
	};
	for (const StackCase &c : cases)
		EXPECT_EQ(s.eval("try(function() " + std::string(c.code) + " end)"), c.expected) << c.code;

	// Back again: the same metadata, untouched by the dropped writes.
	player->setPeerId(2);
	EXPECT_EQ(s.eval("pm:get_string('level') .. pm:get_string('x')"), "3");
	s.run("pm:from_table(nil)");
	EXPECT_EQ(sao->getMeta().size(), 0u);
}

} // namespace

namespace
{

// Async workers have item stack metadata and none of the server's world
// classes; the wait is bounded.
TEST(MetaStates, AsyncWorkersHaveItemStackMetadataOnly)
{
	StonefieldServer s;
	s.start();
	s.run(R"(
		core.handle_async(function()
			local m = ItemStack("sf_base:stone"):get_meta()
			m:set_int("n", 7)
			return m:get_string("n") .. " " .. type(core.get_mod_storage) .. " " ..
				type(core.get_meta)
		end, function(result) async_result = result end)
	)");
	wait_for_async(s, "async_result ~= nil");
	EXPECT_EQ(s.eval("async_result"), "7 nil nil");
	EXPECT_EQ(s.eval("type(core.get_mod_storage) .. type(core.get_meta)"), "functionfunction");
}

// The environment's collector hands the changed block to the scripts in
// its next step.
TEST(MetaStates, ChangedBlocksReachTheScripts)
{
	StonefieldServer s;
	s.addWorldMod("watcher", R"(
		changes = {}
		core.register_on_mapblocks_changed(function(blocks, count)
			for hash in pairs(blocks) do changes[#changes + 1] = hash end
		end)
	)");
	s.start();
	ServerEnvironment *env = s.server->getEnv();
	ASSERT_NE(env->getServerMap().emergeBlock(v3s16(1, 0, 0)), nullptr);
	{
		std::lock_guard<std::mutex> lock(s.server->getEnvMutex());
		env->step(0.01f);
	}
	s.run("changes = {} core.get_meta({x = 17, y = 2, z = 3}):set_string('k', 'v')");
	{
		std::lock_guard<std::mutex> lock(s.server->getEnvMutex());
		env->step(0.01f);
	}
	// Block (1, 0, 0) as the callback's position hash:
	// (0 + 32768) * 2^32 + (0 + 32768) * 2^16 + (1 + 32768).
	EXPECT_EQ(s.eval("#changes .. ' ' .. string.format('%.0f', changes[1])"),
			"1 140739635871745");
}

// The client's read-only table over metadata the client map holds.
TEST(MetaStates, ClientNodeReferencesOnlyRead)
{
	TestScript script(ScriptingType::Client);
	NodeMetaRef::RegisterClient(script.getStack());
	NodeMetadata meta(nullptr);
	meta.setString("k", "v");
	for (auto [name, object] : {std::pair<const char *, IMetadata *>{"held", &meta},
				 std::pair<const char *, IMetadata *>{"none", nullptr}}) {
		lua_State *L = script.getStack();
		NodeMetaRef::createClient(L, object);
		lua_setglobal(L, name);
	}
	EXPECT_EQ(script.eval("held:get_string('k') .. held:get_int('k') .. #held:get_keys() .. "
						  "held:to_table().fields.k .. type(held.set_string) .. type(held.equals)"),
			"v01vnilnil");
	EXPECT_EQ(script.eval("select('#', none:get('k')) .. none:get_string('k') .. "
						  "tostring(none:to_table()) .. tostring(none == none)"),
			"0niltrue");
	EXPECT_EQ(script.eval("tostring(held == none)"), "false");
}

} // namespace
