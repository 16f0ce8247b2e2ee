// L-system trees: a game describes a tree as an axiom, four rewriting rules
// and a turtle's turning angle; the axiom is rewritten a few times and the
// result walked as a 3D turtle that writes trunk, leaf and fruit nodes into a
// voxel manipulator. The walk is a pure function of the definition, the start
// position and the nodes already present, so one definition grown at one
// place always comes out the same, on any thread.
//
//   treegen::TreeDef def;            // filled by the script reader
//   def.axiom = "FFF[&F]"; def.angle = 30; def.iterations = 2;
//   treegen::error e = treegen::make_ltree(vm, p0, def);
#pragma once

#include <string>

#include "base/system/types.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/node_resolver.h"

class MMVManip;
class Map;
class NodeDefManager;

namespace treegen
{

enum error
{
	SUCCESS = 0,
	UNBALANCED_BRACKETS = 1,
};

class TreeDef : public NodeResolver
{
public:
	TreeDef() = default;
	~TreeDef() override = default;

	// Takes trunk, leaves, leaves2 (only with a leaves2 chance) and fruit
	// from the backlog; an unknown name leaves ignore, with an error line.
	void resolveNodeNames() override;

	std::string axiom;
	std::string rules_a;
	std::string rules_b;
	std::string rules_c;
	std::string rules_d;

	MapNode trunk = MapNode(CONTENT_IGNORE);
	MapNode leaves = MapNode(CONTENT_IGNORE);
	MapNode leaves2 = MapNode(CONTENT_IGNORE);
	s32 leaves2_chance = 0;
	s32 angle = 0;
	s32 iterations = 0;
	s32 random_level = 0;
	// "double" or "crossed" give thick trunks; anything else one node.
	std::string trunk_type;
	bool thin_branches = false;
	MapNode fruit = MapNode(CONTENT_IGNORE);
	s32 fruit_chance = 0;
	s32 seed = 0;
	bool explicit_seed = false;
};

// Grows one tree with its trunk starting at p0, writing only inside vm's
// area. A random_level of 6554 or more throws PrngException before anything
// is written.
error make_ltree(MMVManip &vm, v3s16 p0, const TreeDef &def);

// Grows the tree straight into the map: the 3x5x3 blocks around and above
// p0's block are loaded or made, written back with light and announced as
// one map event. On failure nothing is written. Server thread only.
error spawn_ltree(Map *map, v3s16 p0, const TreeDef &def);

const char *error_to_string(error e);

// The fixed tree shapes the v6 generator plants. Nodes come from the
// "mapgen_tree", "mapgen_leaves", ... aliases, looked up at every call; a
// missing alias is logged and grown as ignore. Each tree is a pure
// function of the seed and the nodes already in vm; nodes outside vm's
// area are skipped.
void make_tree(MMVManip &vm, v3s16 p0, bool apples, const NodeDefManager *nodedef,
		s32 seed);
// p0 must lie inside vm's area.
void make_jungletree(MMVManip &vm, v3s16 p0, const NodeDefManager *nodedef, s32 seed);
void make_pine_tree(MMVManip &vm, v3s16 p0, const NodeDefManager *nodedef, s32 seed);

// The node a turtle coordinate falls in: halves round away from zero.
inline s16 round_to_node(float c)
{
	return (s16)(s32)(c >= 0 ? c + 0.5f : c - 0.5f);
}

} // namespace treegen
