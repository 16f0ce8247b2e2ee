// The frame's steps after the client events: the debug views the
// privileges allow, the camera, the listener and footsteps, and the parts
// of the frame update that move clouds, chat, minimap and the wielded item.
#include <algorithm>
#include <cmath>

#include "base/chat/chat_backend.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/game_sound.h"
#include "client/game/hud.h"
#include "client/game/input_handler.h"
#include "client/mesh/client_map.h"
#include "client/mesh/minimap.h"
#include "client/objects/camera.h"
#include "client/objects/generic_cao.h"
#include "client/render/clouds.h"
#include "client/render/sky.h"
#include "engine/device/EngineDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "play/game.h"
#include "play/game_clouds.h"
#include "play/game_input.h"
#include "play/game_steps.h"
#include "world/nodes/nodedef.h"

void ProgramFrameSteps::applyPrivilegeLimits(Game &game)
{
	Client *client = game.m_client;
	if (!client || !game.m_draw_control) {
		missing("the privilege limits");
		return;
	}
	const LocalPlayer *player = client->getEnv().getLocalPlayer();
	DebugViews views;
	views.minimal_debug_text = game.m_display_flags.show_minimal_debug;
	views.basic_debug_text = game.m_display_flags.show_basic_debug;
	views.block_bounds = m_hud && m_hud->blockBoundsMode() != 0;
	views.wireframe = game.m_draw_control->wireframe;
	views.camera_update_disabled = game.m_camera_update_disabled;
	const bool has_debug = client->hasPrivilege("debug");
	apply_privilege_limits(views, has_debug, client->hasPrivilege("noclip"),
			player ? player->hud_flags : 0, game.m_noclip_setting);
	game.m_display_flags.show_basic_debug = views.basic_debug_text;
	if (!views.block_bounds && m_hud)
		m_hud->disableBlockBounds();
	game.m_draw_control->wireframe = views.wireframe;
	if (!has_debug && game.m_scene_manager)
		game.m_scene_manager->setGlobalDebugData(0, 0x01 | 0x20);
	game.m_camera_update_disabled = views.camera_update_disabled;
	game.m_draw_control->noclip_allowed = views.noclip_allowed;
}

void ProgramFrameSteps::updateFrameCamera(Game &game, f32 dtime)
{
	Client *client = game.m_client;
	LocalPlayer *player = client ? client->getEnv().getLocalPlayer() : nullptr;
	if (!player || !game.m_camera || !game.m_itemdef_manager) {
		missing("the frame's camera");
		return;
	}
	ItemStack selected, hand;
	const ItemStack &wielded = *player->getWieldedItem(&selected, &hand);
	const ToolCapabilities &caps =
			wielded.getToolCapabilities(game.m_itemdef_manager.get(), &hand);
	f32 reload = 1.0f;
	if (caps.full_punch_interval > 0.0f)
		reload = std::min(1.0f, game.m_run_state.punch_time_elapsed / caps.full_punch_interval);
	if (!std::isfinite(reload))
		reload = 1.0f;
	game.m_camera->update(player, dtime, reload);
	game.m_camera->step(dtime);
	if (!game.m_camera_update_disabled)
		client->getEnv().getClientMap().updateCamera(game.m_camera->getPosition(),
				game.m_camera->getDirection(), game.m_camera->getFovMax(),
				game.m_camera_offset, player->light_color);
}

void ProgramFrameSteps::updateSoundListener(Game &game, f32 dtime)
{
	Client *client = game.m_client;
	LocalPlayer *player = client ? client->getEnv().getLocalPlayer() : nullptr;
	if (!player || !game.m_camera || !game.m_sound) {
		missing("the sound listener");
		return;
	}
	engine::scene::ICameraSceneNode *node = game.m_camera->getCameraNode();
	v3f position = game.m_camera->getPosition() / 10.0f;
	v3f up(0.0f, 1.0f, 0.0f);
	if (node) {
		const v3s16 o = game.m_camera_offset;
		position = node->getPosition() / 10.0f + v3f(o.X, o.Y, o.Z);
		up = node->getUpVector();
	}
	v3f velocity = player->getSpeed();
	if (auto *own = dynamic_cast<GenericCAO *>(player->getCAO())) {
		if (auto *parent = dynamic_cast<ClientActiveObject *>(own->getParent()))
			velocity = parent->getVelocity();
	}
	game.m_sound->sound()->updateListener(position, velocity / 10.0f,
			game.m_camera->getDirection(), up);

	SoundSpec step_sound;
	if (const NodeDefManager *ndef = client->getNodeDefManager()) {
		const MapNode n = client->getEnv().getMap().getNode(player->getFootstepNodePos());
		step_sound = ndef->get(n).sound_footstep;
	}
	const bool active = game.m_device && game.m_device->isWindowActive();
	game.m_sound->step(dtime, active, player->makes_footstep_sound, step_sound);
}

void ProgramFrameSteps::updateCloudState(Game &game, f32 dtime, f32 &fog_range, bool fog_enabled)
{
	if (!game.m_clouds)
		return;
	const v3s16 o = game.m_camera_offset;
	engine::scene::ICameraSceneNode *node = game.m_camera->getCameraNode();
	const v3f camera = node ? node->getPosition() + v3f(o.X, o.Y, o.Z) * 10.0f : game.m_camera->getPosition();
	if (step_game_clouds(game.m_clouds, *game.m_sky, camera, dtime, fog_enabled))
		fog_range = in_cloud_fog_range(fog_range);
}

void ProgramFrameSteps::updateChatText(Game &game, f32 dtime)
{
	ChatBackend *chat = game.m_chat_backend;
	if (!chat)
		return;
	add_captured_log_lines(*chat, game.m_chat_log.takeEntries());

	std::wstring line;
	while (game.m_client && game.m_client->getChatMessage(line))
		chat->addUnparsedMessage(line);
	chat->step(dtime);

	ChatBuffer &recent = chat->getRecentBuffer();
	if (recent.linesModified()) {
		recent.clearLinesModified();
		game.m_game_ui->setChatText(chat->getRecentChat(), recent.getLineCount());
	}
	game.m_game_ui->updateChatSize();
}

void ProgramFrameSteps::updateMinimapAndWield(Game &game)
{
	Client *client = game.m_client;
	LocalPlayer *player = client->getEnv().getLocalPlayer();
	if (!player)
		return;
	if (game.m_minimap && game.m_display_flags.show_hud) {
		const v3f p = player->getPosition() / 10.0f;
		const auto node = [](f32 v) {
			return (s16)std::clamp<f32>(std::round(v), -32768.0f, 32767.0f);
		};
		// A position or yaw a server broke (NaN) would make no node.
		if (std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z))
			game.m_minimap->setPos(v3s16(node(p.X), node(p.Y), node(p.Z)));
		if (std::isfinite(player->getYaw()))
			game.m_minimap->setAngle(player->getYaw());
	}

	if (player->getWieldIndex() != game.m_run_state.new_hotbar_slot)
		client->setPlayerItem(game.m_run_state.new_hotbar_slot);
	if (client->updateWieldedItem() && game.m_camera) {
		ItemStack selected, hand;
		const ItemStack &item = *player->getWieldedItem(&selected, &hand);
		game.m_camera->wield(item, !client->consumeSkipNextWieldAnimation());
	}
}
