// The movement and view toggles the keys call: each flips one setting or
// display state and says so in the status line. The movement settings are
// stored in the user configuration, so the local player's cached copies
// follow through their change callbacks and the choice outlives the game.
#include "play/game_toggles.h"

#include <string>

#include "base/settings/settings.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/hud.h"
#include "client/mesh/client_map.h"
#include "client/mesh/minimap.h"
#include "client/objects/camera.h"
#include "client/objects/generic_cao.h"
#include "client/render/sky.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "play/game.h"
#include "play/game_steps.h"

namespace
{

// Flips a boolean setting (read as yes/no text, so "1" and "yes" count as
// on) and returns the new value.
bool flip_setting(const char *name)
{
	std::string text;
	g_settings->getNoEx(name, text);
	const bool value = !is_yes(text);
	g_settings->setBool(name, value);
	return value;
}

const LocalPlayer *toggling_player(const Game &game)
{
	return game.m_client ? game.m_client->getEnv().getLocalPlayer() : nullptr;
}

bool player_has_privilege(const Game &game, const char *name)
{
	return game.m_client && game.m_client->hasPrivilege(name);
}

// The basic debug information: the privilege, or the game lets everyone.
bool basic_debug_allowed(const Game &game)
{
	const LocalPlayer *player = toggling_player(game);
	return player_has_privilege(game, "debug") ||
			(player && (player->hud_flags & HUD_FLAG_BASIC_DEBUG));
}

void show_toggle_status(Game &game, const char *text)
{
	if (game.m_game_ui)
		game.m_game_ui->showTranslatedStatusText(text);
}

} // namespace

void pauseNodeAnimation(std::vector<PausedNode> &paused, engine::scene::ISceneNode *node)
{
	if (!node)
		return;
	for (engine::scene::ISceneNode *child : node->getChildren())
		pauseNodeAnimation(paused, child);
	if (node->getType() != engine::scene::NODE_TYPE_ANIMATED_MESH)
		return;
	paused.emplace_back(static_cast<engine::scene::AnimatedMeshSceneNode *>(node));
}

void Game::toggleAutoforward()
{
	show_toggle_status(*this, flip_setting("continuous_forward") ? "Automatic forward enabled"
							    : "Automatic forward disabled");
}

void Game::toggleFreeMove()
{
	const bool on = flip_setting("free_move");
	if (!on)
		show_toggle_status(*this, "Fly mode disabled");
	else if (player_has_privilege(*this, "fly"))
		show_toggle_status(*this, "Fly mode enabled");
	else
		show_toggle_status(*this, "Fly mode enabled (note: no 'fly' privilege)");
}

void Game::toggleFreeMoveAlt()
{
	GameRunState &run = m_run_state;
	if (!run.reset_jump_timer) {
		run.jump_down_timer_before = run.jump_down_timer;
		run.jump_down_timer = 0.0f;
	}
	if (m_doubletap_jump && run.jump_up_timer < 0.2f && run.jump_down_timer_before < 0.4f)
		toggleFreeMove();
	run.reset_jump_timer = true;
}

void Game::togglePitchMove()
{
	show_toggle_status(*this, flip_setting("pitch_move") ? "Pitch move mode enabled"
						    : "Pitch move mode disabled");
}

void Game::toggleFast()
{
	const bool on = flip_setting("fast_move");
	const bool allowed = player_has_privilege(*this, "fast");
	m_touch_simulate_aux1 = on && allowed;
	if (!on)
		show_toggle_status(*this, "Fast mode disabled");
	else if (allowed)
		show_toggle_status(*this, "Fast mode enabled");
	else
		show_toggle_status(*this, "Fast mode enabled (note: no 'fast' privilege)");
}

void Game::toggleNoClip()
{
	const bool on = flip_setting("noclip");
	if (!on)
		show_toggle_status(*this, "Noclip mode disabled");
	else if (player_has_privilege(*this, "noclip"))
		show_toggle_status(*this, "Noclip mode enabled");
	else
		show_toggle_status(*this, "Noclip mode enabled (note: no 'noclip' privilege)");
}

void Game::toggleCinematic()
{
	show_toggle_status(*this, flip_setting("cinematic") ? "Cinematic mode enabled"
						   : "Cinematic mode disabled");
}

void Game::toggleFog()
{
	const bool on = flip_setting("enable_fog");
	const bool fixed_by_game = m_sky && m_sky->getFogDistance() >= 0;
	if (fixed_by_game && !player_has_privilege(*this, "debug"))
		show_toggle_status(*this, "Fog enabled by game or mod");
	else
		show_toggle_status(*this, on ? "Fog enabled" : "Fog disabled");
}

void Game::toggleBlockBounds()
{
	if (!basic_debug_allowed(*this)) {
		show_toggle_status(*this, "Can't show block bounds (disabled by game or mod)");
		return;
	}
	auto *steps = dynamic_cast<ProgramFrameSteps *>(m_steps.get());
	Hud *hud = steps ? steps->hud() : nullptr;
	if (!hud)
		return;
	switch (hud->toggleBlockBounds()) {
	case 0:
		show_toggle_status(*this, "Block bounds hidden");
		break;
	case 1:
		show_toggle_status(*this, "Block bounds shown for current block");
		break;
	default:
		show_toggle_status(*this, "Block bounds shown for nearby blocks");
		break;
	}
}

void Game::toggleMinimap(bool shift_pressed)
{
	const LocalPlayer *player = toggling_player(*this);
	if (!m_minimap || !player || !m_display_flags.show_hud || !g_settings->getBool("enable_minimap"))
		return;
	if (shift_pressed)
		m_minimap->toggleMinimapShape();
	else
		m_minimap->nextMode();
	// Without the radar flag the radar modes are passed over; the cycle
	// always ends at mode 0, so this stops.
	if (!(player->hud_flags & HUD_FLAG_MINIMAP_RADAR_VISIBLE)) {
		while (m_minimap->getModeIndex() != 0 &&
				m_minimap->getModeDef().type == MINIMAP_TYPE_RADAR)
			m_minimap->nextMode();
	}
	// Read from the player's elements: the HUD core may not be made.
	bool has_element = false;
	for (const PlayerHud *list : {&player->hud, &player->local_hud}) {
		for (u32 id = 0; id < list->size() && !has_element; ++id) {
			const HudElement *e = list->get(id);
			has_element = e && e->type == HUD_ELEM_MINIMAP;
		}
	}
	if (has_element && m_game_ui)
		m_game_ui->showStatusText(utf8_to_wide(m_minimap->getModeDef().label));
	else
		show_toggle_status(*this, "Minimap currently disabled by game or mod");
}

void Game::toggleUpdateCamera()
{
	m_camera_update_disabled = player_has_privilege(*this, "debug") && !m_camera_update_disabled;
	show_toggle_status(*this, m_camera_update_disabled ? "Camera update disabled"
							   : "Camera update enabled");
}

void Game::updateCameraMode()
{
	LocalPlayer *player = m_client ? m_client->getEnv().getLocalPlayer() : nullptr;
	if (!player || !m_camera)
		return;
	const u8 allowed = player->allowed_camera_mode;
	if (allowed != CAMERA_MODE_ANY && allowed <= CAMERA_MODE_THIRD_FRONT)
		m_camera->setCameraMode((CameraMode)allowed);
	if (auto *own = dynamic_cast<GenericCAO *>(player->getCAO())) {
		own->updateMeshCulling();
		own->setChildrenVisible(m_camera->getCameraMode() >= CAMERA_MODE_THIRD);
	}
}

void Game::toggleDebug()
{
	const bool has_debug = player_has_privilege(*this, "debug");
	const bool basic_allowed = basic_debug_allowed(*this);
	m_debug_state = (m_debug_state + 1) % 5;
	if (m_debug_state < 0 || (!has_debug && m_debug_state >= 3))
		m_debug_state = 0;
	const s32 mode = m_debug_state;

	m_display_flags.show_minimal_debug = mode > 0;
	m_display_flags.show_basic_debug = mode > 0 && basic_allowed;
	m_display_flags.show_profiler_graph = mode == 2;
	if (m_draw_control)
		m_draw_control->wireframe = mode == 3;
	if (m_scene_manager) {
		if (mode == 4)
			m_scene_manager->setGlobalDebugData(0x21, 0);
		else
			m_scene_manager->setGlobalDebugData(0, 0x21);
	}

	switch (mode) {
	case 1:
		show_toggle_status(*this, "Debug info shown");
		break;
	case 2:
		show_toggle_status(*this, "Profiler graph shown");
		break;
	case 3:
		if (m_driver && m_driver->getDriverType() == engine::video::EDT_OGLES2)
			show_toggle_status(*this, "Wireframe not supported by video driver");
		else
			show_toggle_status(*this, "Wireframe shown");
		break;
	case 4:
		show_toggle_status(*this, "Bounding boxes shown");
		break;
	default:
		show_toggle_status(*this, "All debug info hidden");
		break;
	}
}
