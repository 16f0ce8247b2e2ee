#include "world/map/rollback_interface.h"

#include <memory>
#include <sstream>

#include "base/system/exceptions.h"
#include "world/block/nodemetadata.h"
#include "world/common/gamedef.h"
#include "world/items/inventory_manager.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"

RollbackNode::RollbackNode(Map *map, v3s16 p, IGameDef *gamedef)
{
	// The newest list version: the one that keeps private marks.
	constexpr u8 METADATA_VERSION = 2;

	const NodeDefManager *ndef = gamedef->getNodeDefManager();
	const MapNode n = map->getNode(p);
	name = ndef->get(n).name;
	param1 = n.param1;
	param2 = n.param2;
	if (NodeMetadata *metadata = map->getNodeMetadata(p)) {
		std::ostringstream os(std::ios::binary);
		metadata->serialize(os, METADATA_VERSION, true);
		meta = os.str();
	}
}

namespace
{

std::string pos_text(v3s16 p)
{
	return "(" + std::to_string(p.X) + "," + std::to_string(p.Y) + "," + std::to_string(p.Z) +
			")";
}

// The metadata of a snapshot as an object; false for text that does not
// read as metadata.
bool parse_metadata(const std::string &text, IGameDef *gamedef,
		std::unique_ptr<NodeMetadata> &meta)
{
	constexpr u8 METADATA_VERSION = 2;
	meta.reset();
	if (text.empty())
		return true;
	auto parsed = std::make_unique<NodeMetadata>(gamedef->getItemDefManager());
	try {
		std::istringstream is(text, std::ios::binary);
		parsed->deSerialize(is, METADATA_VERSION);
	} catch (const BaseException &) {
		return false;
	} catch (const std::exception &) {
		return false;
	}
	meta = std::move(parsed);
	return true;
}

} // namespace

bool RollbackAction::isImportant() const
{
	if (type != TYPE_SET_NODE)
		return true;
	// Light alone changes param1 all the time; nobody acted for that.
	return n_old.name != n_new.name || n_old.param2 != n_new.param2 || n_old.meta != n_new.meta;
}

bool RollbackAction::getPosition(v3s16 *dst) const
{
	if (type == TYPE_SET_NODE) {
		if (dst)
			*dst = p;
		return true;
	}
	if (type == TYPE_MODIFY_INVENTORY_STACK) {
		InventoryLocation loc;
		try {
			loc.deSerialize(inventory_location);
		} catch (const BaseException &) {
			return false;
		}
		if (loc.type != InventoryLocation::NODEMETA)
			return false;
		if (dst)
			*dst = loc.p;
		return true;
	}
	return false;
}

std::string RollbackAction::toString() const
{
	if (type == TYPE_SET_NODE) {
		std::string s = "set_node " + pos_text(p) + ": " + n_old.name + ", " +
				std::to_string(n_old.param1) + ", " + std::to_string(n_old.param2) + " -> " +
				n_new.name + ", " + std::to_string(n_new.param1) + ", " +
				std::to_string(n_new.param2);
		if (n_old.meta != n_new.meta)
			s += " (meta changed)";
		return s;
	}
	if (type == TYPE_MODIFY_INVENTORY_STACK)
		return "modify_inventory_stack (" + inventory_location + ", " + inventory_list + ", " +
				std::to_string(inventory_index) + ", " + (inventory_add ? "add" : "remove") +
				", " + inventory_stack.getItemString() + ")";
	return "nothing";
}

bool RollbackAction::applyRevert(Map *map, InventoryManager *imgr, IGameDef *gamedef) const
{
	if (type == TYPE_SET_NODE) {
		const NodeDefManager *ndef = gamedef->getNodeDefManager();
		bool valid = false;
		const MapNode current = map->getNode(p, &valid);
		if (!valid)
			return false;
		// Someone changed the node since: leave their work alone. Light
		// moves param1 of light-carrying nodes on its own, so it is no sign.
		const bool light_param1 = ndef->getLightingFlags(current) & LIGHTFLAG_STORES_LIGHT;
		if (ndef->get(current).name != n_new.name || current.param2 != n_new.param2 ||
				(!light_param1 && current.param1 != n_new.param1))
			return false;
		// Metadata that cannot be restored stops the revert before the
		// node changes.
		std::unique_ptr<NodeMetadata> meta;
		if (!parse_metadata(n_old.meta, gamedef, meta))
			return false;
		content_t id;
		if (!ndef->getId(n_old.name, id))
			id = gamedef->allocateUnknownNodeId(n_old.name);
		if (id == CONTENT_IGNORE)
			return false;
		const MapNode n(id, (u8)n_old.param1, (u8)n_old.param2);
		if (!map->addNodeWithEvent(p, n, true))
			return false;
		if (meta) {
			if (!map->setNodeMetadata(p, meta.get()))
				return false;
			meta.release();
			MapEditEvent event;
			event.type = MEET_BLOCK_NODE_METADATA_CHANGED;
			event.pos = p;
			map->dispatchEvent(event);
		}
		return true;
	}
	if (type != TYPE_MODIFY_INVENTORY_STACK || !imgr)
		return false;

	InventoryLocation loc;
	try {
		loc.deSerialize(inventory_location);
	} catch (const BaseException &) {
		return false;
	}
	if (loc.type == InventoryLocation::UNDEFINED || loc.type == InventoryLocation::CURRENT_PLAYER)
		return false;
	Inventory *inv = imgr->getInventory(loc);
	if (!inv)
		return false;
	InventoryList *list = inv->getList(inventory_list);
	if (!list || inventory_index >= list->getSize())
		return false;

	if (inventory_add) {
		// The items that came in go out again, if they are all still there.
		const ItemStack &slot = list->getItem(inventory_index);
		if (slot.name != inventory_stack.name || slot.count < inventory_stack.count)
			return false;
		list->takeItem(inventory_index, inventory_stack.count);
	} else {
		// The items that went out come back, if there is room for all.
		if (!list->itemFits(inventory_index, inventory_stack))
			return false;
		list->addItem(inventory_index, inventory_stack);
	}
	imgr->setInventoryModified(loc);
	return true;
}
