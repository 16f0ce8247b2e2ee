#include "world/map/rollback_interface.h"

#include <sstream>

#include "world/block/nodemetadata.h"
#include "world/common/gamedef.h"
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
