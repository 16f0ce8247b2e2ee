// Where an inventory lives (a player, a node's metadata, a detached
// inventory created by scripts) and the interface that finds it. The
// location has a one-line text form used by formspecs, by the inventory
// actions clients send and by rollback records. The server and the client
// each implement InventoryManager over their own inventories; inventory
// actions reach inventories only through it.
#pragma once

#include <iosfwd>
#include <string>

#include "base/system/types.h"

class Inventory;
class InventoryAction;

struct InventoryLocation
{
	enum Type : u32
	{
		UNDEFINED = 0,
		// Whoever asks: the server turns it into PLAYER with the sender's
		// name before applying an action.
		CURRENT_PLAYER = 1,
		PLAYER = 2,
		NODEMETA = 3,
		DETACHED = 4,
	} type = UNDEFINED;

	std::string name; // PLAYER, DETACHED
	v3s16 p;          // NODEMETA

	void setUndefined() { type = UNDEFINED; }
	void setCurrentPlayer() { type = CURRENT_PLAYER; }
	void setPlayer(const std::string &name_)
	{
		type = PLAYER;
		name = name_;
	}
	void setNodeMeta(v3s16 p_)
	{
		type = NODEMETA;
		p = p_;
	}
	void setDetached(const std::string &name_)
	{
		type = DETACHED;
		name = name_;
	}

	// Locations of different types differ; an UNDEFINED location equals
	// nothing, not even itself.
	bool operator==(const InventoryLocation &other) const;
	bool operator!=(const InventoryLocation &other) const { return !(*this == other); }

	// "undefined", "current_player", "player:<name>", "nodemeta:<x>,<y>,<z>",
	// "detached:<name>".
	void serialize(std::ostream &os) const;
	std::string dump() const;
	// Names run to the end of the line; missing or malformed coordinates
	// read as 0. An unknown kind throws SerializationError and leaves the
	// location as it was.
	void deSerialize(std::istream &is);
	void deSerialize(const std::string &s);
};

class InventoryManager
{
public:
	InventoryManager() = default;
	virtual ~InventoryManager() = default;
	InventoryManager(const InventoryManager &) = delete;
	InventoryManager &operator=(const InventoryManager &) = delete;

	// Null when there is no such inventory.
	virtual Inventory *getInventory(const InventoryLocation &loc) = 0;
	// The inventory at loc changed: save it and send it to who sees it.
	virtual void setInventoryModified(const InventoryLocation &loc) {}
	// Runs an action the way this side does (the client sends it and
	// predicts its result).
	virtual void inventoryAction(InventoryAction *a) {}
};
