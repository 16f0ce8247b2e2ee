// The generator that fills the world with one node, air unless the game
// names another through the alias "mapgen_singlenode", so that games can
// build their world in Lua.
#pragma once

#include "mapgen/mapgen.h"

class MapgenSinglenode : public Mapgen
{
public:
	MapgenSinglenode(MapgenParams *params, EmergeParams *emerge);

	MapgenType getType() const override { return MAPGEN_SINGLENODE; }
	void makeChunk(BlockMakeData *data) override;
	int getSpawnLevelAtPoint(v2s16 p) override { return 0; }

	content_t c_node;
	// Full sunlight when the node lets it through, else none.
	u8 set_light;
};
