// Meshes that lie wholly behind nearer geometry are left out of the frame by
// the depth buffer's verdict on their boxes, in the program's game loop
// against its dedicated server: the player looks at a stone wall one node
// thick with a slab of stone two map blocks behind it, all of the slab in
// the view (a mesh beside the view has no pixel to pass either). The block rays need
// two opaque nodes on a ray and a one-node wall gives them one, so they
// keep the slab's blocks in the draw list; the box test finds them hidden.
// Then the wall goes, and from the next frames on nothing is hidden: the
// slab is drawn again as soon as it shows.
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

namespace depth_culling_display_test
{
using namespace vxtest;

constexpr const char *k_scene_mod = R"LUA(
local function fill(x1, x2, y1, y2, z1, z2, name)
	for x = x1, x2 do
		for y = y1, y2 do
			for z = z1, z2 do
				core.set_node({x = x, y = y, z = z}, {name = name})
			end
		end
	end
end
core.register_on_joinplayer(function(player)
	player:set_physics_override({gravity = 0})
	core.set_timeofday(0.5)
	core.emerge_area({x = -48, y = -32, z = -8}, {x = 48, y = 48, z = 40}, function(_, _, remaining)
		if remaining > 0 then return end
		fill(-40, 40, -24, 40, 4, 4, "sf_base:stone")
		fill(-8, 8, -6, 8, 32, 33, "sf_base:stone")
		player:set_pos({x = 0, y = 0, z = 0})
		player:set_look_horizontal(0)
		player:set_look_vertical(0)
		core.log("action", "wall scene ready")
		core.after(12, function()
			fill(-40, 40, -24, 40, 4, 4, "air")
			core.log("action", "wall gone")
		end)
	end)
end)
)LUA";

struct Counts
{
	bool ready = false, wall_gone = false;
	f32 most_hidden_with_wall = 0.0f;
	f32 most_hidden_without_wall = -1.0f;
};

// Runs the program's own steps, reading the culled counts each frame once
// the blocks have had time to arrive and be meshed.
class DepthCullingWatch : public ProgramFrameSteps
{
public:
	DepthCullingWatch(const LiveServer &server, Counts &counts) :
		m_server(server), m_counts(counts)
	{
	}

	void handleFrameInput(Game &game, f32 dtime) override
	{
		ProgramFrameSteps::handleFrameInput(game, dtime);
		m_time += dtime;
		if (m_time - m_last_look > 0.5) {
			m_last_look = m_time;
			if (!m_counts.ready && m_server.logHolds("wall scene ready")) {
				m_counts.ready = true;
				m_ready_at = m_time;
			}
			if (m_counts.ready && !m_counts.wall_gone && m_server.logHolds("wall gone")) {
				m_counts.wall_gone = true;
				m_gone_at = m_time;
			}
		}
		const f32 hidden = g_profiler->getValue("MapBlocks hidden by depth [#]");
		if (m_counts.ready && !m_counts.wall_gone && m_time - m_ready_at > 4.0) {
			m_counts.most_hidden_with_wall = std::max(m_counts.most_hidden_with_wall, hidden);
		}
		// The wall's blocks are meshed again within a few seconds, and the profiler averages over three.
		if (m_counts.wall_gone && m_time - m_gone_at > 6.0)
			m_counts.most_hidden_without_wall = std::max(m_counts.most_hidden_without_wall, hidden);
		if (m_counts.wall_gone ? m_time - m_gone_at > 10.0 : m_time > 120.0) {
			SDL_Event quit{};
			quit.type = SDL_QUIT;
			SDL_PushEvent(&quit);
		}
	}

private:
	const LiveServer &m_server;
	Counts &m_counts;
	f32 m_time = 0.0f, m_last_look = 0.0f, m_ready_at = 0.0f, m_gone_at = 0.0f;
};

TEST(DepthCullingDisplay, MeshesBehindAThinWallAreLeftOutUntilTheWallGoes)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("thinwall", k_scene_mod);
	server.user.write(LiveServer::modFolder("thinwall") + "/mod.conf",
			"name = thinwall\ndepends = sf_base\n");
	ASSERT_TRUE(server.startWorld("mg_name = singlenode\ntime_speed = 0\n"));
	Counts counts;
	WindowGameOptions options;
	options.limit_s = 150;
	options.settings = [] { g_settings->set("viewing_range", "60"); };
	options.parts.make_frame_steps = [&] {
		return std::make_unique<DepthCullingWatch>(server, counts);
	};
	const GameErrorData error = play_in_window(join_start(server.port, "looker"), {}, options);
	EXPECT_EQ(error.error_message, "");
	ASSERT_TRUE(counts.ready) << server.logText();
	ASSERT_TRUE(counts.wall_gone) << server.logText();
	EXPECT_GE(counts.most_hidden_with_wall, 1.0f) << "no mesh behind the wall was left out";
	EXPECT_EQ(counts.most_hidden_without_wall, 0.0f) << "a mesh in sight was left out";
}

} // namespace depth_culling_display_test
