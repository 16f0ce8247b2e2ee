// The Lua state of one emerge thread, as the mapgen environment will make
// it: the built-in layer and the "VoxelManip" class (and what the test adds
// with `setup`), its thread known. Its generation hook sets minp and maxp to
// the chunk's corners, lets the test prepare the state for the chunk, runs
// the shared hook code and keeps what the code leaves in the global report.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/lua/lua_voxelmanip.h"
#include "server/world/emerge_server.h"
#include "tests/script/lua/test_script.h"
#include "tests/server/world/emerge_world.h"

namespace vxtest
{

inline std::string lua_pos(v3s16 p)
{
	return "{x = " + std::to_string(p.X) + ", y = " + std::to_string(p.Y) + ", z = " +
			std::to_string(p.Z) + "}";
}

class HookScripting : public IEmergeScripting
{
public:
	struct Shared
	{
		// Set before the threads start, read by every thread.
		std::function<void(lua_State *)> setup;
		std::function<void(lua_State *, BlockMakeData *)> before_hook;
		std::string after_hook;

		std::mutex mutex;
		std::string hook;
		std::vector<std::string> reports;
	};

	HookScripting(EmergeThread *thread, IGameDef *gamedef, Shared &shared) :
		m_state(gamedef, thread), m_shared(shared)
	{
		if (m_shared.setup)
			m_shared.setup(m_state.getStack());
	}

	void loadMod(const std::string &, const std::string &) override {}
	void checkSetByBuiltin() override {}
	void on_mods_loaded() override {}
	void on_shutdown() override {}
	void on_generated(BlockMakeData *data, u32) override
	{
		if (m_shared.before_hook)
			m_shared.before_hook(m_state.getStack(), data);
		const v3s16 minp = data->blockpos_min * MAP_BLOCKSIZE;
		const v3s16 maxp = data->blockpos_max * MAP_BLOCKSIZE +
				v3s16(1, 1, 1) * (MAP_BLOCKSIZE - 1);
		m_state.run("minp = " + lua_pos(minp) + " maxp = " + lua_pos(maxp));
		std::string hook;
		{
			std::lock_guard<std::mutex> lock(m_shared.mutex);
			hook = m_shared.hook;
		}
		m_state.run(hook);
		const std::string report = m_state.eval("report");
		if (!m_shared.after_hook.empty())
			m_state.run(m_shared.after_hook);
		std::lock_guard<std::mutex> lock(m_shared.mutex);
		m_shared.reports.push_back(report);
	}

private:
	class State : public TestScript
	{
	public:
		State(IGameDef *gamedef, EmergeThread *thread) :
			TestScript(ScriptingType::Emerge, gamedef)
		{
			setEmergeThread(thread);
			loadScript(std::string(VX_SOURCE_DIR) + "/builtin/init.lua");
			LuaVoxelManip::Register(getStack());
		}
	};

	State m_state;
	Shared &m_shared;
};

// Opens the world with the hook state on its emerge threads, generates the
// chunk of block (0, 0, 0) and stops the threads; the chunk must come out
// generated with no error reported.
inline void generate_origin_chunk(EmergeWorld &w, HookScripting::Shared &shared)
{
	w.server.make_scripting = [&](EmergeThread *thread) {
		return std::make_unique<HookScripting>(thread, &w.game, shared);
	};
	w.open();
	w.emerge->startThreads();
	Completions done;
	ASSERT_TRUE(w.enqueue(v3s16(0, 0, 0), EMERGE_FLAG_GENERATE, done));
	ASSERT_TRUE(done.waitFor(1));
	w.emerge->stopThreads();
	EXPECT_EQ(done.at(0).second, EMERGE_GENERATED);
	EXPECT_EQ(w.server.errors(), std::vector<std::string>{});
}

} // namespace vxtest
