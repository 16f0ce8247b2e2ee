// What a live game's client holds, read by tests that play against a
// server: a node's name in the client's map and whether the player's
// main list holds an item.
#pragma once

#include <string>

#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "play/game.h"
#include "world/items/inventory.h"
#include "world/nodes/nodedef.h"

namespace vxtest
{

// The node's name at p, with its param2 if asked; empty where the client
// has no block.
inline std::string client_node(Game &game, v3s16 p, u8 *param2 = nullptr)
{
	bool valid = false;
	const MapNode n = game.m_client->getEnv().getClientMap().getNode(p, &valid);
	if (param2)
		*param2 = n.param2;
	return valid ? game.m_client->getNodeDefManager()->get(n).name : "";
}

inline bool inventory_holds(Game &game, const std::string &item)
{
	const InventoryList *main = game.m_client->getEnv().getLocalPlayer()->inventory.getList("main");
	if (!main)
		return false;
	for (u32 i = 0; i < main->getSize(); ++i)
		if (main->getItem(i).name == item)
			return true;
	return false;
}

} // namespace vxtest
