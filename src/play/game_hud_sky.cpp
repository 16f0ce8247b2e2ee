#include "play/game_hud_sky.h"

#include <algorithm>
#include <memory>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/client_event.h"
#include "client/core/local_player.h"
#include "client/game/game_sky.h"
#include "client/mesh/client_map.h"
#include "client/render/clouds.h"
#include "client/render/sky.h"
#include "play/game.h"
#include "world/objects/hud.h"
#include "world/objects/player.h"

namespace
{

u64 text_bytes(const HudElement &e)
{
	return e.name.size() + e.text.size() + e.text2.size();
}

} // namespace

HudAddResult apply_hud_add(PlayerHud &hud, HudIdMap &ids, const ClientEventHudAdd &add)
{
	if (ids.count(add.server_id))
		return HudAddResult::duplicate;
	if (ids.size() >= k_max_server_hud_elements)
		return HudAddResult::full;
	const u64 bytes = add.name.size() + add.text.size() + add.text2.size();
	if (bytes > k_max_server_hud_text_bytes - ids.text_bytes) {
		ids.text_refusals++;
		return HudAddResult::no_text_room;
	}

	auto e = std::make_unique<HudElement>();
	e->type = (HudElementType)add.type;
	e->position = add.position;
	e->name = add.name;
	e->scale = add.scale;
	e->text = add.text;
	e->number = add.number;
	e->item = add.item;
	e->direction = add.direction;
	e->alignment = add.alignment;
	e->offset = add.offset;
	e->world_pos = add.world_pos;
	e->size = add.size;
	e->z_index = add.z_index;
	e->text2 = add.text2;
	e->style = add.style;
	e->hideable = add.hideable;
	ids[add.server_id] = hud.add(std::move(e));
	ids.text_bytes += bytes;
	return HudAddResult::added;
}

bool apply_hud_remove(PlayerHud &hud, HudIdMap &ids, u32 server_id)
{
	const auto it = ids.find(server_id);
	if (it == ids.end())
		return false;
	if (const HudElement *e = hud.get(it->second))
		ids.text_bytes -= std::min(ids.text_bytes, text_bytes(*e));
	hud.remove(it->second);
	ids.erase(it);
	return true;
}

bool apply_hud_change(PlayerHud &hud, HudIdMap &ids, const ClientEventHudChange &change)
{
	const auto it = ids.find(change.server_id);
	if (it == ids.end())
		return false;
	HudElement *e = hud.get(it->second);
	if (!e)
		return false;
	std::string *text = change.stat == HUD_STAT_NAME ? &e->name
			: change.stat == HUD_STAT_TEXT            ? &e->text
			: change.stat == HUD_STAT_TEXT2           ? &e->text2
													  : nullptr;
	if (text) {
		const u64 others = ids.text_bytes - std::min<u64>(ids.text_bytes, text->size());
		if (change.string_value.size() > k_max_server_hud_text_bytes - others) {
			ids.text_refusals++;
			return false;
		}
		ids.text_bytes = others + change.string_value.size();
	}
	switch (change.stat) {
	case HUD_STAT_POS:
		e->position = change.v2f_value;
		break;
	case HUD_STAT_NAME:
		e->name = change.string_value;
		break;
	case HUD_STAT_SCALE:
		e->scale = change.v2f_value;
		break;
	case HUD_STAT_TEXT:
		e->text = change.string_value;
		break;
	case HUD_STAT_NUMBER:
		e->number = change.u32_value;
		break;
	case HUD_STAT_ITEM:
		e->item = change.u32_value;
		break;
	case HUD_STAT_DIR:
		e->direction = change.u32_value;
		break;
	case HUD_STAT_ALIGN:
		e->alignment = change.v2f_value;
		break;
	case HUD_STAT_OFFSET:
		e->offset = change.v2f_value;
		break;
	case HUD_STAT_WORLD_POS:
		e->world_pos = change.v3f_value;
		break;
	case HUD_STAT_SIZE:
		e->size = change.v2f_value;
		break;
	case HUD_STAT_Z_INDEX:
		// The wire carries 32 bits; the element keeps the low 16.
		e->z_index = (s16)(u16)(change.u32_value & 0xFFFF);
		break;
	case HUD_STAT_TEXT2:
		e->text2 = change.string_value;
		break;
	case HUD_STAT_STYLE:
		e->style = change.u32_value;
		break;
	case HUD_STAT_HIDEABLE:
		e->hideable = change.u32_value != 0;
		break;
	default:
		return false;
	}
	return true;
}

void apply_sky(Sky &sky, const SkyboxParams &params, ITextureSource *tsrc, MapDrawControl *draw)
{
	applySkyEvent(sky, params, tsrc);
	// Without the server's fog limit the player's own range comes back.
	if (params.fog_distance < 0 && draw && g_settings)
		draw->view_range = (f32)g_settings->getS16("viewing_range");
}

void apply_cloud_params(Clouds &clouds, const ClientEvent &event)
{
	const auto &p = event.cloud_params;
	clouds.setCloudDensity(p.density);
	clouds.setBrightColor(video::SColor(p.color_bright));
	clouds.setAmbientColor(video::SColor(p.color_ambient));
	clouds.setShadowColor(video::SColor(p.color_shadow));
	clouds.setCloudHeight(p.height);
	clouds.setCloudThickness(p.thickness);
	clouds.setCloudSpeed(v2f(p.speed_x, p.speed_y));
}

video::SColor sky_clear_colour(const Sky &sky)
{
	return sky.getVisible() || sky.isInClouds() ? sky.getSkyColor() : sky.getFallbackBgColor();
}

video::SColor sky_fog_base_colour(const Sky &sky)
{
	return sky.getVisible() || sky.isInClouds() ? sky.getBgColor() : sky.getFallbackBgColor();
}

// The game's handlers: the event owns its payload, which goes with it.

void Game::handleClientEvent_HudAdd(ClientEvent *event, CameraOrientation *)
{
	LocalPlayer *player = m_client->getEnv().getLocalPlayer();
	if (!player || !event->hudadd)
		return;
	const u32 text_refusals = m_hud_server_to_client.text_refusals;
	const HudAddResult result = apply_hud_add(player->hud, m_hud_server_to_client, *event->hudadd);
	if (result == HudAddResult::no_text_room)
		warnHudTextRefused(text_refusals);
	if (result != HudAddResult::full)
		return;
	if (m_hud_adds_refused++ == 0)
		warningstream << "Game: the server keeps more than " << k_max_server_hud_elements
				<< " HUD elements on the screen; further ones are not shown" << std::endl;
}

void Game::warnHudTextRefused(u32 refusals_before)
{
	if (refusals_before == 0)
		warningstream << "Game: the server's HUD texts would hold more than "
				<< (k_max_server_hud_text_bytes >> 20)
				<< " MiB; elements and text changes past that are not shown" << std::endl;
}

void Game::handleClientEvent_HudRemove(ClientEvent *event, CameraOrientation *)
{
	if (LocalPlayer *player = m_client->getEnv().getLocalPlayer())
		apply_hud_remove(player->hud, m_hud_server_to_client, event->hudrm.server_id);
}

void Game::handleClientEvent_HudChange(ClientEvent *event, CameraOrientation *)
{
	LocalPlayer *player = m_client->getEnv().getLocalPlayer();
	if (!player || !event->hudchange)
		return;
	const u32 text_refusals = m_hud_server_to_client.text_refusals;
	apply_hud_change(player->hud, m_hud_server_to_client, *event->hudchange);
	if (m_hud_server_to_client.text_refusals != text_refusals)
		warnHudTextRefused(text_refusals);
}

void Game::handleClientEvent_SetSky(ClientEvent *event, CameraOrientation *)
{
	if (m_sky && event->set_sky)
		apply_sky(*m_sky, *event->set_sky, m_texture_src, m_draw_control.get());
}

void Game::handleClientEvent_SetSun(ClientEvent *event, CameraOrientation *)
{
	if (m_sky && event->sun_params)
		applySunEvent(*m_sky, *event->sun_params, m_texture_src);
}

void Game::handleClientEvent_SetMoon(ClientEvent *event, CameraOrientation *)
{
	if (m_sky && event->moon_params)
		applyMoonEvent(*m_sky, *event->moon_params, m_texture_src);
}

void Game::handleClientEvent_SetStars(ClientEvent *event, CameraOrientation *)
{
	if (m_sky && event->star_params)
		applyStarsEvent(*m_sky, *event->star_params);
}

void Game::handleClientEvent_CloudParams(ClientEvent *event, CameraOrientation *)
{
	if (m_clouds)
		apply_cloud_params(*m_clouds, *event);
}
