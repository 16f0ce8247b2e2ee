// The generator's buffers and notifications from Lua while chunks are
// generated: in an emerge thread's own state (as the mapgen environment
// will make it) and in the server state's generation callbacks, on real
// emerge threads; and notification settings changed while the threads
// generate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/lua/mod_api_mapgen.h"
#include "server/world/emerge_thread.h"
#include "tests/server/lua/emerge_hook_scripting.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/server/world/emerge_world.h"

using namespace vxtest;

namespace
{

constexpr u16 GENERATE = EMERGE_FLAG_GENERATE;

// The hook's state gets this module too.
void add_mapgen_module(HookScripting::Shared &shared)
{
	shared.setup = [](lua_State *L) {
		lua_getglobal(L, "core");
		ModApiMapgen::InitializeEmerge(L, lua_gettop(L));
		lua_pop(L, 1);
	};
}

constexpr const char *EMERGE_HOOK = R"(
	local function off(a, b, d)
		return a.x == b.x + d and a.y == b.y + d and a.z == b.z + d
	end
	local stored = core.save_gen_notify("mine", {n = 5, list = {1, "two"}})
	local unlisted = core.save_gen_notify("other", 1)
	local vm, emin, emax = core.get_mapgen_object("voxelmanip")
	local e1, e2 = vm:get_emerged_area()
	local cx, cz = maxp.x - minp.x + 1, maxp.z - minp.z + 1
	local sizes = {}
	for _, name in ipairs({"heightmap", "biomemap", "heatmap", "humiditymap"}) do
		local t = core.get_mapgen_object(name)
		sizes[#sizes + 1] = t and (#t == cx * cz and "ok" or #t) or "none"
	end
	local gn = core.get_mapgen_object("gennotify")
	local inside = true
	for _, p in ipairs(gn.dungeon or {}) do
		inside = inside and p.x >= emin.x and p.x <= emax.x and p.y >= emin.y and
			p.y <= emax.y and p.z >= emin.z and p.z <= emax.z
	end
	local keys = {}
	for k in pairs(gn) do keys[#keys + 1] = k end
	table.sort(keys)
	report = table.concat({
		tostring(stored), tostring(unlisted),
		tostring(off(emin, minp, -16) and off(emax, maxp, 16)),
		tostring(off(e1, emin, 0) and off(e2, emax, 0)),
		table.concat(sizes, ","),
		#(gn.dungeon or {}) > 0 and "dungeons" or "no dungeons", tostring(inside),
		table.concat(keys, ","),
		gn.custom.mine and (gn.custom.mine.n .. gn.custom.mine.list[2]) or "no custom",
		tostring(gn.custom.other),
		select("#", core.get_mapgen_object("VoxelManip")),
		tostring(core.get_heat(minp) ~= nil),
	}, "|")
)";

TEST(ModApiMapgenInGeneration, EmergeStateSeesItsChunk)
{
	EmergeWorld w("1", "2");
	w.addMapgenNodes("v7", "777");
	HookScripting::Shared shared;
	add_mapgen_module(shared);
	shared.hook = EMERGE_HOOK;
	w.server.make_scripting = [&](EmergeThread *thread) {
		return std::make_unique<HookScripting>(thread, &w.game, shared);
	};
	w.open();
	GenNotifySettings notify;
	notify.on = (1u << GENNOTIFY_DUNGEON) | (1u << GENNOTIFY_CUSTOM);
	notify.custom = {"mine"};
	w.emerge->setGenNotify(notify);
	w.emerge->startThreads();
	Completions done;
	// Chunks deep under the surface, where dungeons are made.
	const v3s16 blocks[] = {v3s16(0, -4, 0), v3s16(2, -4, 0), v3s16(0, -6, 2)};
	for (const v3s16 &b : blocks)
		ASSERT_TRUE(w.enqueue(b, GENERATE, done));
	ASSERT_TRUE(done.waitFor(3));
	w.emerge->stopThreads();
	EXPECT_EQ(w.server.errors(), std::vector<std::string>{});

	ASSERT_EQ(shared.reports.size(), 3u);
	bool any_dungeon = false;
	for (const std::string &report : shared.reports) {
		SCOPED_TRACE(report);
		any_dungeon |= report.find("|dungeons|") != std::string::npos;
		const std::string tail = report.substr(report.find("|dungeon") + 1);
		// The generator's own arrays, one entry per column of the chunk.
		EXPECT_EQ(report.substr(0, report.find("|dungeon")),
				"true|false|true|true|ok,ok,ok,ok");
		EXPECT_NE(tail.find("|true|"), std::string::npos);
		EXPECT_NE(tail.find("|5two|nil|0|true"), std::string::npos);
	}
	EXPECT_TRUE(any_dungeon);
}

// The server state's generation callbacks run on the emerge thread: there
// the generator's objects are reachable, outside they are not.
TEST(ModApiMapgenInGeneration, ServerCallbacksSeeTheChunk)
{
	StonefieldServer s;
	g_settings->set("mg_name", "v7");
	const std::string out = s.worldPath() + "/seen.txt";
	s.addWorldMod("gen", "local OUT = [[" + out + "]]\n" + R"(
		core.set_gen_notify("dungeon")
		core.register_on_generated(function(minp, maxp)
			local vm, emin, emax = core.get_mapgen_object("voxelmanip")
			local hm = core.get_mapgen_object("heightmap")
			local gn = core.get_mapgen_object("gennotify")
			local n = (maxp.x - minp.x + 1) * (maxp.z - minp.z + 1)
			local f = assert(io.open(OUT, "a"))
			f:write(table.concat({#hm == n and "heightmap" or #hm,
				tostring(emin.x == minp.x - 16 and emax.y == maxp.y + 16), type(gn.custom),
				tostring(next(gn.custom))}, " "), "\n")
			f:close()
		end)
	)");
	s.start();
	EmergeManager *emerge = s.server->getEmergeManager();
	emerge->startThreads();
	ASSERT_TRUE(emerge->enqueueBlockEmerge(PEER_ID_INEXISTENT, v3s16(0, -3, 0), true, true));
	const std::string line = wait_for_first_line(out, 60);
	emerge->stopThreads();
	EXPECT_EQ(line, "heightmap true table nil");
}

// Notification settings changed over and over while two threads generate:
// each chunk works on the copy it took as it started, and sees what was
// asked for after the generators were made (run under ThreadSanitizer by
// test.sh). Every version keeps the custom id "a".
TEST(ModApiMapgenInGeneration, NotifySettingsChangeWhileThreadsGenerate)
{
	EmergeWorld w("2", "1");
	w.addMapgenNodes("v7", "777");
	HookScripting::Shared shared;
	add_mapgen_module(shared);
	shared.hook = R"(
		local stored = core.save_gen_notify("a", {1, 2})
		local custom = core.get_mapgen_object("gennotify").custom
		report = tostring(stored) .. " " .. tostring(custom.a and custom.a[2])
	)";
	w.server.make_scripting = [&](EmergeThread *thread) {
		return std::make_unique<HookScripting>(thread, &w.game, shared);
	};
	const auto wanted = [](u32 i) {
		GenNotifySettings s;
		s.on = (1u << GENNOTIFY_CUSTOM) | (1u << GENNOTIFY_DECORATION) |
				((i & 1) ? (1u << GENNOTIFY_DUNGEON) : 0);
		s.deco_ids = {i, i + 1};
		s.custom = {"a", std::to_string(i)};
		return s;
	};
	w.open();
	w.emerge->setGenNotify(wanted(0));
	w.emerge->startThreads();
	Completions done;
	constexpr int CHUNKS = 12;
	for (int i = 0; i < CHUNKS; i++)
		ASSERT_TRUE(w.enqueue(v3s16(i * 2, -2, 0), GENERATE, done));

	std::atomic<bool> stop{false};
	std::thread changer([&] {
		for (u32 i = 1; !stop; i++) {
			w.emerge->setGenNotify(wanted(i));
			std::this_thread::yield();
		}
	});
	const bool all_done = done.waitFor(CHUNKS);
	stop = true;
	changer.join();
	w.emerge->stopThreads();
	ASSERT_TRUE(all_done);
	EXPECT_EQ(w.server.errors(), std::vector<std::string>{});
	EXPECT_EQ(shared.reports, std::vector<std::string>(CHUNKS, "true 2"));
}

} // namespace
