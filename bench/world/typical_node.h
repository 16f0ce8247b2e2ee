// The node definition that the definition benchmarks measure with.
#pragma once

#include <string>

#include "world/nodes/nodedef.h"

// A node with the usual amount of content: six named tiles, some groups,
// a node box and sounds.
inline ContentFeatures typical_node(int i)
{
	ContentFeatures f;
	f.name = "default:node_" + std::to_string(i);
	f.groups = {{"cracky", 3}, {"stone", 1}, {"level", 2}};
	f.paramtype = CPT_LIGHT;
	f.drawtype = NDT_NODEBOX;
	for (TileDef &t : f.tiledef)
		t.name = "default_stone.png^[colorize:#304050:80";
	f.node_box.type = NODEBOX_FIXED;
	f.node_box.fixed = {NodeBoxBox(-5, -5, -5, 5, 0, 5), NodeBoxBox(-2, 0, -2, 2, 5, 2)};
	f.sound_footstep = SoundSpec("default_hard_footstep", 0.3f);
	f.sound_dug = SoundSpec("default_dug_node", 0.5f);
	return f;
}
