// Messages about the player's own state, view, HUD and forms.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "server/core/server.h"
#include "server/core/server_send_util.h"
#include "server/clients/serverinventorymgr.h"
#include "server/lua/server_scripting.h"
#include "server/world/inventory_action.h"
#include "server/world/serverenvironment.h"
#include "world/objects/hud.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"
#include "world/objects/sky_params.h"

u16 Server::getProtocolVersion(session_t peer_id)
{
	return m_clients->getProtocolVersion(peer_id);
}

void Server::SendMovement(session_t peer_id)
{
	NetworkPacket pkt(TOCLIENT_MOVEMENT, 12 * 4, peer_id);
	for (const char *name : {"movement_acceleration_default", "movement_acceleration_air",
				 "movement_acceleration_fast", "movement_speed_walk",
				 "movement_speed_crouch", "movement_speed_fast", "movement_speed_climb",
				 "movement_speed_jump", "movement_liquid_fluidity",
				 "movement_liquid_fluidity_smooth", "movement_liquid_sink",
				 "movement_gravity"})
		pkt << g_settings->getFloat(name);
	m_clients->send(peer_id, &pkt);
}

void Server::SendCSMRestrictionFlags(session_t peer_id)
{
	NetworkPacket pkt(TOCLIENT_CSM_RESTRICTION_FLAGS, 12, peer_id);
	pkt << m_csm_restriction_flags << m_csm_restriction_noderange;
	m_clients->send(peer_id, &pkt);
}

void Server::SendHP(session_t peer_id, u16 hp, bool effect)
{
	NetworkPacket pkt(TOCLIENT_HP, 3, peer_id);
	pkt << hp << (u8)effect;
	m_clients->send(peer_id, &pkt);
}

void Server::SendBreath(session_t peer_id, u16 breath)
{
	NetworkPacket pkt(TOCLIENT_BREATH, 2, peer_id);
	pkt << breath;
	m_clients->send(peer_id, &pkt);
}

void Server::SendMovePlayer(PlayerSAO *sao)
{
	// An attached player follows its parent; a position of its own would
	// only make the client jump.
	if (sao->getParent())
		return;
	NetworkPacket pkt(TOCLIENT_MOVE_PLAYER, 20, sao->getPeerID());
	pkt << sao->getBasePosition() << sao->getLookPitch() << sao->getRotation().Y;
	m_clients->send(sao->getPeerID(), &pkt);
}

void Server::SendMovePlayerRel(session_t peer_id, v3f offset)
{
	NetworkPacket pkt(TOCLIENT_MOVE_PLAYER_REL, 12, peer_id);
	pkt << offset;
	m_clients->send(peer_id, &pkt);
}

void Server::SendPlayerSpeed(session_t peer_id, v3f added_vel)
{
	NetworkPacket pkt(TOCLIENT_PLAYER_SPEED, 12, peer_id);
	pkt << added_vel;
	m_clients->send(peer_id, &pkt);
}

void Server::SendPlayerFov(session_t peer_id, f32 fov, bool is_multiplier, f32 transition_time)
{
	NetworkPacket pkt(TOCLIENT_FOV, 9, peer_id);
	pkt << fov << (u8)is_multiplier << transition_time;
	m_clients->send(peer_id, &pkt);
}

void Server::SendEyeOffset(session_t peer_id, v3f first, v3f third, v3f third_front)
{
	NetworkPacket pkt(TOCLIENT_EYE_OFFSET, 36, peer_id);
	pkt << first << third << third_front;
	m_clients->send(peer_id, &pkt);
}

namespace
{

// A frame number for a client that only knows whole frames; whatever a
// script gave (NaN, 1e30) becomes a defined integer.
s32 whole_frame(f32 frame)
{
	if (std::isnan(frame))
		return 0;
	return (s32)std::clamp<f64>(frame, -2147483648.0, 2147483647.0);
}

} // namespace

void Server::SendLocalPlayerAnimations(session_t peer_id, const v2f frames[4], f32 speed)
{
	NetworkPacket pkt(TOCLIENT_LOCAL_PLAYER_ANIMATIONS, 36, peer_id);
	const bool float_frames = getProtocolVersion(peer_id) >= 46;
	for (int i = 0; i < 4; i++) {
		if (float_frames)
			pkt << frames[i];
		else
			pkt << v2s32(whole_frame(frames[i].X), whole_frame(frames[i].Y));
	}
	pkt << speed;
	m_clients->send(peer_id, &pkt);
}

void Server::SendCamera(session_t peer_id, RemotePlayer *player)
{
	NetworkPacket pkt(TOCLIENT_CAMERA, 1, peer_id);
	pkt << (u8)player->allowed_camera_mode;
	m_clients->send(peer_id, &pkt);
}

void Server::updateCraftPreview(RemotePlayer *player)
{
	InventoryList *preview = player->inventory.getList("craftpreview");
	if (!preview || preview->getSize() < 1)
		return;
	ItemStack result;
	std::vector<ItemStack> replacements;
	getCraftingResult(&player->inventory, result, replacements, false, this);
	// The game may change what the grid is going to give, or withhold it.
	ServerScripting *script = m_script ? m_script->getScripting() : nullptr;
	if (script) {
		InventoryLocation loc;
		loc.setPlayer(player->getName());
		script->item_CraftPredict(result, player->getPlayerSAO(),
				player->inventory.getList("craft"), loc);
	}
	// Only a change marks the list for the next incremental send.
	if (preview->getItem(0) != result)
		preview->changeItem(0, result);
}

void Server::SendInventory(RemotePlayer *player, bool incremental, bool skip_wield_animation)
{
	const session_t peer_id = player->getPeerId();
	const u16 proto = getProtocolVersion(peer_id);
	updateCraftPreview(player);
	// Clients before 38 cannot keep lists they were not sent.
	std::ostringstream os(std::ios::binary);
	player->inventory.serialize(os, incremental && proto > 37);
	player->inventory.setModified(false);

	NetworkPacket pkt(TOCLIENT_INVENTORY, (u32)os.tellp() + 5, peer_id);
	if (proto >= 52) {
		put_long_string(pkt, "inventory", os.str());
		pkt << (u8)skip_wield_animation;
	} else {
		pkt.putRawString(os.str());
	}
	m_clients->send(peer_id, &pkt);
}

void Server::SendPlayerPrivileges(session_t peer_id, const std::set<std::string> &privs)
{
	NetworkPacket pkt(TOCLIENT_PRIVILEGES, 0, peer_id);
	pkt << checked_count16(pkt, "privileges", privs.size());
	for (const std::string &priv : privs)
		put_string16(pkt, "privilege", priv);
	m_clients->send(peer_id, &pkt);
}

void Server::SendShowFormspecMessage(session_t peer_id, std::string_view formspec,
		const std::string &formname)
{
	NetworkPacket pkt(TOCLIENT_SHOW_FORMSPEC, 0, peer_id);
	put_long_string(pkt, "formspec", formspec);
	put_string16(pkt, "formname", formname);
	// Only the form the client was last shown may answer; an empty form
	// closes it.
	if (formspec.empty())
		m_formspec_state_data.erase(peer_id);
	else
		m_formspec_state_data[peer_id] = formname;
	m_clients->send(peer_id, &pkt);
}

bool Server::showFormspec(const std::string &playername, std::string_view formspec,
		const std::string &formname)
{
	if (!m_env)
		return false;
	RemotePlayer *player = m_env->getPlayer(playername);
	if (!player || player->getPeerId() == PEER_ID_INEXISTENT)
		return false;
	SendShowFormspecMessage(player->getPeerId(), formspec, formname);
	return true;
}

void Server::reportInventoryFormspecModified(const std::string &name)
{
	RemotePlayer *player = m_env ? m_env->getPlayer(name) : nullptr;
	if (!player || player->getPeerId() == PEER_ID_INEXISTENT)
		return;
	NetworkPacket pkt(TOCLIENT_INVENTORY_FORMSPEC, 0, player->getPeerId());
	put_long_string(pkt, "formspec", player->inventory_formspec);
	m_clients->send(player->getPeerId(), &pkt);
}

void Server::reportFormspecPrependModified(const std::string &name)
{
	RemotePlayer *player = m_env ? m_env->getPlayer(name) : nullptr;
	if (!player || player->getPeerId() == PEER_ID_INEXISTENT)
		return;
	NetworkPacket pkt(TOCLIENT_FORMSPEC_PREPEND, 0, player->getPeerId());
	put_string16(pkt, "formspec_prepend", player->formspec_prepend);
	m_clients->send(player->getPeerId(), &pkt);
}

// HUD

void Server::SendHUDAdd(session_t peer_id, u32 id, const HudElement &form)
{
	NetworkPacket pkt(TOCLIENT_HUDADD, 0, peer_id);
	pkt << id << (u8)form.type << form.position;
	put_string16(pkt, "name", form.name);
	pkt << form.scale;
	put_string16(pkt, "text", form.text);
	pkt << form.number << form.item << form.direction << form.alignment << form.offset
	    << form.world_pos;
	if (getProtocolVersion(peer_id) >= 52)
		pkt << form.size;
	else
		pkt << v2s32((s32)form.size.X, (s32)form.size.Y);
	pkt << form.z_index;
	put_string16(pkt, "text2", form.text2);
	pkt << form.style << (u8)(form.hideable ? 1 : 0);
	m_clients->send(peer_id, &pkt);
}

void Server::SendHUDRemove(session_t peer_id, u32 id)
{
	NetworkPacket pkt(TOCLIENT_HUDRM, 4, peer_id);
	pkt << id;
	m_clients->send(peer_id, &pkt);
}

void Server::SendHUDChange(session_t peer_id, u32 id, u8 stat, const void *value)
{
	NetworkPacket pkt(TOCLIENT_HUDCHANGE, 0, peer_id);
	pkt << id << stat;
	switch (stat) {
	case HUD_STAT_POS:
	case HUD_STAT_SCALE:
	case HUD_STAT_ALIGN:
	case HUD_STAT_OFFSET:
		pkt << *(const v2f *)value;
		break;
	case HUD_STAT_SIZE: {
		const v2f size = *(const v2f *)value;
		if (getProtocolVersion(peer_id) >= 52)
			pkt << size;
		else
			pkt << v2s32((s32)size.X, (s32)size.Y);
		break;
	}
	case HUD_STAT_NAME:
	case HUD_STAT_TEXT:
	case HUD_STAT_TEXT2:
		put_string16(pkt, "value", *(const std::string *)value);
		break;
	case HUD_STAT_WORLD_POS:
		pkt << *(const v3f *)value;
		break;
	case HUD_STAT_Z_INDEX:
		pkt << (u32)(s32) * (const s16 *)value;
		break;
	case HUD_STAT_HIDEABLE:
		pkt << (u32)(*(const bool *)value ? 1 : 0);
		break;
	case HUD_STAT_NUMBER:
	case HUD_STAT_ITEM:
	case HUD_STAT_DIR:
	case HUD_STAT_STYLE:
		pkt << *(const u32 *)value;
		break;
	default:
		errorstream << "Server::SendHUDChange(): unknown stat " << (int)stat << std::endl;
		return;
	}
	m_clients->send(peer_id, &pkt);
}

void Server::SendHUDSetFlags(session_t peer_id, u32 flags, u32 mask)
{
	NetworkPacket pkt(TOCLIENT_HUD_SET_FLAGS, 8, peer_id);
	pkt << flags << mask;
	m_clients->send(peer_id, &pkt);
}

void Server::SendHUDSetParam(session_t peer_id, u16 param, std::string_view value)
{
	NetworkPacket pkt(TOCLIENT_HUD_SET_PARAM, 0, peer_id);
	pkt << param;
	put_string16(pkt, "value", value);
	m_clients->send(peer_id, &pkt);
}

u32 Server::hudAdd(RemotePlayer *player, std::unique_ptr<HudElement> element)
{
	if (!player)
		return 0xFFFFFFFF;
	const HudElement copy = *element;
	const u32 id = player->hud.add(std::move(element));
	// An element its client never got (a text too long for the message)
	// must not stay behind on the server, taking a slot and showing up in
	// hud_get.
	try {
		SendHUDAdd(player->getPeerId(), id, copy);
	} catch (...) {
		player->hud.remove(id);
		throw;
	}
	return id;
}

bool Server::hudRemove(RemotePlayer *player, u32 id)
{
	if (!player || !player->hud.remove(id))
		return false;
	SendHUDRemove(player->getPeerId(), id);
	return true;
}

bool Server::hudChange(RemotePlayer *player, u32 id, u8 stat, const void *value)
{
	if (!player)
		return false;
	SendHUDChange(player->getPeerId(), id, stat, value);
	return true;
}

bool Server::hudSetFlags(RemotePlayer *player, u32 flags, u32 mask)
{
	if (!player)
		return false;
	const u32 new_flags = flags | (player->hud_flags & ~mask);
	if (new_flags == player->hud_flags)
		return true;
	SendHUDSetFlags(player->getPeerId(), flags, mask);
	player->hud_flags = new_flags;
	if (m_player_hooks.player_event && player->getPlayerSAO())
		m_player_hooks.player_event(player->getPlayerSAO(), "hud_changed");
	return true;
}

bool Server::hudSetHotbarItemcount(RemotePlayer *player, s32 hotbar_itemcount)
{
	if (!player || hotbar_itemcount < 1 || hotbar_itemcount > 32)
		return false;
	if (player->hud_hotbar_itemcount == hotbar_itemcount)
		return true;
	player->hud_hotbar_itemcount = hotbar_itemcount;
	const u32 n = (u32)hotbar_itemcount;
	const char value[4] = {(char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n};
	SendHUDSetParam(player->getPeerId(), 1, std::string_view(value, 4));
	return true;
}

void Server::hudSetHotbarImage(RemotePlayer *player, const std::string &name)
{
	if (!player || player->hotbar_image == name)
		return;
	player->hotbar_image = name;
	SendHUDSetParam(player->getPeerId(), 2, name);
}

void Server::hudSetHotbarSelectedImage(RemotePlayer *player, const std::string &name)
{
	if (!player || player->hotbar_selected_image == name)
		return;
	player->hotbar_selected_image = name;
	SendHUDSetParam(player->getPeerId(), 3, name);
}

// Sky and lighting

void Server::SendSetSky(session_t peer_id, const SkyboxParams &params)
{
	NetworkPacket pkt(TOCLIENT_SET_SKY, 0, peer_id);
	if (getProtocolVersion(peer_id) < 39) {
		// Older clients know only the base colour, the type, the
		// textures and the clouds flag.
		pkt << params.bgcolor;
		put_string16(pkt, "type", params.type);
		pkt << checked_count16(pkt, "textures", params.textures.size());
		for (const std::string &t : params.textures)
			put_string16(pkt, "texture", t);
		pkt << (u8)params.clouds;
	} else {
		pkt << params.bgcolor;
		put_string16(pkt, "type", params.type);
		pkt << (u8)params.clouds << params.fog_sun_tint << params.fog_moon_tint;
		put_string16(pkt, "fog_tint_type", params.fog_tint_type);
		if (params.type == "skybox") {
			pkt << checked_count16(pkt, "textures", params.textures.size());
			for (const std::string &t : params.textures)
				put_string16(pkt, "texture", t);
		} else if (params.type == "regular") {
			const SkyColor &c = params.sky_color;
			pkt << c.day_sky << c.day_horizon << c.dawn_sky << c.dawn_horizon << c.night_sky
			    << c.night_horizon << c.indoors;
		}
		pkt << params.body_orbit_tilt << params.fog_distance << params.fog_start
		    << params.fog_color << (u8)params.auto_dim_skybox;
	}
	m_clients->send(peer_id, &pkt);
}

void Server::SendSetSun(session_t peer_id, const SunParams &params)
{
	NetworkPacket pkt(TOCLIENT_SET_SUN, 0, peer_id);
	pkt << (u8)params.visible;
	put_string16(pkt, "texture", params.texture);
	put_string16(pkt, "tonemap", params.tonemap);
	put_string16(pkt, "sunrise", params.sunrise);
	pkt << (u8)params.sunrise_visible << params.scale;
	m_clients->send(peer_id, &pkt);
}

void Server::SendSetMoon(session_t peer_id, const MoonParams &params)
{
	NetworkPacket pkt(TOCLIENT_SET_MOON, 0, peer_id);
	pkt << (u8)params.visible;
	put_string16(pkt, "texture", params.texture);
	put_string16(pkt, "tonemap", params.tonemap);
	pkt << params.scale;
	m_clients->send(peer_id, &pkt);
}

void Server::SendSetStars(session_t peer_id, const StarParams &params)
{
	NetworkPacket pkt(TOCLIENT_SET_STARS, 29, peer_id);
	pkt << (u8)params.visible << params.count << params.starcolor << params.scale
	    << params.day_opacity << params.star_seed;
	m_clients->send(peer_id, &pkt);
}

void Server::SendCloudParams(session_t peer_id, const CloudParams &params)
{
	NetworkPacket pkt(TOCLIENT_CLOUD_PARAMS, 36, peer_id);
	pkt << params.density << params.color_bright << params.color_ambient << params.height
	    << params.thickness << params.speed << params.color_shadow;
	m_clients->send(peer_id, &pkt);
}

void Server::SendOverrideDayNightRatio(session_t peer_id, bool do_override, float ratio)
{
	NetworkPacket pkt(TOCLIENT_OVERRIDE_DAY_NIGHT_RATIO, 3, peer_id);
	float clamped = ratio < 0.0f ? 0.0f : (ratio > 1.0f ? 1.0f : ratio);
	if (ratio != ratio)
		clamped = 0.0f;
	pkt << (u8)do_override << (u16)(clamped * 65535);
	m_clients->send(peer_id, &pkt);
}

void Server::SendSetLighting(session_t peer_id, const Lighting &lighting)
{
	NetworkPacket pkt(TOCLIENT_SET_LIGHTING, 0, peer_id);
	const AutoExposure &e = lighting.exposure;
	pkt << lighting.shadow_intensity << lighting.saturation << e.luminance_min
	    << e.luminance_max << e.exposure_correction << e.speed_dark_bright
	    << e.speed_bright_dark << e.center_weight_power << lighting.volumetric_light_strength
	    << lighting.shadow_tint << lighting.bloom_intensity << lighting.bloom_strength_factor
	    << lighting.bloom_radius << lighting.shadow_direction << (u8)lighting.has_light_curve;
	if (lighting.has_light_curve)
		pkt.putRawString((const char *)lighting.light_curve, 16);
	pkt << lighting.ao_gamma;
	m_clients->send(peer_id, &pkt);
}

void Server::SendMinimapModes(session_t peer_id, const std::vector<MinimapMode> &modes,
		u16 selected_mode)
{
	RemotePlayer *player = m_env ? m_env->getPlayer(peer_id) : nullptr;
	if (!player || player->getPeerId() == PEER_ID_INEXISTENT)
		return;
	NetworkPacket pkt(TOCLIENT_MINIMAP_MODES, 0, peer_id);
	pkt << checked_count16(pkt, "modes", modes.size()) << selected_mode;
	for (const MinimapMode &mode : modes) {
		pkt << (u16)mode.type;
		put_string16(pkt, "label", mode.label);
		pkt << mode.size;
		put_string16(pkt, "texture", mode.texture);
		pkt << mode.scale;
	}
	m_clients->send(peer_id, &pkt);
}

void Server::SendDetachedInventory(const std::string &name, Inventory *inv, session_t peer_id,
		bool incremental)
{
	NetworkPacket pkt(TOCLIENT_DETACHED_INVENTORY, 0, peer_id);
	put_string16(pkt, "name", name);
	pkt << (u8)(inv != nullptr);
	if (inv) {
		std::ostringstream os(std::ios::binary);
		inv->serialize(os, incremental && getProtocolVersion(peer_id) > 37);
		pkt << (u16)0;
		pkt.putRawString(os.str());
	}
	m_clients->send(peer_id, &pkt);
}

void Server::sendChangedInventories()
{
	if (!m_env)
		return;
	std::vector<std::pair<session_t, std::string>> peers;
	for (RemotePlayer *player : m_env->getPlayers()) {
		if (player->getPeerId() == PEER_ID_INEXISTENT)
			continue;
		if (player->inventory.checkModified())
			SendInventory(player, true, false);
		if (m_clients->getClientState(player->getPeerId()) >= CS_DefinitionsSent)
			peers.emplace_back(player->getPeerId(), player->getName());
	}
	if (m_inventory_mgr)
		m_inventory_mgr->sendChangedDetached(peers);
}
