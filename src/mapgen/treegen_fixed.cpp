// The classic, jungle and pine trees of fixed design.
#include <algorithm>
#include <vector>

#include "base/math/random.h"
#include "base/system/log.h"
#include "mapgen/treegen.h"
#include "world/map/mmvmanip.h"
#include "world/nodes/nodedef.h"

namespace treegen
{

namespace
{

// What a crown wants in each cell of a box around the top trunk node.
enum CrownCell : u8
{
	CELL_NOTHING = 0,
	CELL_LEAVES = 1,
	CELL_SNOW = 2,
};

struct CrownPattern
{
	CrownPattern(v3s16 min, v3s16 max) :
		min(min), max(max),
		cells((size_t)(max.X - min.X + 1) * (max.Y - min.Y + 1) * (max.Z - min.Z + 1),
				CELL_NOTHING)
	{
	}
	u8 &at(s16 x, s16 y, s16 z)
	{
		const s32 sx = max.X - min.X + 1, sy = max.Y - min.Y + 1;
		return cells[((z - min.Z) * sy + (y - min.Y)) * sx + (x - min.X)];
	}
	void fillBox(v3s16 a, v3s16 b, u8 value)
	{
		for (s16 z = a.Z; z <= b.Z; z++)
		for (s16 y = a.Y; y <= b.Y; y++)
		for (s16 x = a.X; x <= b.X; x++)
			at(x, y, z) = value;
	}

	v3s16 min, max;
	std::vector<u8> cells;
};

content_t lookup(const NodeDefManager *nodedef, const char *name)
{
	return nodedef->getId(name);
}

// The alias, or the fallback alias when a game leaves the first undefined.
content_t lookup_or(const NodeDefManager *nodedef, const char *name, const char *fallback)
{
	content_t c = nodedef->getId(name);
	if (c == CONTENT_IGNORE)
		c = nodedef->getId(fallback);
	return c;
}

void log_if_missing(content_t c, const char *alias)
{
	if (c == CONTENT_IGNORE) {
		errorstream << "Treegen: Mapgen alias '" << alias << "' is invalid!" << std::endl;
	}
}

bool is_free(const MapNode &n)
{
	const content_t c = n.getContent();
	return c == CONTENT_AIR || c == CONTENT_IGNORE;
}

// A trunk of height h from p0 up, over whatever is there; returns the top.
v3s16 grow_trunk(MMVManip &vm, v3s16 p0, s16 h, MapNode trunk)
{
	for (s16 i = 0; i < h; i++) {
		const v3s16 p = p0 + v3s16(0, i, 0);
		if (vm.m_area.contains(p))
			vm.m_nodes[vm.m_area.index(p)] = trunk;
	}
	return p0 + v3s16(0, h - 1, 0);
}

// The pine's layers: per cell a draw decides needles with snow above.
void pine_layer(CrownPattern &pattern, PseudoRandom &pr, s16 y, s16 d)
{
	for (s16 z = -d; z <= d; z++)
	for (s16 x = -d; x <= d; x++) {
		if (pr.range(0, 20) <= 19 - d) {
			pattern.at(x, y, z) = CELL_LEAVES;
			pattern.at(x, y + 1, z) = CELL_SNOW;
		}
	}
}

} // namespace

void make_tree(MMVManip &vm, v3s16 p0, bool apples, const NodeDefManager *nodedef, s32 seed)
{
	const content_t c_tree = lookup(nodedef, "mapgen_tree");
	const content_t c_leaves = lookup(nodedef, "mapgen_leaves");
	const content_t c_apple = lookup(nodedef, "mapgen_apple");
	log_if_missing(c_tree, "mapgen_tree");
	log_if_missing(c_leaves, "mapgen_leaves");
	log_if_missing(c_apple, "mapgen_apple");
	const MapNode treenode(c_tree), leavesnode(c_leaves), applenode(c_apple);

	PseudoRandom pr(seed);
	const s16 trunk_h = (s16)pr.range(4, 5);
	const v3s16 top = grow_trunk(vm, p0, trunk_h, treenode);

	CrownPattern pattern(v3s16(-2, -1, -2), v3s16(2, 2, 2));
	pattern.fillBox(v3s16(-1, -1, -1), v3s16(1, 1, 1), CELL_LEAVES);
	for (int i = 0; i < 7; i++) {
		const s16 x = (s16)pr.range(-2, 1);
		const s16 y = (s16)pr.range(-1, 1);
		const s16 z = (s16)pr.range(-2, 1);
		pattern.fillBox(v3s16(x, y, z), v3s16(x + 1, y + 1, z + 1), CELL_LEAVES);
	}

	for (s16 z = -2; z <= 2; z++)
	for (s16 y = -1; y <= 2; y++)
	for (s16 x = -2; x <= 2; x++) {
		const v3s16 p = top + v3s16(x, y, z);
		if (!vm.m_area.contains(p))
			continue;
		MapNode &n = vm.m_nodes[vm.m_area.index(p)];
		if (!is_free(n) || pattern.at(x, y, z) != CELL_LEAVES)
			continue;
		// Drawn with or without apples, so both trees share one crown.
		const bool apple = pr.range(0, 99) < 10;
		n = apples && apple ? applenode : leavesnode;
	}
}

void make_jungletree(MMVManip &vm, v3s16 p0, const NodeDefManager *nodedef, s32 seed)
{
	const content_t c_tree = lookup_or(nodedef, "mapgen_jungletree", "mapgen_tree");
	const content_t c_leaves = lookup_or(nodedef, "mapgen_jungleleaves", "mapgen_leaves");
	log_if_missing(c_tree, "mapgen_jungletree");
	log_if_missing(c_leaves, "mapgen_jungleleaves");
	const MapNode treenode(c_tree), leavesnode(c_leaves);

	PseudoRandom pr(seed);
	for (s16 x = -1; x <= 1; x++)
	for (s16 z = -1; z <= 1; z++) {
		if (pr.range(0, 2) == 0)
			continue;
		const v3s16 below = p0 + v3s16(x, -1, z);
		const v3s16 level = p0 + v3s16(x, 0, z);
		// Only real air takes a root: ignore is ground not generated yet.
		if (vm.m_area.contains(below) &&
				vm.m_nodes[vm.m_area.index(below)].getContent() == CONTENT_AIR)
			vm.m_nodes[vm.m_area.index(below)] = treenode;
		else if (vm.m_area.contains(level) &&
				vm.m_nodes[vm.m_area.index(level)].getContent() == CONTENT_AIR)
			vm.m_nodes[vm.m_area.index(level)] = treenode;
	}

	const s16 trunk_h = (s16)pr.range(8, 12);
	const v3s16 top = grow_trunk(vm, p0, trunk_h, treenode);

	CrownPattern pattern(v3s16(-3, -2, -3), v3s16(3, 2, 3));
	pattern.fillBox(v3s16(-1, -1, -1), v3s16(1, 1, 1), CELL_LEAVES);
	for (int i = 0; i < 30; i++) {
		const s16 x = (s16)pr.range(-3, 2);
		const s16 y = (s16)pr.range(-2, 1);
		const s16 z = (s16)pr.range(-3, 2);
		pattern.fillBox(v3s16(x, y, z), v3s16(x + 1, y + 1, z + 1), CELL_LEAVES);
	}

	for (s16 z = -3; z <= 3; z++)
	for (s16 y = -2; y <= 2; y++)
	for (s16 x = -3; x <= 3; x++) {
		const v3s16 p = top + v3s16(x, y, z);
		if (!vm.m_area.contains(p))
			continue;
		MapNode &n = vm.m_nodes[vm.m_area.index(p)];
		if (is_free(n) && pattern.at(x, y, z) == CELL_LEAVES)
			n = leavesnode;
	}
}

void make_pine_tree(MMVManip &vm, v3s16 p0, const NodeDefManager *nodedef, s32 seed)
{
	const content_t c_tree = lookup_or(nodedef, "mapgen_pine_tree", "mapgen_tree");
	const content_t c_needles = lookup_or(nodedef, "mapgen_pine_needles", "mapgen_leaves");
	content_t c_snow = lookup(nodedef, "mapgen_snow");
	if (c_snow == CONTENT_IGNORE)
		c_snow = CONTENT_AIR;
	log_if_missing(c_tree, "mapgen_pine_tree");
	log_if_missing(c_needles, "mapgen_pine_needles");
	const MapNode treenode(c_tree), needlenode(c_needles), snownode(c_snow);

	PseudoRandom pr(seed);
	const s16 trunk_h = (s16)pr.range(9, 13);
	const v3s16 top = grow_trunk(vm, p0, trunk_h, treenode);

	CrownPattern pattern(v3s16(-3, -6, -3), v3s16(3, 3, 3));
	pine_layer(pattern, pr, -1, 3);
	pine_layer(pattern, pr, 0, 2);
	pine_layer(pattern, pr, 1, 1);
	pattern.at(0, 1, 0) = CELL_LEAVES;
	pattern.at(0, 2, 0) = CELL_LEAVES;
	pattern.at(0, 3, 0) = CELL_SNOW;

	s16 branch_top = -6;
	for (int i = 0; i < 20; i++) {
		const s16 x = (s16)pr.range(-3, 2);
		const s16 y = (s16)pr.range(-6, -5);
		const s16 z = (s16)pr.range(-3, 2);
		branch_top = std::max(branch_top, y);
		for (s16 zz = z; zz <= z + 1; zz++)
		for (s16 xx = x; xx <= x + 1; xx++) {
			pattern.at(xx, y, zz) = CELL_LEAVES;
			if (pattern.at(xx, y + 1, zz) == CELL_NOTHING)
				pattern.at(xx, y + 1, zz) = CELL_SNOW;
		}
	}
	pine_layer(pattern, pr, branch_top + 1, 2);
	pine_layer(pattern, pr, branch_top + 2, 1);

	for (s16 z = -3; z <= 3; z++)
	for (s16 y = -6; y <= 3; y++)
	for (s16 x = -3; x <= 3; x++) {
		const v3s16 p = top + v3s16(x, y, z);
		if (!vm.m_area.contains(p))
			continue;
		MapNode &n = vm.m_nodes[vm.m_area.index(p)];
		// Snow of a neighbouring pine gives way; snow someone turned does not.
		const bool snow_here = n.getContent() == c_snow && n.param1 == 0 && n.param2 == 0;
		if (!is_free(n) && !snow_here)
			continue;
		const u8 cell = pattern.at(x, y, z);
		if (cell == CELL_LEAVES)
			n = needlenode;
		else if (cell == CELL_SNOW)
			n = snownode;
	}
}

} // namespace treegen
