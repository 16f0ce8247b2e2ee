#include "server/core/server_inventory.h"

#include <cmath>
#include <memory>
#include <sstream>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "net/protocol/networkpacket.h"
#include "server/clients/serverinventorymgr.h"
#include "server/core/server.h"
#include "server/core/server_player.h"
#include "server/core/server_script_host.h"
#include "server/world/inventory_action.h"
#include "server/world/serverenvironment.h"
#include "world/items/tool.h"
#include "world/map/rollback_interface.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

std::string pos_text(v3s16 p)
{
	return "(" + std::to_string(p.X) + "," + std::to_string(p.Y) + "," + std::to_string(p.Z) +
			")";
}

// World units from the player's eyes to the node.
f32 eye_distance(PlayerSAO *sao, v3s16 p)
{
	return sao->getEyePosition().getDistanceFrom(v3f(p.X, p.Y, p.Z) * 10.0f);
}

// Sends the whole list to the client again: its prediction of the action
// may differ from what the server did.
void mark_list_modified(InventoryManager *mgr, const InventoryLocation &loc,
		const std::string &list_name)
{
	if (loc.type != InventoryLocation::PLAYER)
		return;
	Inventory *inv = mgr->getInventory(loc);
	InventoryList *list = inv ? inv->getList(list_name) : nullptr;
	if (list)
		list->setModified();
}

void rewrite_current_player(InventoryLocation &loc, const std::string &name)
{
	if (loc.type == InventoryLocation::CURRENT_PLAYER)
		loc.setPlayer(name);
}

std::string ignoring_line(const char *action, const MoveAction &ma, bool with_destination)
{
	std::string s = std::string("Ignoring ") + action + " from " + ma.from_inv.dump() + ":" +
			ma.from_list;
	if (with_destination)
		s += " to " + ma.to_inv.dump() + ":" + ma.to_list;
	return s;
}

} // namespace

bool pkt_read_formspec_fields(NetworkPacket *pkt, std::map<std::string, std::string> &fields)
{
	u16 count;
	*pkt >> count;
	size_t total = 0;
	for (u16 k = 0; k < count; k++) {
		std::string name;
		*pkt >> name;
		const std::string value = pkt->readLongString();
		std::string clean_name = sanitize_untrusted(name, false);
		std::string clean_value = sanitize_untrusted(value, true);
		total += clean_name.size() + clean_value.size();
		fields[std::move(clean_name)] = std::move(clean_value);
	}
	return total < FORMSPEC_FIELDS_MAX_BYTES;
}

void Server::handleCommand_InventoryAction(NetworkPacket *pkt)
{
	RemotePlayer *player = nullptr;
	PlayerSAO *sao = sender_object(m_env.get(), pkt,
			"void Server::handleCommand_InventoryAction(NetworkPacket *)", &player);
	if (!sao)
		return;

	std::string text(pkt->getRemainingBytes(), '\0');
	pkt->readRawString(text.data(), (u32)text.size());
	std::unique_ptr<InventoryAction> action;
	try {
		std::istringstream is(text, std::ios_base::binary);
		action = InventoryAction::deSerialize(is);
	} catch (const SerializationError &) {
		// A location that does not read is no action either.
	}
	if (!action) {
		infostream << "TOSERVER_INVENTORY_ACTION: "
			   << "InventoryAction::deSerialize() returned NULL" << std::endl;
		return;
	}

	const std::string &name = player->getName();
	RollbackScopeActor rollback_scope(getRollbackManager(), "player:" + name);
	const bool has_interact = checkPriv(name, "interact");
	ServerInventoryManager *mgr = m_inventory_mgr.get();

	auto may_change = [&](const InventoryLocation &loc) {
		if (!has_interact && loc.type != InventoryLocation::PLAYER) {
			infostream << "Cannot modify foreign inventory: " << "No interact privilege"
				   << std::endl;
			return false;
		}
		switch (loc.type) {
		case InventoryLocation::PLAYER:
			if (loc.name == name)
				return true;
			// Only a modified or cheating client names another player's
			// inventory: worth a line where the server owner looks.
			actionstream << "Player " << name << " tried to change the inventory of "
				     << "another player: " << loc.dump() << std::endl;
			return false;
		case InventoryLocation::NODEMETA:
			return checkInteractDistance(player, eye_distance(sao, loc.p), "inventory");
		case InventoryLocation::DETACHED:
			return mgr->checkDetachedInventoryAccess(loc, name);
		default:
			return false;
		}
	};

	switch (action->getType()) {
	case IACTION_MOVE: {
		auto *ma = static_cast<IMoveAction *>(action.get());
		rewrite_current_player(ma->from_inv, name);
		rewrite_current_player(ma->to_inv, name);
		mgr->setInventoryModified(ma->from_inv);
		mark_list_modified(mgr, ma->from_inv, ma->from_list);
		if (!(ma->from_inv == ma->to_inv && ma->from_list == ma->to_list)) {
			if (ma->from_inv != ma->to_inv)
				mgr->setInventoryModified(ma->to_inv);
			mark_list_modified(mgr, ma->to_inv, ma->to_list);
		}
		if (!may_change(ma->from_inv) || !may_change(ma->to_inv))
			return;
		if (ma->from_list == "craftpreview") {
			infostream << ignoring_line("IMoveAction", *ma, true) << " because src is "
				   << ma->from_list << std::endl;
			return;
		}
		if (ma->to_list == "craftpreview" || ma->to_list == "craftresult") {
			infostream << ignoring_line("IMoveAction", *ma, true) << " because dst is "
				   << ma->to_list << std::endl;
			return;
		}
		break;
	}
	case IACTION_DROP: {
		auto *da = static_cast<IDropAction *>(action.get());
		rewrite_current_player(da->from_inv, name);
		mgr->setInventoryModified(da->from_inv);
		mark_list_modified(mgr, da->from_inv, da->from_list);
		if (da->from_list == "craftpreview") {
			infostream << ignoring_line("IDropAction", *da, false) << " because src is "
				   << da->from_list << std::endl;
			return;
		}
		if (!has_interact || !may_change(da->from_inv))
			return;
		if (sao->getHP() == 0) {
			infostream << ignoring_line("IDropAction", *da, false)
				   << " because player is dead." << std::endl;
			return;
		}
		break;
	}
	case IACTION_CRAFT: {
		auto *ca = static_cast<ICraftAction *>(action.get());
		rewrite_current_player(ca->craft_inv, name);
		mgr->setInventoryModified(ca->craft_inv);
		if (!has_interact) {
			infostream << "Cannot craft: " << "No interact privilege" << std::endl;
			return;
		}
		if (!may_change(ca->craft_inv))
			return;
		break;
	}
	default:
		return;
	}
	action->apply(mgr, sao, this);
}

void Server::handleCommand_NodeMetaFields(NetworkPacket *pkt)
{
	v3s16 p;
	std::string formname;
	std::map<std::string, std::string> fields;
	*pkt >> p >> formname;
	const bool fields_fit = pkt_read_formspec_fields(pkt, fields);

	RemotePlayer *player = nullptr;
	PlayerSAO *sao = sender_object(m_env.get(), pkt,
			"void Server::handleCommand_NodeMetaFields(NetworkPacket *)", &player);
	if (!sao)
		return;
	const std::string &name = player->getName();
	if (!fields_fit) {
		warningstream << "Too large formspec fields! Ignoring for pos=" << pos_text(p)
			      << ", player=" << name << std::endl;
		return;
	}
	if (!checkPriv(name, "interact")) {
		actionstream << name << " attempted to interact with " << "node metadata at "
			     << pos_text(p) << " without 'interact' privilege" << std::endl;
		return;
	}
	// Forms of far nodes are refused whatever the anticheat settings: the
	// node's callback trusts that the player stands at it.
	if (!checkInteractDistance(player, eye_distance(sao, p), "node metadata"))
		return;

	RollbackScopeActor rollback_scope(getRollbackManager(), "player:" + name);
	Map *map = &m_env->getMap();
	const RollbackNode before(map, p, this);
	m_script->node_on_receive_fields(p, formname, fields, sao);
	const RollbackNode after(map, p, this);
	IRollbackManager *rollback = getRollbackManager();
	if (rollback && before != after) {
		RollbackAction action;
		action.setSetNode(p, before, after);
		rollback->reportAction(action);
	}
}

void Server::handleCommand_InventoryFields(NetworkPacket *pkt)
{
	std::string formname;
	std::map<std::string, std::string> fields;
	*pkt >> formname;
	const bool fields_fit = pkt_read_formspec_fields(pkt, fields);

	RemotePlayer *player = m_env ? m_env->getPlayer(pkt->getPeerId()) : nullptr;
	PlayerSAO *sao = player ? player->getPlayerSAO() : nullptr;
	if (!sao)
		return;
	const std::string &name = player->getName();
	if (!fields_fit) {
		warningstream << "Too large formspec fields! Ignoring for formname=\"" << formname
			      << "\", player=" << name << std::endl;
		return;
	}
	// The player's own inventory form is never "shown": it is always open
	// to its owner.
	if (formname.empty()) {
		m_script->on_playerReceiveFields(sao, formname, fields);
		return;
	}
	const auto shown = m_formspec_state_data.find(pkt->getPeerId());
	if (shown == m_formspec_state_data.end()) {
		actionstream << name << " submitted formspec ('" << formname
			     << "') but server hasn't sent formspec to client"
			     << ", possible exploitation attempt" << std::endl;
		return;
	}
	if (shown->second != formname) {
		actionstream << name << " submitted formspec ('" << formname
			     << "') but the name of the formspec doesn't match the expected name ('"
			     << shown->second << "')" << ", possible exploitation attempt" << std::endl;
		return;
	}
	const auto quit = fields.find("quit");
	if (quit != fields.end() && quit->second == "true")
		m_formspec_state_data.erase(shown);
	m_script->on_playerReceiveFields(sao, formname, fields);
}
