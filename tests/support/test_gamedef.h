// Stand-ins for the server and the client as owners of map blocks and
// inventories: real node, item and craft definition managers with the
// answers each side gives (the client keeps no recipes), and a rollback
// recorder that a test may plug in.
//
//   vxtest::TestGameDef server;                   // allocates unknown names
//   vxtest::TestGameDef client(vxtest::TestGameDef::CLIENT);
//   content_t stone = server.node("test:stone");  // registers a plain node
//   vxtest::fill(block, MapNode(stone));           // every node of a block
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/system/debug.h"
#include "base/system/log.h"
#include "world/block/mapblock.h"
#include "world/common/gamedef.h"
#include "world/items/craftdef.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace vxtest
{

class TestGameDef : public IGameDef
{
public:
	enum Side
	{
		SERVER,
		CLIENT,
	};

	explicit TestGameDef(Side side = SERVER) :
		m_ndef(createNodeDefManager()), m_idef(createItemDefManager()),
		m_cdef(createCraftDefManager()), m_side(side)
	{}

	const NodeDefManager *getNodeDefManager() override { return m_ndef.get(); }
	IItemDefManager *getItemDefManager() override { return m_idef.get(); }
	ICraftDefManager *getCraftDefManager() override
	{
		return m_side == CLIENT ? nullptr : m_cdef.get();
	}
	IRollbackManager *getRollbackManager() override { return rollback; }
	bool isClient() override { return m_side == CLIENT; }

	// The server registers a default definition; a client never reads
	// stored blocks, so being asked is a broken invariant there.
	content_t allocateUnknownNodeId(const std::string &name) override
	{
		if (m_side == CLIENT) {
			errorstream << "Client::allocateUnknownNodeId(): "
					<< "Client cannot allocate node IDs" << std::endl;
			FATAL_ERROR("Client allocated unknown node");
		}
		allocated.push_back(name);
		return m_ndef->allocateDummy(name);
	}

	NodeDefManager *ndef() { return m_ndef.get(); }
	IWritableItemDefManager *idef() { return m_idef.get(); }
	IWritableCraftDefManager *cdef() { return m_cdef.get(); }

	// Registers a node with the given definition under its name.
	content_t node(ContentFeatures &&f)
	{
		const std::string name = f.name;
		return m_ndef->set(name, std::move(f));
	}
	content_t node(const std::string &name)
	{
		ContentFeatures f;
		f.name = name;
		return node(std::move(f));
	}
	// A node that takes breath or hurts whoever stands in it.
	content_t hazard(const std::string &name, u8 drowning, u32 damage_per_second)
	{
		ContentFeatures f;
		f.name = name;
		f.drowning = drowning;
		f.damage_per_second = damage_per_second;
		return node(std::move(f));
	}

	// The names allocateUnknownNodeId was asked for, in order.
	std::vector<std::string> allocated;
	// Not owned; null: rollback recording is off.
	IRollbackManager *rollback = nullptr;

private:
	std::unique_ptr<NodeDefManager> m_ndef;
	std::unique_ptr<IWritableItemDefManager> m_idef;
	std::unique_ptr<IWritableCraftDefManager> m_cdef;
	Side m_side;
};

// Sets every node of the block, as the map would node by node.
inline void fill(MapBlock &block, MapNode n)
{
	for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
	for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
	for (s16 x = 0; x < MAP_BLOCKSIZE; x++)
		block.setNode(v3s16(x, y, z), n);
}

} // namespace vxtest
