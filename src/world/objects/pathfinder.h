// A walking route over the map for mobs and other mod-controlled walkers:
// node positions from a start to a goal, each step one node sideways (never
// diagonally), climbing up to a given height or dropping down to a given
// depth. The search reads the map without loading anything and treats
// places that are not loaded as impassable.
#pragma once

#include <string_view>
#include <vector>

#include "base/system/types.h"

class Map;
class NodeDefManager;

enum PathAlgorithm : u8
{
	// Every grid position the box allows is explored, cheapest route kept.
	PA_DIJKSTRA = 0,
	// A*, with the four move costs of a position computed when it is first
	// looked at.
	PA_PLAIN = 1,
	// A*, computing a move's cost only when the move is tried.
	PA_PLAIN_NP = 2,
};

// "Dijkstra", "A*"; any other name, and none, is the lazy A*.
PathAlgorithm path_algorithm_from_name(std::string_view name);

// The route from source to destination, both included (each moved down
// onto the ground first, within max_drop and max_jump nodes), searched in
// the box around both widened by searchdistance on every side and kept
// inside the map generation limit. An empty list means no route.
std::vector<v3s16> get_path(Map *map, const NodeDefManager *ndef, v3s16 source,
		v3s16 destination, u32 searchdistance, u32 max_jump, u32 max_drop,
		PathAlgorithm algo);
