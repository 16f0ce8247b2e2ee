// The movement and view toggles, the viewing range keys, zoom, quick tune
// and the pause's frozen animations on a real client (scripted connection,
// real local player and privileges), the real settings with their change
// callbacks, a real sky and minimap, and a status line that records what
// the player is told.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/text/gettext.h"
#include "base/text/quicktune.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/menu_manager.h"
#include "client/mesh/client_map.h"
#include "client/mesh/minimap.h"
#include "client/render/sky.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SMesh.h"
#include "gui/widgets/modal_menu.h"
#include "play/game.h"
#include "play/game_toggles.h"
#include "tests/support/client_fixture.h"
#include "tests/support/windowless_device.h"

namespace game_toggles_test
{
using namespace engine;

class StatusLine : public GameOverlays
{
public:
	void clearText() override {}
	void showStatusText(const std::wstring &text) override { texts.push_back(text); }
	std::string last() const { return texts.empty() ? "" : wide_to_utf8(texts.back()); }

	std::vector<std::wstring> texts;
};

class GameToggles : public ::testing::Test
{
protected:
	GameToggles()
	{
		GameParts parts;
		parts.make_overlays = [this] {
			auto line = std::make_unique<StatusLine>();
			status = line.get();
			return std::unique_ptr<GameOverlays>(std::move(line));
		};
		game = std::make_unique<Game>(std::move(parts));
		game->m_client = f.makeClient().release();
		game->m_draw_control = std::make_unique<MapDrawControl>();
		game->m_sky = new Sky(-1, nullptr, nullptr, nullptr);
		player = game->m_client->getEnv().getLocalPlayer();
	}
	~GameToggles() override
	{
		game->m_minimap = nullptr;
		game.reset();
	}

	void grant(std::unordered_set<std::string> privileges)
	{
		game->m_client->setPrivileges(std::move(privileges));
	}
	bool setting(const char *name) const { return g_settings->getBool(name); }

	vxtest::ClientFixture f;
	std::unique_ptr<Game> game;
	StatusLine *status = nullptr;
	LocalPlayer *player = nullptr;
};

TEST_F(GameToggles, MovementSettingsWithAndWithoutTheirPrivilege)
{
	using Toggle = void (Game::*)();
	struct Row
	{
		const char *setting;
		Toggle toggle;
		const char *privilege;
		const char *on;
		const char *on_without;
		const char *off;
		bool PlayerSettings::*cached;
	};
	const Row rows[] = {
		{"continuous_forward", &Game::toggleAutoforward, nullptr, "Automatic forward enabled",
			"Automatic forward enabled", "Automatic forward disabled",
			&PlayerSettings::continuous_forward},
		{"free_move", &Game::toggleFreeMove, "fly", "Fly mode enabled",
			"Fly mode enabled (note: no 'fly' privilege)", "Fly mode disabled",
			&PlayerSettings::free_move},
		{"pitch_move", &Game::togglePitchMove, nullptr, "Pitch move mode enabled",
			"Pitch move mode enabled", "Pitch move mode disabled", &PlayerSettings::pitch_move},
		{"fast_move", &Game::toggleFast, "fast", "Fast mode enabled",
			"Fast mode enabled (note: no 'fast' privilege)", "Fast mode disabled",
			&PlayerSettings::fast_move},
		{"noclip", &Game::toggleNoClip, "noclip", "Noclip mode enabled",
			"Noclip mode enabled (note: no 'noclip' privilege)", "Noclip mode disabled",
			&PlayerSettings::noclip},
		{"cinematic", &Game::toggleCinematic, nullptr, "Cinematic mode enabled",
			"Cinematic mode enabled", "Cinematic mode disabled", nullptr},
	};
	for (const Row &r : rows) {
		for (bool privileged : {false, true}) {
			SCOPED_TRACE(std::string(r.setting) + (privileged ? " with" : " without"));
			grant(privileged && r.privilege ? std::unordered_set<std::string>{r.privilege}
							: std::unordered_set<std::string>{});
			ASSERT_FALSE(setting(r.setting));
			(game.get()->*r.toggle)();
			EXPECT_TRUE(setting(r.setting));
			EXPECT_EQ(status->last(), privileged ? r.on : r.on_without);
			if (r.cached)
				EXPECT_TRUE(player->getPlayerSettings().*r.cached);
			if (r.toggle == &Game::toggleFast)
				EXPECT_EQ(game->m_touch_simulate_aux1, privileged);

			(game.get()->*r.toggle)();
			EXPECT_FALSE(setting(r.setting));
			EXPECT_EQ(status->last(), r.off);
			if (r.cached)
				EXPECT_FALSE(player->getPlayerSettings().*r.cached);
			EXPECT_FALSE(game->m_touch_simulate_aux1);
		}
	}
	// The stored text is read as yes/no: "yes" counts as on.
	g_settings->set("free_move", "yes");
	game->toggleFreeMove();
	EXPECT_FALSE(setting("free_move"));
	EXPECT_EQ(status->last(), "Fly mode disabled");
}

TEST_F(GameToggles, FogFixedByTheGameOnlyForPlayersWithoutDebug)
{
	struct Row
	{
		s16 fog_distance;
		bool debug;
		const char *first, *second;
	};
	const Row rows[] = {
		{-1, false, "Fog disabled", "Fog enabled"},
		{200, false, "Fog enabled by game or mod", "Fog enabled by game or mod"},
		{0, false, "Fog enabled by game or mod", "Fog enabled by game or mod"},
		{200, true, "Fog disabled", "Fog enabled"},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(std::to_string(r.fog_distance) + (r.debug ? " debug" : ""));
		game->m_sky->setFogDistance(r.fog_distance);
		grant(r.debug ? std::unordered_set<std::string>{"debug"}
			      : std::unordered_set<std::string>{});
		ASSERT_TRUE(setting("enable_fog"));
		game->toggleFog();
		EXPECT_FALSE(setting("enable_fog")) << "flipped all the same";
		EXPECT_EQ(status->last(), r.first);
		game->toggleFog();
		EXPECT_TRUE(setting("enable_fog"));
		EXPECT_EQ(status->last(), r.second);
	}
}

TEST_F(GameToggles, DebugCycleByPrivilege)
{
	struct Step
	{
		s32 mode;
		const char *text;
		bool minimal, basic, graph, wireframe;
	};
	const Step without[] = {
		{1, "Debug info shown", true, false, false, false},
		{2, "Profiler graph shown", true, false, true, false},
		{0, "All debug info hidden", false, false, false, false},
	};
	player->hud_flags &= ~HUD_FLAG_BASIC_DEBUG;
	for (const Step &s : without) {
		game->toggleDebug();
		EXPECT_EQ(game->m_debug_state, s.mode);
		EXPECT_EQ(status->last(), s.text);
		EXPECT_EQ(game->m_display_flags.show_minimal_debug, s.minimal);
		EXPECT_EQ(game->m_display_flags.show_basic_debug, s.basic);
		EXPECT_EQ(game->m_display_flags.show_profiler_graph, s.graph);
		EXPECT_EQ(game->m_draw_control->wireframe, s.wireframe);
	}

	// The HUD flag alone brings the basic text, not the later modes.
	player->hud_flags |= HUD_FLAG_BASIC_DEBUG;
	game->toggleDebug();
	EXPECT_TRUE(game->m_display_flags.show_basic_debug);
	game->toggleDebug();
	game->toggleDebug();
	EXPECT_EQ(game->m_debug_state, 0);

	grant({"debug"});
	player->hud_flags &= ~HUD_FLAG_BASIC_DEBUG;
	const Step with[] = {
		{1, "Debug info shown", true, true, false, false},
		{2, "Profiler graph shown", true, true, true, false},
		{3, "Wireframe shown", true, true, false, true},
		{4, "Bounding boxes shown", true, true, false, false},
		{0, "All debug info hidden", false, false, false, false},
	};
	for (const Step &s : with) {
		game->toggleDebug();
		EXPECT_EQ(game->m_debug_state, s.mode);
		EXPECT_EQ(status->last(), s.text);
		EXPECT_EQ(game->m_display_flags.show_minimal_debug, s.minimal);
		EXPECT_EQ(game->m_display_flags.show_basic_debug, s.basic);
		EXPECT_EQ(game->m_display_flags.show_profiler_graph, s.graph);
		EXPECT_EQ(game->m_draw_control->wireframe, s.wireframe);
	}

	// Debug taken away in mode 3: the next press does not reach mode 4.
	game->m_debug_state = 3;
	grant({});
	game->toggleDebug();
	EXPECT_EQ(game->m_debug_state, 0);
}

TEST_F(GameToggles, CameraUpdateNeedsDebug)
{
	game->m_camera_update_disabled = true;
	game->toggleUpdateCamera();
	EXPECT_FALSE(game->m_camera_update_disabled);
	EXPECT_EQ(status->last(), "Camera update enabled");
	game->toggleUpdateCamera();
	EXPECT_FALSE(game->m_camera_update_disabled) << "without debug it stays enabled";
	EXPECT_EQ(status->last(), "Camera update enabled");

	grant({"debug"});
	game->toggleUpdateCamera();
	EXPECT_TRUE(game->m_camera_update_disabled);
	EXPECT_EQ(status->last(), "Camera update disabled");
	game->toggleUpdateCamera();
	EXPECT_FALSE(game->m_camera_update_disabled);
	EXPECT_EQ(status->last(), "Camera update enabled");
}

TEST_F(GameToggles, BlockBoundsRefusedWithoutDebugOrTheHudFlag)
{
	player->hud_flags &= ~HUD_FLAG_BASIC_DEBUG;
	game->toggleBlockBounds();
	EXPECT_EQ(status->last(), "Can't show block bounds (disabled by game or mod)");
}

TEST_F(GameToggles, MinimapSkipsRadarModesWithoutTheRadarFlag)
{
	Minimap minimap(false);
	game->m_minimap = &minimap;
	game->m_display_flags.show_hud = true;
	minimap.clearModes();
	minimap.addMode(MINIMAP_TYPE_OFF, 0, "Minimap hidden");
	minimap.addMode(MINIMAP_TYPE_RADAR, 256, "Radar x1");
	minimap.addMode(MINIMAP_TYPE_RADAR, 128, "Radar x2");
	minimap.setModeIndex(0);

	player->hud_flags &= ~HUD_FLAG_MINIMAP_RADAR_VISIBLE;
	game->toggleMinimap(false);
	EXPECT_EQ(minimap.getModeIndex(), 0u);
	EXPECT_EQ(status->last(), "Minimap currently disabled by game or mod");

	// With a minimap element the label of the mode is the message.
	auto element = std::make_unique<HudElement>();
	element->type = HUD_ELEM_MINIMAP;
	player->hud.add(std::move(element));
	minimap.addMode(MINIMAP_TYPE_SURFACE, 256, "Surface x1");
	game->toggleMinimap(false);
	EXPECT_EQ(minimap.getModeIndex(), 3u) << "radar modes passed over";
	EXPECT_EQ(status->last(), "Surface x1");

	player->hud_flags |= HUD_FLAG_MINIMAP_RADAR_VISIBLE;
	game->toggleMinimap(false);
	EXPECT_EQ(minimap.getModeIndex(), 0u);
	game->toggleMinimap(false);
	EXPECT_EQ(minimap.getModeIndex(), 1u);
	EXPECT_EQ(status->last(), "Radar x1");

	// Shift changes the shape, not the mode.
	const MinimapShape shape = minimap.getMinimapShape();
	game->toggleMinimap(true);
	EXPECT_NE(minimap.getMinimapShape(), shape);
	EXPECT_EQ(minimap.getModeIndex(), 1u);

	// Nothing at all while the HUD is hidden or the setting is off.
	const size_t told = status->texts.size();
	game->m_display_flags.show_hud = false;
	game->toggleMinimap(false);
	game->m_display_flags.show_hud = true;
	g_settings->setBool("enable_minimap", false);
	game->toggleMinimap(false);
	EXPECT_EQ(minimap.getModeIndex(), 1u);
	EXPECT_EQ(status->texts.size(), told);
}

TEST_F(GameToggles, DoubleTapJumpTimers)
{
	struct Row
	{
		const char *what;
		bool doubletap;
		bool reset;
		f32 up, down;
		bool toggles;
	};
	const Row rows[] = {
		{"quick second press", true, false, 0.1f, 0.3f, true},
		{"up exactly 0.2", true, false, 0.2f, 0.3f, false},
		{"down exactly 0.4", true, false, 0.1f, 0.4f, false},
		{"doubletap_jump off", false, false, 0.1f, 0.3f, false},
		// While the timer waits for reset the old down time stays.
		{"timer not reset yet: earlier down time decides", true, true, 0.1f, 0.0f, true},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.what);
		g_settings->setBool("free_move", false);
		game->m_doubletap_jump = r.doubletap;
		GameRunState &run = game->m_run_state;
		run.reset_jump_timer = r.reset;
		run.jump_up_timer = r.up;
		run.jump_down_timer = r.down;
		run.jump_down_timer_before = 0.1f;
		game->toggleFreeMoveAlt();
		EXPECT_EQ(setting("free_move"), r.toggles);
		EXPECT_TRUE(run.reset_jump_timer);
		if (!r.reset)
			EXPECT_EQ(run.jump_down_timer, 0.0f);
	}
}

TEST_F(GameToggles, LongStatusTextsCutAt254CodePoints)
{
	// Two bytes a character in UTF-8, one wide character each: the cut
	// counts characters.
	std::string format;
	for (int i = 0; i < 300; ++i)
		format += "\xc3\xa4"; // ä
	format += " %d";
	const std::wstring text = fwgettext(format.c_str(), 7);
	ASSERT_EQ(text.size(), 254u);
	EXPECT_EQ(text, std::wstring(254, L'\u00e4'));
	game->m_game_ui->showStatusText(text);
	EXPECT_EQ(status->texts.back().size(), 254u);
}

TEST_F(GameToggles, ViewRangeSteps)
{
	struct Row
	{
		const char *start;
		s16 limit;
		bool increase;
		const char *stored;
		const char *text;
	};
	const Row rows[] = {
		{"3995", -1, true, "4000", "Viewing range changed to 4000 (the maximum)"},
		{"4000", -1, true, "4000", "Viewing range changed to 4000 (the maximum)"},
		{"25", -1, false, "20", "Viewing changed to 20 (the minimum)"},
		{"35", -1, false, "25", "Viewing range changed to 25"},
		{"150", 100, true, "160", "Viewing range changed to 160, but limited to 100 by game or mod"},
		{"150", 100, false, "140", "Viewing range changed to 140, but limited to 100 by game or mod"},
		{"90", 100, true, "100", "Viewing range changed to 100"},
		{"3995", 3000, true, "4000",
			"Viewing range changed to 4000 (the maximum), but limited to 3000 by game or mod"},
		{"3995", 4000, true, "4000", "Viewing range changed to 4000 (the maximum)"},
		{"25", 10, false, "20",
			"Viewing changed to 20 (the minimum), but limited to 10 by game or mod"},
		{"150", 0, true, "160", "Viewing range changed to 160, but limited to 0 by game or mod"},
		{"150", -2, true, "160", "Viewing range changed to 160"},
		// Stored values no key could reach end within the bounds.
		{"abc", -1, true, "20", "Viewing range changed to 20"},
		{"-5", -1, true, "20", "Viewing range changed to 20"},
		{"-5", -1, false, "20", "Viewing changed to 20 (the minimum)"},
		{"1000000000", -1, true, "4000", "Viewing range changed to 4000 (the maximum)"},
		{"1000000000", -1, false, "4000", "Viewing range changed to 4000"},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(std::string(r.start) + (r.increase ? " up" : " down") + ", limit " +
				std::to_string(r.limit));
		g_settings->set("viewing_range", r.start);
		game->m_sky->setFogDistance(r.limit);
		if (r.increase)
			game->increaseViewRange();
		else
			game->decreaseViewRange();
		EXPECT_EQ(g_settings->get("viewing_range"), r.stored);
		EXPECT_EQ(status->last(), r.text);
	}
}

TEST_F(GameToggles, UnlimitedRangeAndZoom)
{
	game->m_sky->setFogDistance(-1);
	game->toggleFullViewRange();
	EXPECT_TRUE(game->m_draw_control->unlimited_range);
	EXPECT_EQ(status->last(), "Unlimited viewing range enabled");
	game->toggleFullViewRange();
	EXPECT_FALSE(game->m_draw_control->unlimited_range);
	EXPECT_EQ(status->last(), "Unlimited viewing range disabled");
	game->m_sky->setFogDistance(100);
	game->toggleFullViewRange();
	EXPECT_TRUE(game->m_draw_control->unlimited_range) << "flipped all the same";
	EXPECT_EQ(status->last(), "Unlimited viewing range enabled, but forbidden by game or mod");

	struct Row
	{
		f32 zoom_fov, server_fov;
		bool refused;
	};
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const Row rows[] = {
		{15.0f, 0.0f, false},
		{0.0f, 0.0f, true},
		{0.0009f, 0.0f, true},
		{0.001f, 0.0f, false},
		{15.0f, 60.0f, true},
		{15.0f, -1.0f, false},
		{nan, 0.0f, true},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(std::to_string(r.zoom_fov) + " / " + std::to_string(r.server_fov));
		status->texts.clear();
		player->m_zoom_fov = r.zoom_fov;
		Player::FovOverride fov;
		fov.fov = r.server_fov;
		player->setFovOverride(fov);
		game->checkZoomEnabled();
		EXPECT_EQ(status->last(), r.refused ? "Zoom currently disabled by game or mod" : "");
	}
}

// Before any value is registered (this suite runs in a process of its own
// and first in the file).
TEST_F(GameToggles, QuicktuneWithNothingRegistered)
{
	ASSERT_TRUE(getQuicktuneNames().empty());
	game->quicktuneNext();
	EXPECT_EQ(status->last(), "Selected \"(nothing)\"");
	EXPECT_EQ(game->m_quicktune.selectedIndex(), 1u) << "an empty list counts up";
	game->quicktunePrev();
	game->quicktunePrev();
	EXPECT_EQ(game->m_quicktune.selectedIndex(), 4294967295u);
	EXPECT_EQ(status->last(), "Selected \"(nothing)\"");
	game->quicktuneInc();
	EXPECT_EQ(status->last(), "\"(nothing)\" = (none)");
	game->quicktuneDec();
	EXPECT_EQ(status->last(), "\"(nothing)\" = (none)");
	EXPECT_EQ(getQuicktuneValue("(nothing)").type, QUICKTUNE_NONE);
	EXPECT_FALSE(getQuicktuneValue("(nothing)").modified) << "nothing stored";
}

QuicktuneValue int_value(int current, int min, int max)
{
	QuicktuneValue v;
	v.type = QUICKTUNE_INT;
	v.value_QUICKTUNE_INT = {current, min, max};
	return v;
}

TEST(GameQuicktune, StepsThroughRegisteredValues)
{
	registerQuicktuneValue("ten", int_value(5, 0, 10));
	registerQuicktuneValue("hundred", int_value(50, 0, 100));
	QuicktuneValue f;
	f.type = QUICKTUNE_FLOAT;
	f.value_QUICKTUNE_FLOAT = {0.5f, 0.0f, 2.0f};
	registerQuicktuneValue("float", f);
	// Minimum above maximum: one step ends at the maximum, no loop.
	registerQuicktuneValue("upside_down", int_value(5, 10, 0));
	registerQuicktuneValue("wide", int_value(2147483600, -2147483647 - 1, 2147483647));

	QuicktuneShortcutter q;
	EXPECT_EQ(q.selectedIndex(), 0u);
	q.next();
	EXPECT_EQ(q.getMessage(), "Selected \"hundred\"");
	q.inc();
	EXPECT_EQ(q.getMessage(), "\"hundred\" = 55");
	EXPECT_EQ(getQuicktuneValue("hundred").value_QUICKTUNE_INT.current, 55);
	EXPECT_TRUE(getQuicktuneValue("hundred").modified);
	q.dec();
	q.dec();
	EXPECT_EQ(q.getMessage(), "\"hundred\" = 45");

	q.prev();
	EXPECT_EQ(q.getMessage(), "Selected \"ten\"");
	q.inc();
	EXPECT_EQ(q.getMessage(), "\"ten\" = 6") << "floor of 0.5 is 0, so a step of 1";
	for (int i = 0; i < 8; ++i)
		q.dec();
	EXPECT_EQ(q.getMessage(), "\"ten\" = 0") << "held at the minimum";

	q.prev();
	EXPECT_EQ(q.getMessage(), "Selected \"wide\"") << "wraps to the last";
	q.inc();
	EXPECT_EQ(getQuicktuneValue("wide").value_QUICKTUNE_INT.current, 2147483647);
	q.prev();
	EXPECT_EQ(q.getMessage(), "Selected \"upside_down\"");
	q.inc();
	EXPECT_EQ(q.getMessage(), "\"upside_down\" = 0");
	q.dec();
	EXPECT_EQ(q.getMessage(), "\"upside_down\" = 0");

	q.prev();
	EXPECT_EQ(q.getMessage(), "Selected \"float\"");
	q.inc();
	EXPECT_EQ(q.getMessage(), "\"float\" = 0.600000024");
	q.dec();
	q.dec();
	EXPECT_EQ(q.getMessage(), "\"float\" = 0.400000006");

	q.next();
	q.next();
	q.next();
	EXPECT_EQ(q.getMessage(), "Selected \"ten\"") << "wraps to the first";
}

class PausingMenu : public GUIModalMenu
{
public:
	explicit PausingMenu(gui::IGUIEnvironment *env) :
			GUIModalMenu(env, env->getRootGUIElement(), -1, &g_menumgr)
	{
	}
	void regenerateGui(core::vector2d<u32>) override {}
	void drawMenu() override {}
	bool pausesGame() override { return true; }
	std::wstring getLabelByID(s32) override { return L""; }
	std::string getNameByID(s32) override { return ""; }
};

TEST(GamePause, AMenuFreezesAnimationsInSingleplayerAndTheCloseGivesThemBack)
{
	vxtest::GlobalSettings settings;
	auto *device = new vxtest::WindowlessDevice();
	device->useNullDriver(true);
	scene::ISceneManager *smgr = device->getSceneManager();
	auto *mesh = new scene::SMesh();
	scene::AnimatedMeshSceneNode *parent = smgr->addAnimatedMeshSceneNode(mesh);
	scene::AnimatedMeshSceneNode *child = smgr->addAnimatedMeshSceneNode(mesh, parent);
	parent->getTracks()[1].speed = 12.0f;
	child->getTracks()[0].speed = 3.0f;
	child->getTracks()[4].speed = -5.0f;
	scene::AnimatedMeshSceneNode *still = smgr->addAnimatedMeshSceneNode(mesh);

	for (bool singleplayer : {true, false}) {
		SCOPED_TRACE(singleplayer ? "singleplayer" : "multiplayer");
		Game game;
		game.m_scene_manager = smgr;
		game.m_simple_singleplayer = singleplayer;
		auto *menu = new PausingMenu(device->getGUIEnvironment());
		g_menumgr.createdMenu(menu);
		game.refreshPauseState();
		EXPECT_EQ(game.m_is_paused, singleplayer);
		if (singleplayer) {
			// Children first; a node without tracks is listed too.
			ASSERT_EQ(game.m_paused_nodes.size(), 3u);
			EXPECT_EQ(game.m_paused_nodes[0].node, child);
			EXPECT_EQ(game.m_paused_nodes[1].node, parent);
			EXPECT_EQ(game.m_paused_nodes[2].node, still);
			EXPECT_EQ(game.m_paused_nodes[0].tracks.size(), 2u);
			EXPECT_TRUE(game.m_paused_nodes[2].tracks.empty());
			EXPECT_EQ(parent->getTracks()[1].speed, 0.0f);
			EXPECT_EQ(child->getTracks()[0].speed, 0.0f);
			EXPECT_EQ(child->getTracks()[4].speed, 0.0f);
		} else {
			EXPECT_TRUE(game.m_paused_nodes.empty());
			EXPECT_EQ(parent->getTracks()[1].speed, 12.0f);
		}
		g_menumgr.deletingMenu(menu);
		menu->remove();
		menu->drop();
		game.refreshPauseState();
		EXPECT_FALSE(game.m_is_paused);
		EXPECT_TRUE(game.m_paused_nodes.empty());
		EXPECT_EQ(parent->getTracks()[1].speed, 12.0f);
		EXPECT_EQ(child->getTracks()[0].speed, 3.0f);
		EXPECT_EQ(child->getTracks()[4].speed, -5.0f);
		game.m_scene_manager = nullptr;
	}

	std::vector<PausedNode> none;
	pauseNodeAnimation(none, nullptr);
	EXPECT_TRUE(none.empty());
	mesh->drop();
	device->drop();
}

} // namespace game_toggles_test
