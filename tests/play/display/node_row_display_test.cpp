// One node of every draw type in a row, drawn by the real program: the game
// joins the program's dedicated server on loopback (our game's nodes plus a
// world mod's, about 45 in all), the client runs the node visuals pass on
// them, and the program's own screenshot of the prepared scene matches its
// reference (compare -metric AE -fuzz 3%).
//
// Scene (made by the world mod when the player joins, at noon with time
// stopped): a stone floor at y 300, above the terrain and the clouds and past
// the first 200-node step of the camera offset (so the scene is drawn
// relative to a non-zero offset), walled with cobble on three sides so that
// no sky shows, the player at (0, 301, -1) looking north and a little down, and two rows from west to east - at z 4: normal, glass, framed
// glass, optional framed glass, all faces, optional all faces, liquid
// source, flowing liquid, torch; at z 7, on a ledge two nodes high: sign,
// plant, fire, fence, rail, node box, mesh, rooted plant.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/core/client.h"
#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "client/objects/camera.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/play/display/settled_shots.h"
#include "tests/support/live_server.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"
#include "world/block/mapblock.h"
#include "world/nodes/nodedef.h"

namespace
{

// The row, west to east, with each node's param2.
const char *const k_row_mod = R"LUA(
local function tile(name) return "sf_base_" .. name .. ".png" end
local function node(name, def)
	def.description = name
	def.groups = {oddly_breakable_by_hand = 3}
	core.register_node("hr_row:" .. name, def)
	return "hr_row:" .. name
end
local row = {
	{"sf_base:stone", 0},
	{node("glass", {drawtype = "glasslike", tiles = {tile("ice")}, paramtype = "light",
		use_texture_alpha = "clip"}), 0},
	{node("framed", {drawtype = "glasslike_framed", tiles = {tile("cobble"), tile("ice")},
		paramtype = "light"}), 0},
	{node("framed_optional", {drawtype = "glasslike_framed_optional",
		tiles = {tile("desert_stone"), tile("ice")}, paramtype = "light"}), 0},
	{node("allfaces", {drawtype = "allfaces", tiles = {tile("leaves")}, paramtype = "light"}), 0},
	{node("allfaces_optional", {drawtype = "allfaces_optional", tiles = {tile("jungleleaves")},
		paramtype = "light"}), 0},
	{node("liquid", {drawtype = "liquid", tiles = {tile("water")}, special_tiles = {tile("water"),
		tile("water")}, paramtype = "light", liquidtype = "source", liquid_range = 0,
		liquid_renewable = false, liquid_alternative_source = "hr_row:liquid",
		liquid_alternative_flowing = "hr_row:flowing", walkable = false}), 0},
	{node("flowing", {drawtype = "flowingliquid", tiles = {tile("lava")}, special_tiles = {tile("lava"),
		tile("lava")}, paramtype = "light", paramtype2 = "flowingliquid", liquidtype = "none",
		walkable = false}), 4},
	{"sf_base:torch", 1},
	{node("sign", {drawtype = "signlike", tiles = {tile("apple")}, paramtype = "light",
		paramtype2 = "wallmounted", walkable = false}), 1},
	{node("plant", {drawtype = "plantlike", tiles = {tile("junglegrass")}, paramtype = "light",
		walkable = false}), 0},
	{node("fire", {drawtype = "firelike", tiles = {tile("lava")}, paramtype = "light",
		walkable = false}), 0},
	{node("fence", {drawtype = "fencelike", tiles = {tile("tree")}, paramtype = "light"}), 0},
	{node("rail", {drawtype = "raillike", tiles = {tile("gravel")}, paramtype = "light",
		walkable = false}), 0},
	{node("slab", {drawtype = "nodebox", tiles = {tile("cobble")}, paramtype = "light",
		node_box = {type = "fixed", fixed = {-0.5, -0.5, -0.5, 0.5, 0, 0.5}}}), 0},
	{node("mesh", {drawtype = "mesh", mesh = "hr_row_wedge.obj", tiles = {tile("sand")},
		paramtype = "light"}), 0},
	{node("rooted", {drawtype = "plantlike_rooted", tiles = {tile("dirt")},
		special_tiles = {tile("junglegrass")}}), 0},
}

core.register_on_joinplayer(function(player)
	-- The row alone: no hotbar, hearts or hand over its lower half, and no
	-- chat line from an earlier shot over a later one.
	player:hud_set_flags({hotbar = false, healthbar = false, breathbar = false, chat = false,
		wielditem = false})
	core.set_timeofday(0.5)
	core.emerge_area({x = -32, y = 288, z = -16}, {x = 32, y = 320, z = 32},
		function(_, _, remaining)
			if remaining > 0 then return end
			-- A walled yard: the view holds no sky and no clouds (which
			-- drift).
			for x = -14, 14 do
				for z = -4, 14 do
					core.set_node({x = x, y = 300, z = z}, {name = "sf_base:stone"})
					for y = 301, 312 do
						if z == 14 or x == -14 or x == 14 then
							core.set_node({x = x, y = y, z = z}, {name = "sf_base:cobble"})
						end
					end
				end
			end
			-- Two rows: nine nodes at z 4, eight behind them at z 7 on a
			-- ledge two nodes high, so that they show above the first.
			for x = -5, 5 do
				for y = 301, 302 do
					core.set_node({x = x, y = y, z = 7}, {name = "sf_base:cobble"})
				end
			end
			for i, entry in ipairs(row) do
				local pos = i <= 9 and {x = i - 5, y = 301, z = 4} or {x = i - 14, y = 303, z = 7}
				core.set_node(pos, {name = entry[1], param2 = entry[2]})
			end
			player:set_pos({x = 0, y = 301, z = -1})
			player:set_look_horizontal(0)
			player:set_look_vertical(0.1)
		end)
end)
)LUA";

// A wedge: a square floor rising to a ridge along x at the back.
const char *const k_wedge_obj = "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 -0.5 0.5\nv -0.5 -0.5 0.5\n"
								"v -0.5 0.5 0.5\nv 0.5 0.5 0.5\n"
								"vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
								"vn 0 0.707 -0.707\nvn 0 -1 0\nvn 0 0 1\nvn -1 0 0\nvn 1 0 0\n"
								"f 1/1/1 2/2/1 6/3/1 5/4/1\n"
								"f 4/1/2 3/2/2 2/3/2 1/4/2\n"
								"f 3/1/3 4/2/3 5/3/3 6/4/3\n"
								"f 1/1/4 5/3/4 4/2/4\n"
								"f 2/1/5 3/2/5 6/3/5\n";

const char *const k_row_nodes[] = {"hr_row:glass", "hr_row:framed", "hr_row:framed_optional",
		"hr_row:allfaces", "hr_row:allfaces_optional", "hr_row:liquid", "hr_row:flowing",
		"hr_row:sign", "hr_row:plant", "hr_row:fire", "hr_row:fence", "hr_row:rail", "hr_row:slab",
		"hr_row:mesh", "hr_row:rooted", "sf_base:stone", "sf_base:torch"};

struct RowSeen
{
	v3s16 camera_offset, map_offset;
	size_t nodes_with_visuals = 0;
	// What the last frame before placement saw, for a run that never got
	// there: the player's position, the light ratio and the blocks in view
	// that were absent or not meshed yet.
	v3f last_position;
	u32 last_day_night_ratio = 0;
	std::string unmeshed;
};

const std::string &reference_path()
{
	static const std::string path =
			std::string(VX_SOURCE_DIR) + "/tests/play/display/references/node_row.png";
	return path;
}

// Waits for the player to reach the floor at noon with the blocks in view
// meshed, then shoots until the shot matches.
class RowSteps : public ProgramFrameSteps
{
public:
	RowSteps(RowSeen &seen, vxtest::SettledShots &shots) : m_seen(seen), m_shots(shots) {}

	void updateFrame(Game &game, ProfilerGraph &graph, RunStats &stats, f32 dtime,
			const CameraOrientation &view) override
	{
		Client &client = *game.m_client;
		LocalPlayer *player = client.getEnv().getLocalPlayer();
		// On the floor at noon, with the blocks in view meshed: the rows,
		// the floor before them and the walls' tops.
		ClientMap &map = client.getEnv().getClientMap();
		const auto in_view_meshed = [&] {
			std::string missing;
			for (s16 x = -1; x <= 0; x++)
				for (s16 y = 18; y <= 19; y++)
					for (s16 z = -1; z <= 0; z++) {
						MapBlock *b = map.getBlockNoCreateNoEx(
								client.getMeshGrid().getMeshPos(v3s16(x, y, z)));
						if (!b || !b->m_mesh)
							missing += " (" + std::to_string(x) + "," + std::to_string(y) + "," +
									std::to_string(z) + (b ? ") unmeshed" : ") absent");
					}
			m_seen.unmeshed = missing;
			return missing.empty();
		};
		bool placed = false;
		if (m_shots.placed_frame < 0) {
			if (player)
				m_seen.last_position = player->getPosition();
			m_seen.last_day_night_ratio = client.dayNightRatio();
			const bool meshed = in_view_meshed();
			placed = player && player->getPosition().Y > 2995.0f && player->getPosition().Y < 3030.0f &&
					client.dayNightRatio() == 1000 && meshed;
		}
		if (m_shots.beforeFrame(client, dtime, placed)) {
			m_seen.camera_offset = game.m_camera->getOffset();
			m_seen.map_offset = game.m_camera_offset;
			const NodeDefManager *ndef = client.getNodeDefManager();
			for (const char *name : k_row_nodes) {
				content_t id;
				if (ndef->getId(name, id) && ndef->get(id).visuals)
					m_seen.nodes_with_visuals++;
			}
		}
		ProgramFrameSteps::updateFrame(game, graph, stats, dtime, view);
		m_shots.afterFrame();
	}

private:
	RowSeen &m_seen;
	vxtest::SettledShots &m_shots;
};

TEST(NodeRowDisplay, EveryDrawTypeInARowMatchesItsReference)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	vxtest::LiveServer server;
	server.addWorldMod("hr_row", k_row_mod);
	server.skipFirstJoinHint();
	server.user.write(vxtest::LiveServer::modFolder("hr_row") + "/models/hr_row_wedge.obj", k_wedge_obj);
	ASSERT_TRUE(server.startWorld("time_speed = 0\n"));

	vxtest::TempDir shot_folder;
	RowSeen seen;
	vxtest::SettledShots shots(shot_folder.path(), reference_path());
	vxtest::WindowGameOptions options;
	options.width = 400;
	options.height = 240;
	options.font_engine = true;
	options.object_types = false;
	options.settings = [&] {
		g_settings->set("enable_clouds", "false");
		g_settings->set("viewing_range", "60");
		g_settings->set("screenshot_path", shot_folder.path());
		g_settings->set("screenshot_format", "png");
		g_settings->set("fallback_font_path", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
	};
	options.parts.make_frame_steps = [&] { return std::make_unique<RowSteps>(seen, shots); };
	const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "viewer"), {}, options);

	EXPECT_EQ(error.error_message, "");
	ASSERT_GT(shots.placed_frame, 0) << "the player never reached the floor: last at ("
			<< seen.last_position.X << ", " << seen.last_position.Y << ", " << seen.last_position.Z
			<< "), light ratio " << seen.last_day_night_ratio << ", blocks in view:"
			<< (seen.unmeshed.empty() ? " all meshed" : seen.unmeshed) << "\n"
			<< server.logText();
	ASSERT_FALSE(shots.shots.empty()) << "the meshes never settled\n" << server.logText();
	EXPECT_EQ(seen.nodes_with_visuals, std::size(k_row_nodes)) << "the visuals pass missed nodes";
	EXPECT_EQ(seen.map_offset, v3s16(0, 200, -200));
	EXPECT_EQ(seen.camera_offset, seen.map_offset) << "the camera and the map are drawn apart";

	const std::filesystem::path &last = shots.shots.back();
	shots.writeReferenceIfAsked();
	EXPECT_EQ(shots.last_difference, "0") << "shot " << last << " (the last of " << shots.shots.size() << ")";
	if (HasFailure())
		std::filesystem::copy_file(last, ::testing::TempDir() + "/node_row_shot.png",
				std::filesystem::copy_options::overwrite_existing);
}

} // namespace
