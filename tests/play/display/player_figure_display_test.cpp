// Other players' figures move their limbs: two clients of the program's
// dedicated server on our game. The viewer plays in a real window; the
// walker is a second client in the same process, stepped on every frame of
// the viewer's, whose controls and look the test sets as a player's keys
// and mouse would; it faces across the viewer's look, so its limbs swing
// in the picture's plane. The server's world mod only puts the two in a
// yard at noon and keeps the walker on its spot (no speed, no gravity):
// what the walker's figure does is our game's answer to its controls. The viewer must see the walker's joints: still while it
// stands, the legs swinging while it walks, the right arm at work while it
// digs, the head tilted while it looks down; and its own client must have
// the same frame ranges for its figure in the third-person view. A
// screenshot of each stage is kept in the test's temporary folder.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/core/client.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/BoneSceneNode.h"
#include "play/game.h"
#include "tests/play/display/second_client.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"

namespace player_figure_display_test
{
using namespace vxtest;

constexpr const char *k_yard_mod = R"LUA(
core.register_on_joinplayer(function(player)
	local name = player:get_player_name()
	core.set_timeofday(0.5)
	if name ~= "viewer" then
		player:set_physics_override({speed = 0, gravity = 0, jump = 0})
		player:set_pos({x = 0, y = 301, z = 3})
		core.log("action", "FIGURE placed " .. name)
		return
	end
	player:hud_set_flags({hotbar = false, healthbar = false, breathbar = false, chat = false,
		crosshair = false, wielditem = false, minimap = false})
	player:set_physics_override({gravity = 0})
	core.emerge_area({x = -16, y = 288, z = -16}, {x = 16, y = 320, z = 16},
		function(_, _, remaining)
			if remaining > 0 then return end
			for x = -6, 6 do
				for z = -4, 10 do
					core.set_node({x = x, y = 300, z = z}, {name = "sf_base:stone"})
					for y = 301, 306 do
						core.set_node({x = x, y = y, z = z}, {name = "air"})
					end
				end
			end
			player:set_pos({x = 0, y = 301, z = -1})
			player:set_look_horizontal(0)
			player:set_look_vertical(0.15)
			core.log("action", "FIGURE placed viewer")
		end)
end)
)LUA";

// One joint of the figure's model as its animation and overrides posed it
// for the last frame drawn: its rotation (degrees), and how far forward
// (the model's +z, where the figure faces) it turns the part it moves: the
// head's up, a limb's hanging direction.
bool joint_pose(GenericCAO *figure, const char *joint, v3f &rotation, f32 *forward = nullptr)
{
	auto *node = figure ? dynamic_cast<engine::scene::AnimatedMeshSceneNode *>(
					      figure->getAnimatedMeshSceneNode())
			    : nullptr;
	engine::scene::BoneSceneNode *bone = node ? node->getJointNode(joint) : nullptr;
	if (!bone)
		return false;
	rotation = bone->getRotation();
	if (forward) {
		v3f along(0, std::string(joint) == "Head" ? 1.0f : -1.0f, 0);
		bone->getRelativeTransformation().rotateVect(along);
		*forward = along.Z;
	}
	return true;
}

// What the viewer saw of each joint over one stage: the least and the
// most of each rotation angle.
struct JointSpan
{
	v3f low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
	// The most the part leaned forward and backward (as a unit vector's z).
	f32 most_forward = -2.0f, most_backward = 2.0f;
	int samples = 0;

	void add(v3f r, f32 forward)
	{
		most_forward = std::max(most_forward, forward);
		most_backward = std::min(most_backward, forward);
		low = {std::min(low.X, r.X), std::min(low.Y, r.Y), std::min(low.Z, r.Z)};
		high = {std::max(high.X, r.X), std::max(high.Y, r.Y), std::max(high.Z, r.Z)};
		samples++;
	}
	// The widest swing about any axis.
	f32 swing() const
	{
		return samples ? std::max({high.X - low.X, high.Y - low.Y, high.Z - low.Z}) : 0.0f;
	}
	// The farthest any angle got from rest.
	f32 reach() const
	{
		return samples ? std::max({std::abs(low.X), std::abs(high.X), std::abs(low.Y), std::abs(high.Y),
					 std::abs(low.Z), std::abs(high.Z)})
			       : 0.0f;
	}
};

struct Stage
{
	const char *name;
	// The walker's controls and look for the stage.
	bool walking, digging;
	f32 pitch_degrees;
};

// Each stage first waits for the server's answer to reach the viewer,
// then watches.
constexpr f64 k_settle_s = 1.5, k_watch_s = 2.0;
const Stage k_stages[] = {
	{"stand", false, false, 0.0f},
	{"walk", true, false, 0.0f},
	{"dig", false, true, 0.0f},
	{"walk_dig", true, true, 0.0f},
	{"look_down", false, false, 60.0f},
};
const char *const k_joints[] = {"Head", "Arm_Left", "Arm_Right", "Leg_Left", "Leg_Right"};

TEST(PlayerFigureDisplay, SecondClientSeesTheWalkersLimbsMove)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("figure_yard", k_yard_mod);
	ASSERT_TRUE(server.startWorld("time_speed = 0\n"));

	TempDir shot_folder;
	TemporaryUserFolder walker_user;
	std::unique_ptr<SecondClient> second;
	Client *walker = nullptr;
	// Per stage, per joint.
	std::map<std::string, std::map<std::string, JointSpan>> seen;
	size_t stage = 0;
	f64 stage_began = -1, last_t = 0;
	// The stage of each screenshot asked for, in order.
	std::vector<std::string> shot_stages;
	v2f own_walk_range, own_dig_range;
	f32 own_speed = 0;
	std::string missing;

	const WindowScript script = [&](Game &game, ProgramFrameSteps &, f64 t) {
		Client &viewer = *game.m_client;
		if (!second) {
			second = std::make_unique<SecondClient>("walker", server.address());
			walker = &second->client();
		}
		walker->step(static_cast<f32>(std::clamp(t - last_t, 0.001, 0.1)));
		last_t = t;
		if (t > 90 || stage >= std::size(k_stages)) {
			push_sdl_quit();
			return;
		}
		GenericCAO *figure = figure_of(viewer, "walker");
		LocalPlayer *walker_player = walker->getEnv().getLocalPlayer();
		v3f probe;
		if (!walker_player || !joint_pose(figure, "Leg_Left", probe) ||
				!server.logHolds("FIGURE placed walker") || !server.logHolds("FIGURE placed viewer")) {
			missing = !walker_player ? "the walker's player" : !figure ? "the walker's figure at the viewer"
					: !joint_pose(figure, "Leg_Left", probe) ? "the figure's joints"
					: "the server's placing";
			return;
		}
		LocalPlayer *me = viewer.getEnv().getLocalPlayer();
		own_walk_range = me->local_animations[1];
		own_dig_range = me->local_animations[2];
		own_speed = me->local_animation_speed;

		const Stage &s = k_stages[stage];
		if (stage_began < 0)
			stage_began = t;
		PlayerControl &c = walker_player->control;
		c.movement_speed = s.walking ? 1.0f : 0.0f;
		c.movement_direction = 0.0f;
		c.dig = s.digging;
		c.camera_yaw = 90.0f;
		c.camera_pitch = s.pitch_degrees;
		walker_player->setPitch(s.pitch_degrees);
		walker_player->setYaw(90.0f);

		const f64 into = t - stage_began;
		if (into > k_settle_s) {
			for (const char *joint : k_joints) {
				v3f r;
				f32 forward = 0;
				if (joint_pose(figure, joint, r, &forward))
					seen[s.name][joint].add(r, forward);
			}
			if ((shot_stages.empty() || shot_stages.back() != s.name) && into > k_settle_s + 0.6) {
				shot_stages.push_back(s.name);
				viewer.makeScreenshot();
			}
		}
		if (into > k_settle_s + k_watch_s) {
			stage++;
			stage_began = -1;
		}
	};

	WindowGameOptions options;
	options.width = 320;
	options.height = 240;
	options.settings = [&] {
		g_settings->set("enable_clouds", "false");
		g_settings->set("viewing_range", "40");
		g_settings->set("screenshot_path", shot_folder.path());
		g_settings->set("screenshot_format", "png");
	};
	options.after_game = [&] {
		walker = nullptr;
		second.reset();
	};
	const GameErrorData error = play_in_window(join_start(server.port, "viewer"), script, options);
	EXPECT_EQ(error.error_message, "");
	ASSERT_EQ(stage, std::size(k_stages)) << "stopped at stage " << stage << ", waiting for " << missing
					      << "\n" << server.logText();

	const auto span = [&](const char *stage_name, const char *joint) { return seen[stage_name][joint]; };
	// Standing, nothing moves.
	for (const char *joint : k_joints)
		EXPECT_LT(span("stand", joint).swing(), 1.0f) << joint << " while standing";
	// Walking, both legs and arms swing; the head keeps still.
	for (const char *joint : {"Leg_Left", "Leg_Right", "Arm_Left", "Arm_Right"})
		EXPECT_GT(span("walk", joint).swing(), 30.0f) << joint << " while walking";
	EXPECT_LT(span("walk", "Head").swing(), 1.0f);
	// Digging on the spot, only the right arm works, and far up.
	EXPECT_GT(span("dig", "Arm_Right").swing(), 60.0f);
	// ... forward, where the figure faces: the arm lifted past level.
	EXPECT_GT(span("dig", "Arm_Right").most_forward, 0.9f);
	EXPECT_GT(span("dig", "Arm_Right").most_backward, -0.05f);
	for (const char *joint : {"Leg_Left", "Leg_Right", "Arm_Left"})
		EXPECT_LT(span("dig", joint).swing(), 1.0f) << joint << " while digging";
	// Walking and digging: the legs swing and the right arm digs.
	EXPECT_GT(span("walk_dig", "Leg_Left").swing(), 30.0f);
	EXPECT_GT(span("walk_dig", "Arm_Right").reach(), 60.0f);
	// Looking down tilts the head forward, and nothing else moves.
	EXPECT_GT(span("look_down", "Head").reach(), 45.0f);
	EXPECT_GT(span("look_down", "Head").most_backward, 0.7f);
	EXPECT_LT(span("look_down", "Leg_Left").swing(), 1.0f);
	// The viewer's own figure plays the same ranges in third person.
	EXPECT_EQ(own_walk_range, v2f(50, 90));
	EXPECT_EQ(own_dig_range, v2f(100, 120));
	EXPECT_EQ(own_speed, 30.0f);

	// A picture of the figure in each stage, kept for a person to look at.
	const std::vector<std::filesystem::path> shots = files_oldest_first(shot_folder.path());
	EXPECT_EQ(shots.size(), shot_stages.size()) << "screenshots missing";
	std::string kept;
	for (size_t i = 0; i < std::min(shots.size(), shot_stages.size()); i++) {
		const std::string to = ::testing::TempDir() + "/player_figure_" + shot_stages[i] + ".png";
		std::filesystem::copy_file(shots[i], to, std::filesystem::copy_options::overwrite_existing);
		kept += " " + to;
	}
	if (HasFailure())
		ADD_FAILURE() << "the figure's pictures:" << kept << "\n" << server.logText();
}

} // namespace player_figure_display_test
