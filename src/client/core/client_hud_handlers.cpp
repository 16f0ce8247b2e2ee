// HUD elements the server adds, changes and removes: decoded here and
// handed to the game, which keeps the player's HUD list and the map from
// the server's ids to its own. The built-in HUD flags and the hotbar
// parameters go straight to the local player.
#include "client/core/client.h"

#include <cmath>

#include "base/encoding/serialize.h"
#include "base/system/log.h"
#include "client/core/local_player.h"
#include "client/core/server_floats.h"
#include "client/mesh/minimap.h"
#include "net/protocol/networkpacket.h"
#include "world/objects/hud.h"
#include "world/objects/player.h"

namespace
{

// From this version on a HUD element's size is fractional.
constexpr u16 k_hud_float_size_proto = 52;

v2f read_hud_size(NetworkPacket *pkt, u16 proto_ver)
{
	if (proto_ver >= k_hud_float_size_proto) {
		v2f size;
		*pkt >> size;
		return size;
	}
	v2s32 size;
	*pkt >> size;
	return v2f((f32)size.X, (f32)size.Y);
}

void warn_hud_numbers(u32 server_id)
{
	warningstream << "Client: HUD element " << server_id
			<< " from the server held numbers that are not finite; they were left out"
			<< std::endl;
}

// HUD_SET_PARAM's parameters.
constexpr u16 k_hud_param_hotbar_itemcount = 1;
constexpr u16 k_hud_param_hotbar_image = 2;
constexpr u16 k_hud_param_hotbar_selected_image = 3;
constexpr s32 k_hotbar_itemcount_max = 32;

} // namespace

void Client::handleCommand_HudAdd(NetworkPacket *pkt)
{
	auto e = std::make_unique<ClientEventHudAdd>();
	v2f position, scale, alignment, offset;
	v3f world_pos;
	*pkt >> e->server_id >> e->type >> position >> e->name >> scale >> e->text >> e->number
			>> e->item >> e->direction >> alignment >> offset >> world_pos;
	const v2f size = read_hud_size(pkt, m_proto_ver);
	// Every field is taken, whichever of them is not finite.
	bool finite = take_finite(e->position, position);
	finite = take_finite(e->scale, scale) && finite;
	finite = take_finite(e->alignment, alignment) && finite;
	finite = take_finite(e->offset, offset) && finite;
	finite = take_finite(e->world_pos, world_pos) && finite;
	finite = take_finite(e->size, size) && finite;
	if (!finite)
		warn_hud_numbers(e->server_id);
	// Fields later servers added, each present only when bytes remain.
	if (pkt->getRemainingBytes() > 0)
		*pkt >> e->z_index;
	if (pkt->getRemainingBytes() > 0)
		*pkt >> e->text2;
	if (pkt->getRemainingBytes() > 0)
		*pkt >> e->style;
	if (pkt->getRemainingBytes() > 0) {
		u8 flags;
		*pkt >> flags;
		e->hideable = (flags & 1) != 0;
	}
	auto event = std::make_unique<ClientEvent>(ClientEventType::HudAdd);
	event->hudadd = std::move(e);
	pushToEventQueue(std::move(event));
}

void Client::handleCommand_HudRemove(NetworkPacket *pkt)
{
	u32 server_id;
	*pkt >> server_id;
	auto event = std::make_unique<ClientEvent>(ClientEventType::HudRemove);
	event->hudrm.server_id = server_id;
	pushToEventQueue(std::move(event));
}

void Client::handleCommand_HudChange(NetworkPacket *pkt)
{
	auto change = std::make_unique<ClientEventHudChange>();
	u8 stat;
	*pkt >> change->server_id >> stat;
	switch (stat) {
	case HUD_STAT_POS:
	case HUD_STAT_SCALE:
	case HUD_STAT_ALIGN:
	case HUD_STAT_OFFSET:
		*pkt >> change->v2f_value;
		break;
	case HUD_STAT_SIZE:
		change->v2f_value = read_hud_size(pkt, m_proto_ver);
		break;
	case HUD_STAT_NAME:
	case HUD_STAT_TEXT:
	case HUD_STAT_TEXT2:
		*pkt >> change->string_value;
		break;
	case HUD_STAT_WORLD_POS:
		*pkt >> change->v3f_value;
		break;
	case HUD_STAT_NUMBER:
	case HUD_STAT_ITEM:
	case HUD_STAT_DIR:
	case HUD_STAT_Z_INDEX:
	case HUD_STAT_STYLE:
	case HUD_STAT_HIDEABLE:
		*pkt >> change->u32_value;
		break;
	default:
		// A field this client does not know.
		return;
	}
	// A change to a number that is none is not passed on.
	const bool finite = std::isfinite(change->v2f_value.X) &&
			std::isfinite(change->v2f_value.Y) && std::isfinite(change->v3f_value.X) &&
			std::isfinite(change->v3f_value.Y) && std::isfinite(change->v3f_value.Z);
	if (!finite) {
		warn_hud_numbers(change->server_id);
		return;
	}
	change->stat = (HudElementStat)stat;
	auto event = std::make_unique<ClientEvent>(ClientEventType::HudChange);
	event->hudchange = std::move(change);
	pushToEventQueue(std::move(event));
}

void Client::handleCommand_HudSetFlags(NetworkPacket *pkt)
{
	u32 flags, mask;
	*pkt >> flags >> mask;
	LocalPlayer *player = m_env.getLocalPlayer();
	const bool radar_was_allowed = player->hud_flags & HUD_FLAG_MINIMAP_RADAR_VISIBLE;
	player->hud_flags = (player->hud_flags & ~mask) | flags;
	const bool radar_allowed = player->hud_flags & HUD_FLAG_MINIMAP_RADAR_VISIBLE;

	// A radar the server no longer allows is left for the next mode that
	// is not one, or for the first mode of the list.
	if (!m_minimap || !radar_was_allowed || radar_allowed)
		return;
	// An empty list cannot move on (and wraps to no index 0 to stop at).
	while (!m_minimap->getModes().empty() && m_minimap->getModeIndex() != 0 &&
			m_minimap->getModeDef().type == MINIMAP_TYPE_RADAR)
		m_minimap->nextMode();
}

void Client::handleCommand_HudSetParam(NetworkPacket *pkt)
{
	u16 param;
	std::string value;
	*pkt >> param >> value;
	LocalPlayer *player = m_env.getLocalPlayer();
	switch (param) {
	case k_hud_param_hotbar_itemcount:
		if (value.size() == 4) {
			const s32 count = readS32((const u8 *)value.data());
			if (count >= 1 && count <= k_hotbar_itemcount_max)
				player->hud_hotbar_itemcount = count;
		}
		break;
	case k_hud_param_hotbar_image:
		player->hotbar_image = value;
		break;
	case k_hud_param_hotbar_selected_image:
		player->hotbar_selected_image = value;
		break;
	default:
		break;
	}
}
