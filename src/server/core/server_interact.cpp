// TOSERVER_INTERACT: a player digs, places, uses or activates its wielded
// item, punches or right-clicks an object. The handler checks the player,
// its hotbar slot, its privilege and its reach, keeps the digging
// anticheat, runs the game's item and node callbacks under the player's
// rollback actor, and makes the client receive again the blocks whose
// local prediction may be wrong.
#include <optional>
#include <sstream>

#include "base/math/constants.h"
#include "base/system/log.h"
#include "net/protocol/networkpacket.h"
#include "server/clients/clientiface.h"
#include "server/core/server.h"
#include "server/core/server_player.h"
#include "server/lua/server_scripting.h"
#include "server/world/emerge.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/common/pointedthing.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/items/tool.h"
#include "world/map/map.h"
#include "world/map/rollback_interface.h"
#include "world/nodes/nodedef.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

constexpr const char *HANDLER = "void Server::handleCommand_Interact(NetworkPacket *)";
// The reach beyond the tool's range a client is given, in world units.
constexpr f32 REACH_TOLERANCE = 2.6f * BS;
const v3s16 NO_DIG_START(32767, 32767, 32767);

// The wielded stack, an empty one when nothing is wielded: item callbacks
// always receive a stack.
void getWieldedItem(const PlayerSAO *sao, std::optional<ItemStack> &ret)
{
	ret = ItemStack();
	if (const RemotePlayer *player = sao->getPlayer())
		player->getWieldedItem(&*ret, nullptr);
}

} // namespace

void Server::reportCheat(PlayerSAO *sao, const char *type)
{
	if (m_player_hooks.on_cheat)
		m_player_hooks.on_cheat(sao, type);
}

bool Server::checkInteractDistance(RemotePlayer *player, f32 d, const std::string &what)
{
	ItemStack selected, hand;
	player->getWieldedItem(&selected, &hand);
	const f32 max_d = BS * getToolRange(selected, hand, getItemDefManager());
	// A distance that is not a number (a target at a NaN position) is no
	// proof of being near: it counts as too far.
	if (d <= max_d + REACH_TOLERANCE)
		return true;
	actionstream << "Player " << player->getName() << " tried to access " << what
		     << " from too far: d=" << d << ", max_d=" << max_d << "; ignoring."
		     << std::endl;
	reportCheat(player->getPlayerSAO(), "interacted_too_far");
	return false;
}

void Server::handleCommand_Interact(NetworkPacket *pkt)
{
	u8 action_byte;
	u16 item_i;
	*pkt >> action_byte >> item_i;
	const InteractAction action = static_cast<InteractAction>(action_byte);

	PointedThing pointed;
	{
		std::istringstream is(pkt->readLongString(), std::ios::binary);
		pointed.deSerialize(is);
	}
	verbosestream << "TOSERVER_INTERACT: action=" << static_cast<int>(action_byte)
		      << ", item=" << item_i << ", pointed=" << pointed.dump() << std::endl;

	RemotePlayer *player = nullptr;
	PlayerSAO *playersao = sender_object(m_env.get(), pkt, HANDLER, &player);
	if (!playersao)
		return;
	const session_t peer_id = pkt->getPeerId();
	const std::string &name = player->getName();

	if (playersao->getHP() == 0) {
		actionstream << "Server: " << name << " tried to interact while dead; ignoring."
			     << std::endl;
		getClient(peer_id)->fixupNodePrediction(action, pointed, false);
		reportCheat(playersao, "interacted_while_dead");
		return;
	}

	process_PlayerPos(player, playersao, pkt);

	const u16 hotbar = player->getMaxHotbarItemcount();
	if (hotbar == 0)
		return;
	if (item_i >= hotbar) {
		actionstream << "Player " << name << " tried to access item=" << item_i
			     << " out of hotbar_itemcount=" << hotbar << "; ignoring." << std::endl;
		return;
	}
	player->setWieldIndex(item_i);

	ServerActiveObject *pointed_object = nullptr;
	if (pointed.type == POINTEDTHING_OBJECT) {
		pointed_object = m_env->getActiveObject(pointed.object_id);
		if (!pointed_object) {
			verbosestream << "TOSERVER_INTERACT: pointed object is NULL" << std::endl;
			return;
		}
	}

	if (!checkPriv(name, "interact")) {
		actionstream << name << " attempted to interact with " << pointed.dump()
			     << " without 'interact' privilege" << std::endl;
		getClient(peer_id)->fixupNodePrediction(action, pointed, false);
		return;
	}

	const bool reach_checked = action == INTERACT_START_DIGGING ||
			action == INTERACT_DIGGING_COMPLETED || action == INTERACT_PLACE ||
			action == INTERACT_USE;
	if (reach_checked && !isSingleplayer() && (anticheat_flags() & ANTICHEAT_INTERACTION)) {
		v3f target;
		switch (pointed.type) {
		case POINTEDTHING_NODE:
			target = v3f(pointed.node_undersurface.X, pointed.node_undersurface.Y,
						 pointed.node_undersurface.Z) *
					BS;
			break;
		case POINTEDTHING_OBJECT:
			if (pointed_object->getId() == playersao->getId()) {
				actionstream << "Server: " << name << " attempted to interact with themselves"
					     << std::endl;
				reportCheat(playersao, "interacted_with_self");
				return;
			}
			target = pointed_object->getBasePosition();
			break;
		default:
			target = playersao->getLastGoodPosition();
			break;
		}
		const f32 d = playersao->getEyePosition().getDistanceFrom(target);
		if (!checkInteractDistance(player, d, pointed.dump())) {
			getClient(peer_id)->fixupNodePrediction(action, pointed, false);
			return;
		}
	}

	// Every change the callbacks make is recorded as this player's, and
	// whatever happened before is its own actor's again afterwards.
	RollbackScopeActor rollback_scope(getRollbackManager(), "player:" + name);

	ServerScripting *script = m_env->getScriptIface();
	IItemDefManager *idef = getItemDefManager();
	Map &map = m_env->getMap();

	// A stack a callback left goes back into the wielded slot.
	auto store_wielded = [&](const std::optional<ItemStack> &item) {
		if (item && playersao->setWieldedItem(*item))
			SendInventory(player, true, false);
	};
	auto queue_above_block = [&](const char *what) {
		infostream << "Server: " << what << ": Node not found. Adding block to emerge queue."
			   << std::endl;
		if (m_emerge) {
			m_emerge->enqueueBlockEmergeEx(getNodeBlockPos(pointed.node_abovesurface), peer_id,
					0, nullptr, nullptr);
		}
	};

	switch (action) {
	case INTERACT_START_DIGGING: {
		if (pointed.type == POINTEDTHING_OBJECT) {
			if (pointed_object->isGone())
				return;
			ItemStack selected, hand;
			const ItemStack tool_item = *player->getWieldedItem(&selected, &hand);
			const ToolCapabilities &toolcap = tool_item.getToolCapabilities(idef, &hand);
			v3f dir = pointed_object->getBasePosition() - playersao->getEyePosition();
			dir.normalize();
			const f32 time_from_last_punch = playersao->resetTimeFromLastPunch();
			const u32 wear = pointed_object->punch(dir, &toolcap, playersao,
					time_from_last_punch, tool_item.wear);
			// The punch callbacks may have changed the wielded stack.
			ItemStack wielded;
			player->getWieldedItem(&wielded, nullptr);
			if (wielded.addWear(static_cast<s32>(wear), idef))
				playersao->setWieldedItem(wielded);
		} else if (pointed.type == POINTEDTHING_NODE) {
			bool pos_ok = false;
			const MapNode n = map.getNode(pointed.node_undersurface, &pos_ok);
			if (!pos_ok)
				queue_above_block("Not punching");
			if (n.getContent() != CONTENT_IGNORE && script)
				script->node_on_punch(pointed.node_undersurface, n, playersao, pointed);
			playersao->noCheatDigStart(pointed.node_undersurface);
		}
		return;
	}

	case INTERACT_STOP_DIGGING:
		return;

	case INTERACT_DIGGING_COMPLETED: {
		if (pointed.type != POINTEDTHING_NODE)
			return;
		const v3s16 under = pointed.node_undersurface;
		bool pos_ok = false;
		const MapNode n = map.getNode(under, &pos_ok);
		if (!pos_ok)
			queue_above_block("Not finishing digging");

		bool is_valid_dig = true;
		if (!isSingleplayer() && (anticheat_flags() & ANTICHEAT_DIGGING)) {
			const v3s16 started_at = playersao->getNoCheatDigPos();
			const f32 dig_time_so_far = playersao->getNoCheatDigTime();
			playersao->noCheatDigEnd();
			if (started_at != under) {
				infostream << "Server: " << name << " started digging " << started_at
					   << " and completed digging " << under << "; not digging."
					   << std::endl;
				is_valid_dig = false;
				reportCheat(playersao, "finished_unknown_dig");
			}

			ItemStack selected, hand;
			const ItemStack *tool_item = player->getWieldedItem(&selected, &hand);
			const ItemGroupList &groups = getNodeDefManager()->get(n).groups;
			DigParams params = getDigParams(groups,
					&tool_item->getToolCapabilities(idef, &hand), tool_item->wear);
			if (!params.diggable)
				params = getDigParams(groups, &hand.getToolCapabilities(idef), 0);
			if (!params.diggable) {
				infostream << "Server: " << name << " completed digging " << under
					   << ", which is not diggable with tool; not digging." << std::endl;
				is_valid_dig = false;
				reportCheat(playersao, "dug_unbreakable");
			} else if (is_valid_dig) {
				TimePool &pool = playersao->getDigPool();
				// A dig the player was seen spending most of its time on
				// is good whatever the pool says.
				if (params.time > 2.0f && dig_time_so_far * 1.2f > params.time) {
					pool.take(params.time);
				} else if (!pool.take(params.time)) {
					infostream << "Server: " << name << " completed digging " << under
						   << "too fast; not digging." << std::endl;
					is_valid_dig = false;
					reportCheat(playersao, "dug_too_fast");
				}
			}
		}

		// Refused ahead of the game's callbacks, which might hand out the
		// drop or wear the tool for a node that stays.
		if (is_valid_dig && !m_env->getServerMap().canKeepEditOf(getNodeBlockPos(under))) {
			infostream << "Server: " << name << " completed digging " << under
				   << " while the world cannot be saved and its memory for unsaved"
				   << " edits is used up; not digging." << std::endl;
			is_valid_dig = false;
		}
		if (is_valid_dig && n.getContent() != CONTENT_IGNORE && script)
			script->node_on_dig(under, n, playersao);

		const bool now_air = map.getNode(under).getContent() == CONTENT_AIR;
		getClient(peer_id)->fixupNodePrediction(INTERACT_DIGGING_COMPLETED, pointed, now_air);
		return;
	}

	case INTERACT_PLACE: {
		std::optional<ItemStack> selected_item;
		getWieldedItem(playersao, selected_item);
		const ItemDefinition &def = selected_item->getDefinition(idef);
		const bool no_prediction = def.node_placement_prediction.empty();

		if (pointed.type == POINTEDTHING_OBJECT) {
			if (pointed_object->isGone())
				return;
			actionstream << name << " right-clicks object " << pointed.object_id << ": "
				     << pointed_object->getDescription() << std::endl;
			if (script && script->item_OnSecondaryUse(selected_item, playersao, pointed))
				store_wielded(selected_item);
			// The callback may have removed the object.
			if (!pointed_object->isGone())
				pointed_object->rightClick(playersao);
			return;
		}

		if (script && script->item_OnPlace(selected_item, playersao, pointed))
			store_wielded(selected_item);
		if (pointed.type == POINTEDTHING_NODE) {
			RemoteClient *client = getClient(peer_id);
			client->resetTimeFromBuilding();
			client->fixupNodePrediction(INTERACT_PLACE, pointed, no_prediction);
		}
		return;
	}

	case INTERACT_USE: {
		std::optional<ItemStack> selected_item;
		getWieldedItem(playersao, selected_item);
		actionstream << name << " uses " << selected_item->name << ", pointing at "
			     << pointed.dump() << std::endl;
		if (script && script->item_OnUse(selected_item, playersao, pointed))
			store_wielded(selected_item);
		return;
	}

	case INTERACT_ACTIVATE: {
		std::optional<ItemStack> selected_item;
		getWieldedItem(playersao, selected_item);
		actionstream << name << " activates " << selected_item->name << std::endl;
		pointed = PointedThing();
		if (script && script->item_OnSecondaryUse(selected_item, playersao, pointed))
			store_wielded(selected_item);
		return;
	}

	default:
		warningstream << "Server: Invalid action " << static_cast<int>(action_byte)
			      << std::endl;
		return;
	}
}
