// The inventories the server knows by location: the players' own, those of
// node metadata and the detached ones mods create, with who may see each
// detached inventory and the pass that sends what changed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <vector>

#include "net/protocol/networkprotocol.h"
#include "world/items/inventory_manager.h"

class IItemDefManager;
class Inventory;
class ServerEnvironment;

class ServerInventoryManager : public InventoryManager
{
public:
	// Sends one detached inventory (its name; null: removed) to a peer.
	using DetachedSender = std::function<void(const std::string &name, Inventory *inv,
			session_t peer_id, bool incremental)>;

	ServerInventoryManager() = default;
	~ServerInventoryManager() override;

	void setEnv(ServerEnvironment *env) { m_env = env; }
	void setDetachedSender(DetachedSender sender) { m_send_detached = std::move(sender); }

	Inventory *getInventory(const InventoryLocation &loc) override;
	void setInventoryModified(const InventoryLocation &loc) override;

	// Creates it (or empties the existing one) and sends it to who may see
	// it; player "" is everyone.
	Inventory *createDetachedInventory(const std::string &name, IItemDefManager *idef,
			const std::string &player = "");
	// Tells the clients that had it; false when there is none.
	bool removeDetachedInventory(const std::string &name);
	bool checkDetachedInventoryAccess(const InventoryLocation &loc,
			const std::string &player) const;
	// Every detached inventory the peer's player may see.
	void sendDetachedInventories(const std::string &peer_name, session_t peer_id,
			bool incremental);
	// The changed-inventory pass: the detached inventories whose contents
	// changed go, incrementally, to the peers (peer id, player name) that
	// may see them; their flags are cleared.
	void sendChangedDetached(
			const std::vector<std::pair<session_t, std::string>> &peers);

private:
	struct DetachedInventory
	{
		std::unique_ptr<Inventory> inventory;
		std::string owner;
	};

	ServerEnvironment *m_env = nullptr;
	DetachedSender m_send_detached;
	std::map<std::string, DetachedInventory> m_detached_inventories;
};
