// The rollback log from the server's Lua with recording on: the node
// actions a script lists are the rows the sqlite3 program selects from the
// world's rollback.sqlite for the same cube and time span, and a revert
// undoes what still stands and says what it could not undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/process.h"
#include "world/block/mapblock.h"
#include "world/map/rollback_interface.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

const char *const ROLLBACK_MOD = R"(
function actions_text(list)
	local out = {}
	for _, a in ipairs(list) do
		out[#out + 1] = table.concat({a.actor, a.time, a.pos.x, a.pos.y, a.pos.z,
			a.oldnode.name, a.oldnode.param1, a.oldnode.param2,
			a.newnode.name, a.newnode.param1, a.newnode.param2}, "|")
	end
	return table.concat(out, "\n")
end
-- A revert's result and its log as "ok|key=line|...", keys in order.
function revert_text(actor, seconds)
	local ok, log = core.rollback_revert_actions_by(actor, seconds)
	local keys = {}
	for k in pairs(log) do keys[#keys + 1] = k end
	table.sort(keys)
	local out = {tostring(ok)}
	for _, k in ipairs(keys) do out[#out + 1] = k .. "=" .. log[k] end
	return table.concat(out, "|")
end
function name_at(x, y, z) return core.get_node({x = x, y = y, z = z}).name end
)";

class Rollback : public ::testing::Test
{
protected:
	void start(bool recording)
	{
		g_settings->set("enable_rollback_recording", recording ? "true" : "false");
		s.addWorldMod("rb", ROLLBACK_MOD);
		s.start();
		// The blocks around the origin and along x, filled with air.
		ServerMap &map = s.server->getEnv()->getServerMap();
		for (s16 x = -1; x <= 1; x++)
		for (s16 y = -1; y <= 0; y++)
		for (s16 z = -1; z <= 0; z++) {
			MapBlock *block = map.emergeBlock(v3s16(x, y, z));
			ASSERT_NE(block, nullptr);
			for (s16 i = 0; i < MAP_BLOCKSIZE * MAP_BLOCKSIZE * MAP_BLOCKSIZE; i++) {
				block->setNode(v3s16(i % MAP_BLOCKSIZE, i / MAP_BLOCKSIZE % MAP_BLOCKSIZE,
						i / (MAP_BLOCKSIZE * MAP_BLOCKSIZE)), MapNode(CONTENT_AIR));
			}
		}
	}

	// A player's dig or place, as the interaction handler makes it.
	void change(const std::string &actor, v3s16 p, const char *node)
	{
		RollbackScopeActor scope(s.server->getRollbackManager(), actor);
		ServerEnvironment *env = s.server->getEnv();
		if (std::string(node) == "air") {
			ASSERT_TRUE(env->removeNode(p));
			return;
		}
		content_t id;
		ASSERT_TRUE(s.server->getNodeDefManager()->getId(node, id)) << node;
		ASSERT_TRUE(env->setNode(p, MapNode(id)));
	}

	// The rows of the file in a cube, newest first, as actions_text writes
	// them; `since` 0 for no time limit.
	std::string fileRows(v3s16 lo, v3s16 hi, s64 since, int limit)
	{
		const std::string sql =
				"SELECT a.name, act.timestamp, act.x, act.y, act.z, o.name, act.oldParam1,"
				" act.oldParam2, n.name, act.newParam1, act.newParam2 FROM action act"
				" JOIN actor a ON a.id = act.actor JOIN node o ON o.id = act.oldNode"
				" JOIN node n ON n.id = act.newNode WHERE act.x BETWEEN " +
				std::to_string(lo.X) + " AND " + std::to_string(hi.X) + " AND act.y BETWEEN " +
				std::to_string(lo.Y) + " AND " + std::to_string(hi.Y) + " AND act.z BETWEEN " +
				std::to_string(lo.Z) + " AND " + std::to_string(hi.Z) +
				" AND act.timestamp >= " + std::to_string(since) +
				" ORDER BY act.timestamp DESC, act.id DESC LIMIT " + std::to_string(limit);
		const ProcessResult r = run_process("/usr/bin/sqlite3",
				{"-readonly", s.worldPath() + "/rollback.sqlite", sql});
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		std::string out = r.out;
		while (!out.empty() && out.back() == '\n')
			out.pop_back();
		return out;
	}

	StonefieldServer s;
};

} // namespace

TEST_F(Rollback, NodeActionsAreTheFilesRowsNewestFirst)
{
	start(true);
	change("player:sam", {1, -1, 2}, "sf_base:stone");
	change("player:sam", {3, 0, 0}, "sf_base:cobble");
	change("player:sam", {1, -1, 2}, "air");
	change("player:kim", {5, 5, 5}, "sf_base:dirt");
	const s64 hour_ago = (s64)std::time(nullptr) - 3600 - 5;

	const struct Case
	{
		const char *pos;
		int range;
		int limit;
		v3s16 lo, hi;
		size_t rows;
	} cases[] = {
		// Rounded half away from zero to the node (1, -1, 2).
		{"{x = 0.5, y = -0.5, z = 2.4}", 0, 10, {1, -1, 2}, {1, -1, 2}, 2},
		{"{x = 2, y = 2, z = 2}", 5, 10, {-3, -3, -3}, {7, 7, 7}, 4},
		{"{x = 2, y = 2, z = 2}", 5, 2, {-3, -3, -3}, {7, 7, 7}, 2},
		{"{x = 3, y = 0, z = 0}", 1, 10, {2, -1, -1}, {4, 1, 1}, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.pos) + " range " + std::to_string(c.range) + " limit " +
				std::to_string(c.limit));
		const std::string lua = s.eval("actions_text(core.rollback_get_node_actions(" +
				std::string(c.pos) + ", " + std::to_string(c.range) + ", 3600, " +
				std::to_string(c.limit) + "))");
		const std::string file = fileRows(c.lo, c.hi, hour_ago, c.limit);
		EXPECT_EQ(lua, file);
		EXPECT_EQ((size_t)std::count(lua.begin(), lua.end(), '\n') + 1, c.rows) << lua;
	}
	// The newest change comes first, with whole seconds and node tables.
	const std::string newest = s.eval(
			"actions_text(core.rollback_get_node_actions({x = 1, y = -1, z = 2}, 0, 60, 1))");
	EXPECT_EQ(newest.rfind("player:sam|", 0), 0u) << newest;
	EXPECT_NE(newest.find("|1|-1|2|sf_base:stone|0|0|air|"), std::string::npos) << newest;

	// Nothing for a limit of 0 or below or a negative range; a huge span
	// of seconds saturates into "all of it".
	for (const char *call : {"{x = 1, y = -1, z = 2}, 0, 3600, 0",
			     "{x = 1, y = -1, z = 2}, 0, 3600, -5",
			     "{x = 1, y = -1, z = 2}, -1, 3600, 10"})
		EXPECT_EQ(s.eval("#core.rollback_get_node_actions(" + std::string(call) + ")"), "0")
				<< call;
	EXPECT_EQ(s.eval("#core.rollback_get_node_actions({x = 2, y = 2, z = 2}, 5, 1e300, 1e300)"),
			"4");
	EXPECT_EQ(s.eval("type(core.rollback_get_node_actions({x = 0, y = 0, z = 0}, 1, 1, 1)[1])"),
			"nil");
}

TEST_F(Rollback, RevertsUndoWhatStillStands)
{
	start(true);
	// Three changes of sam's; one of them kim changed again since.
	change("player:sam", {1, 0, 0}, "sf_base:stone");
	change("player:sam", {2, 0, 0}, "sf_base:cobble");
	change("player:sam", {3, 0, 0}, "sf_base:dirt");
	change("player:kim", {2, 0, 0}, "sf_base:sand");
	const std::string one_failed = s.eval("revert_text('player:sam', 3600)");
	EXPECT_EQ(one_failed.rfind("true|0=", 0), 0u) << one_failed;
	EXPECT_NE(one_failed.find("|1="), std::string::npos) << one_failed;
	EXPECT_NE(one_failed.find("|2="), std::string::npos) << one_failed;
	EXPECT_EQ(one_failed.find("|3="), std::string::npos) << one_failed;
	EXPECT_NE(one_failed.find(" failed"), std::string::npos) << one_failed;
	EXPECT_EQ(s.eval("name_at(1, 0, 0) .. ' ' .. name_at(2, 0, 0) .. ' ' .. name_at(3, 0, 0)"),
			"air sf_base:sand air");

	// Two of three no longer undoable: false, the third still undone.
	change("player:ann", {5, 0, 0}, "sf_base:stone");
	change("player:ann", {6, 0, 0}, "sf_base:stone");
	change("player:ann", {7, 0, 0}, "sf_base:stone");
	change("player:kim", {5, 0, 0}, "air");
	change("player:kim", {6, 0, 0}, "sf_base:dirt");
	EXPECT_EQ(s.eval("revert_text('player:ann', 3600):sub(1, 8)"), "false|0=");
	EXPECT_EQ(s.eval("name_at(5, 0, 0) .. ' ' .. name_at(6, 0, 0) .. ' ' .. name_at(7, 0, 0)"),
			"air sf_base:dirt air");

	EXPECT_EQ(s.eval("revert_text('player:nobody', 3600)"), "false|0=Nothing to do.");
	EXPECT_EQ(s.eval("revert_text('player:kim', -5)"), "false|0=Nothing to do.");
}

TEST_F(Rollback, TheEmptyActorRevertsEveryone)
{
	start(true);
	change("player:x", {1, 0, 0}, "sf_base:stone");
	change("player:y", {2, 0, 0}, "sf_base:cobble");
	EXPECT_EQ(s.eval("revert_text('', 1e300):sub(1, 5)"), "true|");
	EXPECT_EQ(s.eval("name_at(1, 0, 0) .. ' ' .. name_at(2, 0, 0)"), "air air");
}

TEST_F(Rollback, WithRecordingOffThereIsNoLog)
{
	start(false);
	EXPECT_EQ(s.server->getRollbackManager(), nullptr);
	EXPECT_EQ(s.eval("(core.rollback_get_node_actions({x = 0, y = 0, z = 0}, 1, 60, 10))"),
			"nil");
	EXPECT_EQ(s.eval("select('#', core.rollback_get_node_actions({x = 0, y = 0, z = 0},"
			 " 1, 60, 10))"),
			"0");
	EXPECT_EQ(s.eval("revert_text('player:sam', 60)"), "false");
	// Bad arguments are still refused.
	EXPECT_NE(s.errorOf("core.rollback_revert_actions_by({}, 60)"), "");
	EXPECT_NE(s.errorOf("core.rollback_get_node_actions({x = 0, y = 0, z = 0}, 'far', 1, 1)"), "");
}
