// The Lua state of an emerge thread: what it offers mods' mapgen scripts and
// how it runs their generation callbacks, on a state built over a real
// server of our game; then the whole path through the server's emerge
// threads: a mapgen script marking chunks that the server's state reads,
// scripts failing at load or while generating, values handed to the
// server's state through the IPC store, and threads started and stopped
// over and over (run under ThreadSanitizer by test.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "mapgen/mapgen.h"
#include "script/lua/script_api_security.h"
#include "server/lua/emerge_scripting.h"
#include "server/world/emerge.h"
#include "server/world/emerge_thread.h"
#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/server/world/emerge_doubles.h"
#include "tests/support/log_capture.h"
#include "world/map/mmvmanip.h"

using namespace vxtest;

namespace
{

constexpr u16 GEN = EMERGE_FLAG_GENERATE;

std::string file_text(const std::string &path)
{
	std::ifstream is(path);
	std::ostringstream os;
	os << is.rdbuf();
	return os.str();
}

// The test mod of tests/data/mods as a mod of the world.
void add_chunk_marker(StonefieldServer &s)
{
	const std::string from = std::string(VX_TEST_DATA_DIR) + "/mods/chunk_marker/";
	for (const char *name : {"mod.conf", "init.lua", "mapgen.lua"})
		s.user.write(std::string("worlds/w/worldmods/chunk_marker/") + name,
				file_text(from + name));
}

// g_disable_mod_security for one scope.
class SandboxSwitch
{
public:
	explicit SandboxSwitch(bool disabled) { g_disable_mod_security = disabled; }
	~SandboxSwitch() { g_disable_mod_security = false; }
};

// A started server of our game; each test builds emerge states over it on
// its own thread, as an emerge thread does.
class EmergeState : public ::testing::Test
{
protected:
	void SetUp() override { s.start(); }

	std::unique_ptr<EmergeScripting> makeState()
	{
		auto state = std::make_unique<EmergeScripting>(nullptr, s.server.get());
		state->loadMod(Server::getBuiltinLuaPath() + DIR_DELIM + "init.lua", "*builtin*");
		state->checkSetByBuiltin();
		return state;
	}

	// A chunk of these blocks over a manipulator of the server's map; the
	// manipulator reads nothing, the callbacks only receive it.
	BlockMakeData chunk(v3s16 blockpos_min, v3s16 blockpos_max)
	{
		BlockMakeData data;
		data.vmanip = std::make_unique<MMVManip>(&s.server->getEnv()->getServerMap());
		data.blockpos_min = blockpos_min;
		data.blockpos_max = blockpos_max;
		return data;
	}

	StonefieldServer s;
};

TEST_F(EmergeState, CallbacksGetTheChunkCornersAndItsManipulator)
{
	auto state = makeState();
	run_code(*state, R"(
		seen = {}
		local function corner(p)
			return p.x .. "," .. p.y .. "," .. p.z
		end
		core.register_on_generated(function(vm, minp, maxp, seed)
			seen[#seen + 1] = table.concat({corner(minp), corner(maxp), string.format("%d", seed),
				tostring(vm == core.vmanip), type(vm.get_emerged_area)}, " ")
		end)
		core.register_on_generated(function(vm)
			seen[#seen + 1] = tostring(vm == core.vmanip)
		end)
	)");
	const struct
	{
		v3s16 min, max;
		u32 seed;
		const char *seen;
	} cases[] = {
		{v3s16(-2, -2, -2), v3s16(2, 2, 2), 7, "-32,-32,-32 47,47,47 7 true function;true"},
		{v3s16(0, 0, 0), v3s16(4, 4, 4), 4294967295u, "0,0,0 79,79,79 4294967295 true function;true"},
		// The corners of the 16-bit node range.
		{v3s16(-2048, -2048, -2048), v3s16(-2044, -2044, -2044), 0,
				"-32768,-32768,-32768 -32689,-32689,-32689 0 true function;true"},
		{v3s16(2043, 2043, 2043), v3s16(2047, 2047, 2047), 1,
				"32688,32688,32688 32767,32767,32767 1 true function;true"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.seen);
		BlockMakeData data = chunk(c.min, c.max);
		run_code(*state, "seen = {}");
		state->on_generated(&data, c.seed);
		EXPECT_EQ(eval_code(*state, "table.concat(seen, ';')"), c.seen);
		EXPECT_EQ(eval_code(*state, "core.vmanip"), "nil");
	}
}

// The generator's manipulator belongs to the chunk: a script that kept it
// gets an error once the chunk is gone, never a dangling buffer.
TEST_F(EmergeState, AKeptManipulatorFailsCleanlyAfterItsChunk)
{
	auto state = makeState();
	run_code(*state, "core.register_on_generated(function(vm) kept = vm end)");
	{
		BlockMakeData data = chunk(v3s16(0, 0, 0), v3s16(0, 0, 0));
		state->on_generated(&data, 0);
	}
	EXPECT_NE(error_of_code(*state, "kept:get_emerged_area()").find("vm is null"),
			std::string::npos);
}

TEST_F(EmergeState, AFailingCallbackThrowsAndLeavesTheManipulatorSet)
{
	auto state = makeState();
	run_code(*state, "core.register_on_generated(function() error('no terrain today') end)");
	BlockMakeData data = chunk(v3s16(0, 0, 0), v3s16(0, 0, 0));
	std::string error;
	try {
		state->on_generated(&data, 0);
	} catch (const LuaError &e) {
		error = e.what();
	}
	EXPECT_NE(error.find("no terrain today"), std::string::npos) << error;
	EXPECT_NE(error.find("on_generated"), std::string::npos) << error;
	// The call's lock and stack were given back: the state still runs.
	EXPECT_EQ(eval_code(*state, "type(core.vmanip)"), "userdata");
}

TEST_F(EmergeState, OffersTheMapgenSubsetOfTheApi)
{
	auto state = makeState();
	const struct
	{
		const char *expr;
		const char *value;
	} cases[] = {
		{"INIT", "emerge"},
		// Present.
		{"type(ItemStack)", "function"},
		{"type(AreaStore)", "function"},
		{"type(PcgRandom)", "function"},
		{"type(PseudoRandom)", "function"},
		{"type(SecureRandom)", "function"},
		{"type(ValueNoise)", "function"},
		{"type(ValueNoiseMap)", "function"},
		{"type(VoxelManip)", "function"},
		{"type(Settings)", "function"},
		{"type(core.get_craft_result)", "function"},
		{"type(core.get_all_craft_recipes)", "function"},
		{"type(core.get_content_id)", "function"},
		{"type(core.ipc_get)", "function"},
		{"type(core.ipc_poll)", "function"},
		{"type(core.get_mapgen_object)", "function"},
		{"type(core.get_worldpath)", "function"},
		{"type(core.find_nodes_in_area_under_air)", "function"},
		{"type(core.spawn_tree)", "function"},
		// Outside a chunk the world functions have nothing to work on.
		{"select('#', core.get_node_or_nil({x = 0, y = 0, z = 0}))", "0"},
		// Missing: no objects, players, raycasts or registration here.
		{"type(Raycast)", "nil"},
		{"type(ObjectRef)", "nil"},
		{"type(core.add_entity)", "nil"},
		{"type(core.get_player_by_name)", "nil"},
		{"type(core.chat_send_all)", "nil"},
		{"type(core.register_node)", "nil"},
		{"type(core.register_mapgen_script)", "nil"},
		// The server's registries and definitions as the mods left them.
		{"core.registered_nodes['sf_base:stone'].name", "sf_base:stone"},
		{"core.registered_aliases.mapgen_stone", "sf_base:stone"},
		{"core.get_name_from_content_id(core.get_content_id('sf_base:stone'))", "sf_base:stone"},
		{"core.get_craft_result({method = 'cooking', width = 1, items = {'sf_base:cobble'}})"
		 ".item:get_name()",
				"sf_base:stone"},
		{"ItemStack('sf_base:cobble 3'):get_count()", "3"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(eval_code(*state, c.expr), c.value) << c.expr;
}

TEST_F(EmergeState, ModsLoadedAndShutdownRunTheirLists)
{
	auto state = makeState();
	run_code(*state, R"(
		heard = {}
		core.register_on_mods_loaded(function() heard[#heard + 1] = "loaded" end)
		core.register_on_shutdown(function() heard[#heard + 1] = "shutdown" end)
	)");
	state->on_mods_loaded();
	state->on_shutdown();
	EXPECT_EQ(eval_code(*state, "table.concat(heard, ',')"), "loaded,shutdown");
}

// The sandbox as the command line asks, with the server state's path
// policy; the state itself writes no message either way.
TEST_F(EmergeState, SandboxFollowsTheCommandLine)
{
	for (const bool insecure : {false, true}) {
		SCOPED_TRACE(insecure ? "insecure-no-sandbox" : "sandboxed");
		LogCapture warnings(LL_WARNING);
		LogCapture errors(LL_ERROR);
		std::unique_ptr<EmergeScripting> state;
		{
			SandboxSwitch sandbox(insecure);
			state = makeState();
		}
		EXPECT_EQ(warnings.lines(), std::vector<std::string>{});
		EXPECT_EQ(errors.lines(), std::vector<std::string>{});
		EXPECT_EQ(ScriptApiSecurity::isSecure(state->getStack()), !insecure);
		EXPECT_EQ(eval_code(*state, "type(os.execute)"), insecure ? "function" : "nil");
		EXPECT_EQ(eval_code(*state, "type(io.popen)"), insecure ? "function" : "nil");
		if (!insecure) {
			EXPECT_EQ(eval_code(*state,
					"io.open(core.get_worldpath() .. '/probe.txt', 'w') ~= nil"), "true");
			EXPECT_EQ(eval_code(*state,
					"pcall(io.open, core.get_worldpath() .. '/worldmods/probe.txt', 'w')"),
					"false");
		}
	}
}

// The server's emerge threads with the test mod's mapgen script.
class EmergeScripts : public ::testing::Test
{
protected:
	EmergeManager &emerge() { return *s.server->getEmergeManager(); }

	StonefieldServer s;
};

TEST_F(EmergeScripts, MarkersReachTheServersMapAndIpcStore)
{
	add_chunk_marker(s);
	s.start();
	Completions done;
	// The chunks of blocks -2..2 and 3..7 along x.
	ASSERT_TRUE(emerge().enqueueBlockEmergeEx(v3s16(0, 0, 0), PEER_ID_INEXISTENT, GEN,
			Completions::callback, &done));
	ASSERT_TRUE(emerge().enqueueBlockEmergeEx(v3s16(5, 0, 0), PEER_ID_INEXISTENT, GEN,
			Completions::callback, &done));
	emerge().startThreads();
	// The server's state waits for the mapgen script's value.
	const std::string first = s.eval("chunk_marker.await_chunk(30000)");
	EXPECT_TRUE(first == "-32,-32,-32 chunk_marker:marker" ||
			first == "48,-32,-32 chunk_marker:marker")
			<< first;
	ASSERT_TRUE(done.waitFor(2));
	emerge().stopThreads();
	EXPECT_EQ(done.at(0).second, EMERGE_GENERATED);
	EXPECT_EQ(done.at(1).second, EMERGE_GENERATED);
	EXPECT_FALSE(s.server->hasAsyncFatalError());

	EXPECT_EQ(s.eval("core.get_node({x = -32, y = -32, z = -32}).name"), "chunk_marker:marker");
	EXPECT_EQ(s.eval("core.get_node({x = 48, y = -32, z = -32}).name"), "chunk_marker:marker");
	EXPECT_EQ(s.eval("core.get_node({x = -31, y = -32, z = -32}).name"), "air");
	EXPECT_EQ(s.eval("core.get_node({x = 47, y = 47, z = 47}).name"), "air");
}

// A mapgen script that fails stops the server with its error: at load (the
// threads answer "cancelled" and stop), or while generating (the chunk is
// not written).
TEST(EmergeScriptFailures, StopTheServer)
{
	const struct
	{
		const char *name;
		const char *script;
		EmergeAction action;
		const char *log_line;
		const char *error_part;
	} cases[] = {
		{"error_at_load", "error('no terrain today')", EMERGE_CANCELLED,
				"Failed to load mod script inside mapgen environment.", "no terrain today"},
		{"syntax_error", "local = 1", EMERGE_CANCELLED,
				"Failed to load mod script inside mapgen environment.", "mapgen.lua"},
		{"error_when_loaded",
				"core.register_on_mods_loaded(function() error('too late') end)",
				EMERGE_CANCELLED, "Failed to load mod script inside mapgen environment.",
				"too late"},
		{"error_while_generating",
				"core.register_on_generated(function(vm, minp)\n"
				"  vm:set_node_at(minp, {name = 'sf_base:stone'})\n"
				"  error('half a chunk')\n"
				"end)",
				EMERGE_ERRORED, nullptr, "half a chunk"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		StonefieldServer server;
		server.addWorldMod("badgen",
				"core.register_mapgen_script(core.get_modpath('badgen') .. '/mapgen.lua')\n");
		server.user.write("worlds/w/worldmods/badgen/mapgen.lua", c.script);
		server.start();
		EmergeManager &em = *server.server->getEmergeManager();
		LogCapture errors(LL_ERROR);
		Completions done;
		ASSERT_TRUE(em.enqueueBlockEmergeEx(v3s16(0, 0, 0), PEER_ID_INEXISTENT, GEN,
				Completions::callback, &done));
		em.startThreads();
		ASSERT_TRUE(done.waitFor(1));
		em.stopThreads();
		EXPECT_EQ(done.at(0).second, c.action);
		if (c.log_line)
			EXPECT_TRUE(errors.contains(c.log_line));

		std::string error;
		try {
			server.server->step();
		} catch (const ServerError &e) {
			error = e.what();
		}
		EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
		// Nothing of the chunk reached the map.
		EXPECT_EQ(server.eval("core.get_node({x = -32, y = -32, z = -32}).name"), "ignore");
	}
}

// Each start builds every thread's state on that thread, and each stop
// closes it there; the chunks of every round are marked.
TEST_F(EmergeScripts, ThreadsStartedAndStoppedOverAndOver)
{
	g_settings->set("num_emerge_threads", "2");
	add_chunk_marker(s);
	s.start();
	ASSERT_EQ(emerge().getThreadCount(), 2u);
	constexpr int ROUNDS = 3;
	for (int round = 0; round < ROUNDS; round++) {
		SCOPED_TRACE(round);
		Completions done;
		for (s16 x : {0, 5})
			ASSERT_TRUE(emerge().enqueueBlockEmergeEx(v3s16(x, (s16)(round * 5), 0),
					PEER_ID_INEXISTENT, GEN, Completions::callback, &done));
		emerge().startThreads();
		ASSERT_TRUE(done.waitFor(2));
		emerge().stopThreads();
		for (size_t i = 0; i < emerge().getThreadCount(); i++)
			EXPECT_EQ(emerge().getThread(i)->getScripting(), nullptr);
	}
	EXPECT_FALSE(s.server->hasAsyncFatalError());
	for (int round = 0; round < ROUNDS; round++) {
		const std::string y = std::to_string(-32 + round * 80);
		for (const char *x : {"-32", "48"}) {
			EXPECT_EQ(s.eval(std::string("core.get_node({x = ") + x + ", y = " + y +
							  ", z = -32}).name"),
					"chunk_marker:marker")
					<< x << "," << y;
		}
	}
}

} // namespace
