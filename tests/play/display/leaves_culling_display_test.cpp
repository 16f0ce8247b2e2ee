// Our game's leaves hide what stands behind them from the client's block
// culling, in the program's game loop against its dedicated server: the
// player looks at a wall of leaves three nodes thick and a slab of stone
// two map blocks behind it. The leaves let light through, so the server
// sends the slab's blocks; the client leaves them out of its draw list
// because no pixel of the wall shows what is behind it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/system/profiler.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/window_game.h"

namespace leaves_culling_display_test
{
using namespace vxtest;

constexpr const char *k_scene_mod = R"LUA(
core.register_on_joinplayer(function(player)
	player:set_physics_override({gravity = 0})
	core.set_timeofday(0.5)
	core.emerge_area({x = -48, y = -32, z = -8}, {x = 48, y = 48, z = 40}, function(_, _, remaining)
		if remaining > 0 then return end
		for x = -40, 40 do
			for y = -24, 40 do
				for z = 3, 5 do
					core.set_node({x = x, y = y, z = z}, {name = "sf_base:leaves"})
				end
				for z = 32, 33 do
					core.set_node({x = x, y = y, z = z}, {name = "sf_base:stone"})
				end
			end
		end
		player:set_pos({x = 0, y = 0, z = 0})
		player:set_look_horizontal(0)
		player:set_look_vertical(0)
		core.log("action", "leaves scene ready")
	end)
end)
)LUA";

// Runs the program's own steps, reading the draw list's culled count each
// frame from a few seconds after the scene stands until the time is up.
class CullingWatch : public ProgramFrameSteps
{
public:
	CullingWatch(const LiveServer &server, f32 &most_culled, bool &ready) :
		m_server(server), m_most_culled(most_culled), m_ready(ready)
	{
	}
	void handleFrameInput(Game &game, f32 dtime) override
	{
		ProgramFrameSteps::handleFrameInput(game, dtime);
		m_time += dtime;
		if (!m_ready && m_time - m_last_look > 0.5) {
			m_last_look = m_time;
			if (m_server.logHolds("leaves scene ready")) {
				m_ready = true;
				m_ready_at = m_time;
			}
		}
		// Blocks arrive and are meshed over the first seconds.
		if (m_ready && m_time - m_ready_at > 4.0)
			m_most_culled = std::max(m_most_culled,
					g_profiler->getValue("MapBlocks occlusion culled [#]"));
		if (m_ready ? m_time - m_ready_at > 12.0 : m_time > 90.0) {
			SDL_Event quit{};
			quit.type = SDL_QUIT;
			SDL_PushEvent(&quit);
		}
	}

private:
	const LiveServer &m_server;
	f32 &m_most_culled;
	bool &m_ready;
	f32 m_time = 0.0f, m_last_look = 0.0f, m_ready_at = 0.0f;
};

TEST(LeavesCullingDisplay, BlocksBehindAWallOfLeavesAreLeftOutOfTheDrawList)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("leafwall", k_scene_mod);
	server.user.write(LiveServer::modFolder("leafwall") + "/mod.conf",
			"name = leafwall\ndepends = sf_base\n");
	ASSERT_TRUE(server.startWorld("mg_name = singlenode\ntime_speed = 0\n"));

	f32 most_culled = 0.0f;
	bool ready = false;
	WindowGameOptions options;
	options.limit_s = 150;
	options.settings = [] { g_settings->set("viewing_range", "60"); };
	options.parts.make_frame_steps = [&] {
		return std::make_unique<CullingWatch>(server, most_culled, ready);
	};
	const GameErrorData error = play_in_window(join_start(server.port, "looker"), {}, options);

	EXPECT_EQ(error.error_message, "");
	ASSERT_TRUE(ready) << server.logText();
	EXPECT_GE(most_culled, 1.0f) << "no block behind the leaves was culled";
}

} // namespace leaves_culling_display_test
