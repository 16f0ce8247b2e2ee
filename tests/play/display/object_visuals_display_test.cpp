// Objects a mod makes, drawn by the real program with its own shaders on
// each driver a player may choose: the game joins the program's dedicated
// server on loopback, where a world mod sets up a walled yard at noon and,
// in front of the player, an entity shown as a node (visual "node") and
// two entities of a model with a two-joint skeleton, one held at frame 0
// (standing straight), one at frame 20 (its upper half turned aside). The
// program's own screenshot must match one reference on the OpenGL 3 driver
// with array textures for the node's tiles, on it without them, and on the
// legacy OpenGL driver (compare -metric AE -fuzz 3%, at most 32 pixels
// apart): a model frozen in its rest pose, or a node drawn black, differs
// from it by hundreds.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/core/client.h"
#include "client/core/local_player.h"
#include "base/text/string.h"
#include "client/objects/generic_cao.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/play/display/settled_shots.h"
#include "tests/support/live_server.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"

namespace
{

// The viewer's place in both mods: a walled yard (no sky in view) at noon
// with the HUD hidden, the player in it looking at where the objects go;
// then ready() puts them there.
const char *const k_yard_lua = R"LUA(
local function stand_in_yard(player, ready)
	player:hud_set_flags({hotbar = false, healthbar = false, breathbar = false, chat = false,
		crosshair = false, wielditem = false})
	core.set_timeofday(0.5)
	core.emerge_area({x = -16, y = 288, z = -16}, {x = 16, y = 320, z = 16},
		function(_, _, remaining)
			if remaining > 0 then return end
			for x = -8, 8 do
				for z = -4, 9 do
					core.set_node({x = x, y = 300, z = z}, {name = "sf_base:stone"})
					for y = 301, 312 do
						if z == 9 or x == -8 or x == 8 then
							core.set_node({x = x, y = y, z = z}, {name = "sf_base:cobble"})
						end
					end
				end
			end
			player:set_pos({x = 0, y = 301, z = -1})
			player:set_look_horizontal(0)
			player:set_look_vertical(0.1)
			ready()
		end)
end
)LUA";

const char *const k_objects_mod = R"LUA(
core.register_node("hr_obj:marker", {
	description = "marker",
	tiles = {"sf_base_grass.png"},
	groups = {oddly_breakable_by_hand = 3},
})

local function object(name, def, frame)
	def.initial_properties.physical = false
	def.initial_properties.pointable = false
	def.on_activate = function(self)
		if frame then
			self.object:set_animation({x = frame, y = frame}, 0, 0, false)
		end
	end
	core.register_entity("hr_obj:" .. name, def)
end
local bar = {
	visual = "mesh",
	mesh = "hr_obj_bar.b3d",
	textures = {"sf_base_desert_sand.png"},
	visual_size = {x = 1.5, y = 1.5, z = 1.5},
	backface_culling = false,
}
object("node", {initial_properties = {visual = "node", node = {name = "hr_obj:marker"}}})
object("straight", {initial_properties = table.copy(bar)}, 0)
object("bent", {initial_properties = table.copy(bar)}, 20)

core.register_on_joinplayer(function(player)
	stand_in_yard(player, function()
		-- Kept with the block (an object that may not be stored goes
		-- when its block is put away, as the yard's may be before the
		-- player arrives); set up again as each comes back.
		core.add_entity({x = -2.5, y = 301.5, z = 3}, "hr_obj:node")
		core.add_entity({x = 0, y = 300.5, z = 3}, "hr_obj:straight")
		core.add_entity({x = 2.5, y = 300.5, z = 3}, "hr_obj:bent")
	end)
end)
)LUA";

// The node entity's first texture, once the three objects are shown:
// whether it is a layer of an array texture.
struct YardSeen
{
	bool node_shown = false, node_array_texture = false;
	std::string driver;
	// Each object shown: its visual and where its node is, and where the
	// player stood, for a failure.
	std::string objects;
	v3f last_position;
	// Of the objects shown, those hanging below another.
	int attached = 0;
};

// The three entities of the mod, shown.
int shown_objects(Client &client, YardSeen &seen)
{
	LocalPlayer *player = client.getEnv().getLocalPlayer();
	if (!player)
		return 0;
	seen.objects.clear();
	seen.attached = 0;
	std::vector<DistanceSortedActiveObject> near;
	client.getEnv().getActiveObjects(player->getPosition(), 100.0f, near);
	int shown = 0;
	for (const DistanceSortedActiveObject &o : near) {
		auto *cao = dynamic_cast<GenericCAO *>(o.obj);
		if (!cao || cao->isLocalPlayer() || !cao->getSceneNode())
			continue;
		shown++;
		seen.attached += cao->getParent() != nullptr;
		engine::scene::ISceneNode *node = cao->getSceneNode();
		const auto text = [](v3f p) {
			return "(" + std::to_string(p.X) + ", " + std::to_string(p.Y) + ", " + std::to_string(p.Z) + ")";
		};
		seen.objects += std::string(" ") + enum_to_string(es_ObjectVisual, cao->getProperties().visual) + " at " +
				text(cao->getPosition()) + " drawn at " + text(node->getAbsolutePosition()) +
				(node->isTrulyVisible() ? "" : " hidden");
		if (cao->getParent())
			seen.objects += " (attached)";
		if (cao->getProperties().visual == OBJECTVISUAL_NODE && node->getMaterialCount() > 0) {
			const video::ITexture *texture = node->getMaterial(0).getTexture(0);
			seen.node_shown = texture != nullptr;
			seen.node_array_texture = texture && texture->getType() == video::ETT_2D_ARRAY;
		}
	}
	return shown;
}

// Waits for the player in the yard at noon with the mod's objects shown
// (that many, that many of them attached), then shoots until the shot
// matches.
class YardSteps : public ProgramFrameSteps
{
public:
	YardSteps(YardSeen &seen, vxtest::SettledShots &shots, int objects = 3, int attached = 0) :
		m_seen(seen), m_shots(shots), m_objects(objects), m_attached(attached)
	{
	}

	void updateFrame(Game &game, ProfilerGraph &graph, RunStats &stats, f32 dtime,
			const CameraOrientation &view) override
	{
		Client &client = *game.m_client;
		bool placed = false;
		const int shown = shown_objects(client, m_seen);
		if (m_shots.placed_frame < 0) {
			LocalPlayer *player = client.getEnv().getLocalPlayer();
			if (player)
				m_seen.last_position = player->getPosition();
			placed = player && m_seen.last_position.Y > 2995.0f && m_seen.last_position.Y < 3030.0f &&
					client.dayNightRatio() == 1000 && shown == m_objects &&
					m_seen.attached == m_attached;
			if (placed)
				m_seen.driver = game.m_device->getVideoDriver()->getName();
		}
		m_shots.beforeFrame(client, dtime, placed);
		ProgramFrameSteps::updateFrame(game, graph, stats, dtime, view);
		m_shots.afterFrame();
	}

private:
	YardSeen &m_seen;
	vxtest::SettledShots &m_shots;
	const int m_objects, m_attached;
};

struct DriverCase
{
	const char *video_driver;
	// "array_texture_max" for the session.
	const char *array_texture_max;
	// Whether the node's tiles are layers of array textures there.
	bool array_textures;
};

class ObjectVisualsDisplay : public ::testing::TestWithParam<DriverCase>
{
};

TEST_P(ObjectVisualsDisplay, NodeAndPosedModelsMatchTheReference)
{
	const DriverCase &c = GetParam();
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	vxtest::LiveServer server;
	server.addWorldMod("hr_obj", std::string(k_yard_lua) + k_objects_mod);
	server.skipFirstJoinHint();
	const std::string models = server.user.path() + "/" + vxtest::LiveServer::modFolder("hr_obj") + "/models";
	std::filesystem::create_directories(models);
	const vxtest::ProcessResult written = vxtest::run_process(vxtest::python3_path(),
			{std::string(VX_SOURCE_DIR) + "/tests/tools/bending_bar.py", models + "/hr_obj_bar.b3d"});
	ASSERT_TRUE(written.exited && written.exit_status == 0) << written.err;
	ASSERT_TRUE(server.startWorld("time_speed = 0\n"));

	vxtest::TempDir shot_folder;
	YardSeen seen;
	// An edge pixel or two may round apart between the drivers; a limb
	// out of place or a black node is hundreds.
	vxtest::SettledShots shots(shot_folder.path(),
			std::string(VX_SOURCE_DIR) + "/tests/play/display/references/object_visuals.png", 32);
	vxtest::WindowGameOptions options;
	options.width = 320;
	options.height = 200;
	options.settings = [&] {
		g_settings->set("video_driver", c.video_driver);
		g_settings->set("array_texture_max", c.array_texture_max);
		g_settings->set("enable_clouds", "false");
		g_settings->set("viewing_range", "40");
		g_settings->set("screenshot_path", shot_folder.path());
		g_settings->set("screenshot_format", "png");
	};
	options.parts.make_frame_steps = [&] { return std::make_unique<YardSteps>(seen, shots); };
	const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "viewer"), {}, options);

	EXPECT_EQ(error.error_message, "");
	ASSERT_GT(shots.placed_frame, 0) << "the player never stood in the yard with the objects shown: last at ("
									 << seen.last_position.X << ", " << seen.last_position.Y << ", "
									 << seen.last_position.Z << "), objects:" << seen.objects << "\n"
									 << server.logText();
	ASSERT_FALSE(shots.shots.empty()) << "the meshes never settled\n" << server.logText();
	EXPECT_TRUE(seen.node_shown) << "the node entity has no texture";
	EXPECT_EQ(seen.node_array_texture, c.array_textures) << "on " << seen.driver;

	const std::filesystem::path &last = shots.shots.back();
	shots.writeReferenceIfAsked();
	EXPECT_TRUE(shots.matched) << shots.last_difference << " pixels apart"
			<< " on " << seen.driver << " with" << seen.objects << ": shot " << last << " (the last of " << shots.shots.size() << ")";
	if (HasFailure())
		std::filesystem::copy_file(last,
				::testing::TempDir() + "/object_visuals_" + c.video_driver + "_" + c.array_texture_max + ".png",
				std::filesystem::copy_options::overwrite_existing);
}

// The legacy driver skins on the processor and has no array textures: its
// picture is the one the others must show.
INSTANTIATE_TEST_SUITE_P(Drivers, ObjectVisualsDisplay,
		::testing::Values(DriverCase{"opengl", "65535", false}, DriverCase{"opengl3", "65535", true},
				DriverCase{"opengl3", "0", false}),
		[](const ::testing::TestParamInfo<DriverCase> &info) {
			return std::string(info.param.video_driver) + (info.param.array_textures ? "_arrays" : "_plain");
		});

// A rider on its mount, drawn by the real program: in the same yard a
// world mod attaches a node entity one node above another and then moves
// the mount aside; the rider must be drawn on the mount where it went, not
// where it was made (compare -metric AE -fuzz 3%, at most 32 pixels apart).
const char *const k_riding_mod = R"LUA(
local function object(name, tile)
	core.register_node("hr_ride:" .. name .. "_look", {
		description = name,
		tiles = {tile},
		groups = {oddly_breakable_by_hand = 3},
	})
	core.register_entity("hr_ride:" .. name, {initial_properties = {
		visual = "node", node = {name = "hr_ride:" .. name .. "_look"},
		physical = false, pointable = false,
	}})
end
object("mount", "sf_base_desert_sand.png")
object("rider", "sf_base_grass.png")

core.register_on_joinplayer(function(player)
	stand_in_yard(player, function()
		-- Once the yard's blocks are active around the player: an
		-- object put away with its block comes back unattached.
		core.after(1.5, function()
			local mount = core.add_entity({x = 0, y = 301.5, z = 3}, "hr_ride:mount")
			local rider = core.add_entity({x = 2.5, y = 301.5, z = 3}, "hr_ride:rider")
			rider:set_attach(mount, "", {x = 0, y = 10, z = 0}, {x = 0, y = 0, z = 0})
			mount:set_pos({x = -1.5, y = 301.5, z = 3})
		end)
	end)
end)
)LUA";

TEST(ObjectVisualsDisplay, ARiderIsDrawnOnItsMount)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	vxtest::LiveServer server;
	server.addWorldMod("hr_ride", std::string(k_yard_lua) + k_riding_mod);
	server.skipFirstJoinHint();
	ASSERT_TRUE(server.startWorld("time_speed = 0\n"));

	vxtest::TempDir shot_folder;
	YardSeen seen;
	vxtest::SettledShots shots(shot_folder.path(),
			std::string(VX_SOURCE_DIR) + "/tests/play/display/references/object_riding.png", 32);
	vxtest::WindowGameOptions options;
	options.width = 320;
	options.height = 200;
	options.settings = [&] {
		g_settings->set("enable_clouds", "false");
		g_settings->set("viewing_range", "40");
		g_settings->set("screenshot_path", shot_folder.path());
		g_settings->set("screenshot_format", "png");
	};
	options.parts.make_frame_steps = [&] { return std::make_unique<YardSteps>(seen, shots, 2, 1); };
	const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "viewer"), {}, options);

	EXPECT_EQ(error.error_message, "");
	ASSERT_GT(shots.placed_frame, 0) << "the player never stood in the yard with the rider on its mount: last at ("
									 << seen.last_position.X << ", " << seen.last_position.Y << ", "
									 << seen.last_position.Z << "), objects:" << seen.objects << "\n"
									 << server.logText();
	ASSERT_FALSE(shots.shots.empty()) << "the meshes never settled\n" << server.logText();
	const std::filesystem::path &last = shots.shots.back();
	shots.writeReferenceIfAsked();
	EXPECT_TRUE(shots.matched) << shots.last_difference << " pixels apart with" << seen.objects
							   << ": shot " << last;
	if (HasFailure())
		std::filesystem::copy_file(last, ::testing::TempDir() + "/object_riding.png",
				std::filesystem::copy_options::overwrite_existing);
}

} // namespace
