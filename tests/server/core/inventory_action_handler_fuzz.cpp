// Hostile INVENTORY_ACTION text from a joined player with the interact
// privilege, through the server's handler and the game's callbacks: only
// the errors the dispatch handles may come out, no item appears that was not
// there, no count grows and no list changes its size or stays locked.
#include <map>
#include <memory>
#include <stdexcept>

#include "base/system/exceptions.h"
#include "net/protocol/networkpacket.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "tests/server/core/recording_clients.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/fuzz.h"
#include "tests/support/server_fakes.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/items/inventory.h"
#include "world/nodes/nodedef.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// A server of our game with its Lua state: the actions ask the game's
// callbacks. The player stands at the origin beside a stone node that holds
// an inventory. A fresh one per input, as an action may leave the
// inventories in any state.
struct HandlerFixture
{
	HandlerFixture()
	{
		s.make_clients = [] {
			auto c = std::make_unique<vxtest::FakeClients>();
			c->add(2, CS_Active);
			return c;
		};
		s.start();
		server = s.server.get();
		server->setPrivilegeSource(
				[](const std::string &) { return std::set<std::string>{"interact"}; });

		IItemDefManager *idef = server->getItemDefManager();
		ServerMap &map = server->getEnv()->getServerMap();
		map.emergeBlock(v3s16(0, 0, 0), true)->setGenerated(true);
		content_t stone = CONTENT_AIR;
		server->getNodeDefManager()->getId("sf_base:stone", stone);
		map.setNode(v3s16(2, 0, 0), MapNode(stone));
		auto *meta = new NodeMetadata(idef);
		meta->getInventory()->addList("main", 4);
		meta->getInventory()->getList("main")->changeItem(1,
				ItemStack("sf_base:cobble", 3, 0, idef));
		map.setNodeMetadata(v3s16(2, 0, 0), meta);
		node_inventory = meta->getInventory();

		player = new RemotePlayer("ann", idef);
		sao = server->getEnv()->loadPlayer(player, 2);
		if (sao)
			sao->setBasePosition(v3f(0, 0, 0));
		InventoryList *main = player->inventory.getList("main");
		InventoryList *craft = player->inventory.getList("craft");
		if (main && craft) {
			main->changeItem(0, ItemStack("sf_base:dirt", 7, 0, idef));
			main->changeItem(3, ItemStack("sf_base:stone", 99, 0, idef));
			craft->changeItem(1, ItemStack("sf_base:dirt", 2, 0, idef));
		}
	}
	~HandlerFixture()
	{
		// The player leaves while the Lua state that references it is
		// still there.
		if (sao) {
			server->getEnv()->removeObjectNow(sao);
			server->getEnv()->removePlayer(player);
		}
	}

	// Item counts by name, and list sizes by inventory and name.
	std::map<std::string, u64> counts() const
	{
		std::map<std::string, u64> out;
		for (const auto &[where, inv] : {std::pair<std::string, const Inventory *>{
							 "player", &player->inventory},
				     {"node", node_inventory}}) {
			for (const auto &list : inv->getLists()) {
				out["#" + where + ":" + list->getName()] = list->getSize();
				for (u32 i = 0; i < list->getSize(); i++) {
					const ItemStack &s = list->getItem(i);
					if (!s.empty())
						out[s.name] += s.count;
				}
			}
		}
		return out;
	}

	vxtest::StonefieldServer s;
	Server *server = nullptr;
	Inventory *node_inventory = nullptr;
	RemotePlayer *player = nullptr;
	PlayerSAO *sao = nullptr;
};

void check(bool ok, const std::string &what)
{
	if (!ok)
		throw std::logic_error(what);
}

} // namespace

VX_FUZZ_TARGET(inventory_action_handler)
{
	HandlerFixture f;
	check(f.sao != nullptr, "the player could not join");
	check(f.player->inventory.getList("main") != nullptr, "the player has no main list");
	const auto before = f.counts();

	NetworkPacket pkt = vxtest::peer_packet(2, 0x31,
			std::string(reinterpret_cast<const char *>(data), size));
	try {
		f.server->ProcessData(&pkt);
	} catch (const PacketError &) {
	} catch (const SerializationError &) {
	}

	const auto after = f.counts();
	for (const auto &[key, value] : after) {
		const auto was = before.find(key);
		check(was != before.end(), "an item or list appeared: " + key);
		if (key[0] == '#')
			check(value == was->second, "list " + key + " changed its size");
		else
			check(value <= was->second, "more " + key + " than before");
	}
	for (const Inventory *inv : {(const Inventory *)&f.player->inventory, (const Inventory *)f.node_inventory})
		for (const auto &list : inv->getLists())
			list->checkResizeLock();
	return 0;
}
