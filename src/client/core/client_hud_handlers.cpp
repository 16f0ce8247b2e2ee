// HUD elements the server adds, changes and removes: decoded here and
// handed to the game, which keeps the player's HUD list and the map from
// the server's ids to its own.
#include "client/core/client.h"

#include "net/protocol/networkpacket.h"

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

} // namespace

void Client::handleCommand_HudAdd(NetworkPacket *pkt)
{
	auto e = std::make_unique<ClientEventHudAdd>();
	*pkt >> e->server_id >> e->type >> e->position >> e->name >> e->scale >> e->text
			>> e->number >> e->item >> e->direction >> e->alignment >> e->offset >> e->world_pos;
	e->size = read_hud_size(pkt, m_proto_ver);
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
	change->stat = (HudElementStat)stat;
	auto event = std::make_unique<ClientEvent>(ClientEventType::HudChange);
	event->hudchange = std::move(change);
	pushToEventQueue(std::move(event));
}
