// The search works on a grid of positions inside a box around start and
// goal. A grid node is a place to stand (its node not walkable, the node
// below walkable) with the costs of the four moves from it: 1 for a level
// step, 2 for a climb or a drop.
#include "world/objects/pathfinder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "base/math/constants.h"
#include "base/system/log.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"

namespace
{

// Longer routes are cut off when the path is built.
constexpr size_t MAX_PATH_NODES = 699;
// Dijkstra follows every cheaper route it finds, so its work grows far
// faster than the area it searches: a flat loaded area of 128 x 128 nodes
// takes some fifty million steps. Past this many a search gives up rather
// than hold the server thread for minutes; a caller that needs such a
// distance has the A* searches.
constexpr size_t DIJKSTRA_MAX_STEPS = 4000000;
// Boxes whose diagonal is shorter than this many nodes get every grid node
// made at once; larger ones make them as the search reaches them.
constexpr int ARRAY_CONTAINER_DIAGONAL = 6;

// The four moves, in the order every search tries them.
const v3s16 directions[4] = {
	v3s16(1, 0, 0),
	v3s16(-1, 0, 0),
	v3s16(0, 0, 1),
	v3s16(0, 0, -1),
};

// "(x,y,z)", as positions are logged.
std::string index_text(const v3s32 &i)
{
	return "(" + std::to_string(i.X) + "," + std::to_string(i.Y) + "," + std::to_string(i.Z) +
			")";
}

int direction_index(v3s16 dir)
{
	for (int i = 0; i < 4; i++) {
		if (directions[i] == dir)
			return i;
	}
	return -1;
}

struct PathCost
{
	bool valid = false;
	int value = 0;
	// Nodes climbed (positive) or dropped (negative).
	int y_change = 0;
	bool updated = false;
};

struct PathGridnode
{
	bool valid = false;
	bool target = false;
	bool source = false;
	int totalcost = -1;
	int estimated_cost = -1;
	// The offset back to the grid node this one was reached from.
	v3s16 sourcedir{0, 0, 0};
	v3s16 pos{0, 0, 0};
	PathCost directions[4];
	bool is_closed = false;
	bool is_open = false;
	bool is_element = false; // on the built path
	// 'u' not examined, 'g' ground, 's' walkable itself, '-' nothing to
	// stand on, 'i' not loaded.
	char type = 'u';

	PathCost &cost(v3s16 dir) { return directions[direction_index(dir)]; }
};

class Pathfinder;

class GridNodeContainer
{
public:
	explicit GridNodeContainer(Pathfinder *pathf) : m_pathf(pathf) {}
	virtual ~GridNodeContainer() = default;
	// index = world position - the box's minimum corner.
	virtual PathGridnode &access(v3s32 index) = 0;

protected:
	void initNode(v3s32 index, PathGridnode *node);

	Pathfinder *m_pathf;
};

class ArrayGridNodeContainer : public GridNodeContainer
{
public:
	ArrayGridNodeContainer(Pathfinder *pathf, v3s32 dimensions);
	PathGridnode &access(v3s32 index) override;

private:
	int m_x_stride;
	int m_y_stride;
	std::vector<PathGridnode> m_nodes_array;
};

class MapGridNodeContainer : public GridNodeContainer
{
public:
	using GridNodeContainer::GridNodeContainer;
	PathGridnode &access(v3s32 index) override;

private:
	struct IndexOrder
	{
		bool operator()(const v3s32 &a, const v3s32 &b) const
		{
			if (a.X != b.X)
				return a.X < b.X;
			if (a.Y != b.Y)
				return a.Y < b.Y;
			return a.Z < b.Z;
		}
	};
	std::map<v3s32, PathGridnode, IndexOrder> m_nodes;
};

class Pathfinder
{
public:
	Pathfinder(Map *map, const NodeDefManager *ndef) : m_map(map), m_ndef(ndef) {}

	std::vector<v3s16> getPath(v3s16 source, v3s16 destination, u32 searchdistance,
			u32 max_jump, u32 max_drop, PathAlgorithm algo);

private:
	friend class GridNodeContainer;

	bool isWalkable(MapNode n) const { return m_ndef->get(n.getContent()).walkable; }
	MapNode getNode(v3s16 p) const { return m_map->getNode(p); }

	// Indices take 32 bits: a box may span the whole map, 62015 nodes.
	v3s32 getIndexPos(v3s16 pos) const
	{
		return v3s32(pos.X - m_limits.MinEdge.X, pos.Y - m_limits.MinEdge.Y,
				pos.Z - m_limits.MinEdge.Z);
	}
	v3s16 getRealPos(v3s32 index) const
	{
		return v3s16(index.X + m_limits.MinEdge.X, index.Y + m_limits.MinEdge.Y,
				index.Z + m_limits.MinEdge.Z);
	}
	bool isValidIndex(v3s32 index) const
	{
		return index.X >= 0 && index.Y >= 0 && index.Z >= 0 && index.X < m_max_index_x &&
				index.Y < m_max_index_y && index.Z < m_max_index_z;
	}
	bool isInsideBox(v3s16 p) const
	{
		return p.X >= m_limits.MinEdge.X && p.X <= m_limits.MaxEdge.X &&
				p.Y >= m_limits.MinEdge.Y && p.Y <= m_limits.MaxEdge.Y &&
				p.Z >= m_limits.MinEdge.Z && p.Z <= m_limits.MaxEdge.Z;
	}
	PathGridnode &getIndexElement(v3s32 index) { return m_nodes_container->access(index); }

	PathCost calcCost(v3s16 pos, v3s16 dir);
	v3s16 walkDownwards(v3s16 pos, u32 max_down);
	bool updateAllCosts(v3s32 ipos);
	bool updateCostHeuristic(v3s32 isource, v3s32 idestination);
	void buildPath(std::vector<v3s32> &path, v3s32 ipos);

	int m_max_index_x = 0;
	int m_max_index_y = 0;
	int m_max_index_z = 0;
	u32 m_maxdrop = 0;
	u32 m_maxjump = 0;
	// Dijkstra: the cheapest cost at which the goal was reached so far.
	int m_min_target_distance = -1;
	bool m_prefetch = true;
	v3s16 m_start;
	v3s16 m_destination;
	core::aabbox3d<s16> m_limits;
	std::unique_ptr<GridNodeContainer> m_nodes_container;
	Map *m_map;
	const NodeDefManager *m_ndef;
};

// One entry of the A* open list: a position with its grid node's validity
// and estimated cost. Both are fixed once a node is pushed (an open node is
// never updated again), so the heap orders exactly as if it looked the
// grid nodes up, without a container look-up per comparison.
struct OpenEntry
{
	v3s16 pos;
	bool valid;
	int estimated_cost;
};

// The open list's order: the smallest estimated cost on top of the heap.
// Entries with an invalid grid node are ordered against nothing.
struct PathfinderCompareHeuristic
{
	bool operator()(const OpenEntry &a, const OpenEntry &b) const
	{
		return a.valid && b.valid && a.estimated_cost > b.estimated_cost;
	}
};

/*
	Grid node containers
*/

void GridNodeContainer::initNode(v3s32 ipos, PathGridnode *p_node)
{
	const v3s16 realpos = m_pathf->getRealPos(ipos);
	const MapNode current = m_pathf->getNode(realpos);
	const MapNode below = m_pathf->getNode(realpos + v3s16(0, -1, 0));
	PathGridnode &elem = *p_node;

	if (current.getContent() == CONTENT_IGNORE) {
		elem.type = 'i';
		return;
	}
	if (below.getContent() == CONTENT_IGNORE)
		return;
	if (m_pathf->isWalkable(current)) {
		elem.type = 's';
		return;
	}
	if (!m_pathf->isWalkable(below)) {
		elem.type = '-';
		return;
	}

	elem.valid = true;
	elem.pos = realpos;
	elem.type = 'g';
	if (m_pathf->m_prefetch) {
		for (int i = 0; i < 4; i++)
			elem.directions[i] = m_pathf->calcCost(realpos, directions[i]);
	}
}

ArrayGridNodeContainer::ArrayGridNodeContainer(Pathfinder *pathf, v3s32 dimensions) :
	GridNodeContainer(pathf)
{
	m_x_stride = dimensions.Y * dimensions.Z;
	m_y_stride = dimensions.Z;
	m_nodes_array.resize((size_t)dimensions.X * dimensions.Y * dimensions.Z);
	infostream << "Pathfinder: " << "Pathfinder ArrayGridNodeContainer constructor."
			<< std::endl;
	for (s32 x = 0; x < dimensions.X; x++)
	for (s32 y = 0; y < dimensions.Y; y++)
	for (s32 z = 0; z < dimensions.Z; z++) {
		const v3s32 ipos(x, y, z);
		initNode(ipos, &access(ipos));
	}
}

PathGridnode &ArrayGridNodeContainer::access(v3s32 p)
{
	return m_nodes_array[p.X * m_x_stride + p.Y * m_y_stride + p.Z];
}

PathGridnode &MapGridNodeContainer::access(v3s32 p)
{
	const auto it = m_nodes.find(p);
	if (it != m_nodes.end())
		return it->second;
	PathGridnode &n = m_nodes[p];
	initNode(p, &n);
	return n;
}

/*
	Pathfinder
*/

// The box corner on one axis: min or max of start and goal widened by the
// search distance, in 32 bits and inside the map generation limit, so
// that no distance a mod passes can wrap the box.
s16 box_corner(s16 a, s16 b, u32 searchdistance, bool upper)
{
	const s64 base = upper ? std::max(a, b) : std::min(a, b);
	const s64 corner = upper ? base + (s64)searchdistance : base - (s64)searchdistance;
	return (s16)std::clamp<s64>(corner, -MAX_MAP_GENERATION_LIMIT, MAX_MAP_GENERATION_LIMIT);
}

std::vector<v3s16> Pathfinder::getPath(v3s16 source, v3s16 destination, u32 searchdistance,
		u32 max_jump, u32 max_drop, PathAlgorithm algo)
{
	std::vector<v3s16> path;

	m_maxjump = max_jump;
	m_maxdrop = max_drop;
	m_min_target_distance = -1;
	m_start = source;
	m_destination = destination;
	m_prefetch = algo != PA_PLAIN_NP;

	m_limits.MinEdge = v3s16(box_corner(source.X, destination.X, searchdistance, false),
			box_corner(source.Y, destination.Y, searchdistance, false),
			box_corner(source.Z, destination.Z, searchdistance, false));
	m_limits.MaxEdge = v3s16(box_corner(source.X, destination.X, searchdistance, true),
			box_corner(source.Y, destination.Y, searchdistance, true),
			box_corner(source.Z, destination.Z, searchdistance, true));
	const v3s32 extent(m_limits.MaxEdge.X - m_limits.MinEdge.X + 1,
			m_limits.MaxEdge.Y - m_limits.MinEdge.Y + 1,
			m_limits.MaxEdge.Z - m_limits.MinEdge.Z + 1);
	// Start or goal beyond the map generation limit leave an empty box.
	if (extent.X <= 0 || extent.Y <= 0 || extent.Z <= 0) {
		verbosestream << "Pathfinder: " << "Start or goal outside the map" << std::endl;
		return path;
	}
	m_max_index_x = extent.X;
	m_max_index_y = extent.Y;
	m_max_index_z = extent.Z;

	const double diagonal = std::sqrt((double)extent.X * extent.X +
			(double)extent.Y * extent.Y + (double)extent.Z * extent.Z);
	if ((int)diagonal < ARRAY_CONTAINER_DIAGONAL) {
		m_nodes_container = std::make_unique<ArrayGridNodeContainer>(this, extent);
	} else {
		m_nodes_container = std::make_unique<MapGridNodeContainer>(this);
	}

	if (isWalkable(getNode(destination))) {
		verbosestream << "Pathfinder: " << "Destination is walkable. " << "Pos: "
				<< destination << std::endl;
		return path;
	}
	if (isWalkable(getNode(source))) {
		verbosestream << "Pathfinder: " << "Source is walkable. " << "Pos: " << source
				<< std::endl;
		return path;
	}

	const v3s16 true_source = source;
	const v3s16 true_destination = destination;
	source = walkDownwards(source, m_maxdrop);
	destination = walkDownwards(destination, m_maxjump);
	m_start = source;
	m_destination = destination;

	const v3s32 StartIndex = getIndexPos(source);
	const v3s32 EndIndex = getIndexPos(destination);

	if (!isValidIndex(StartIndex) || !getIndexElement(StartIndex).valid) {
		verbosestream << "Pathfinder: " << "Invalid startpos " << "Index: "
				<< index_text(StartIndex) << "Realpos: " << source << std::endl;
		return path;
	}
	if (!isValidIndex(EndIndex) || !getIndexElement(EndIndex).valid) {
		verbosestream << "Pathfinder: " << "Invalid stoppos " << "Index: "
				<< index_text(EndIndex) << "Realpos: " << destination << std::endl;
		return path;
	}

	getIndexElement(EndIndex).target = true;
	PathGridnode &start_node = getIndexElement(StartIndex);
	start_node.source = true;
	start_node.totalcost = 0;

	bool update_cost_retval = false;
	switch (algo) {
	case PA_DIJKSTRA:
		update_cost_retval = updateAllCosts(StartIndex);
		break;
	case PA_PLAIN_NP:
	case PA_PLAIN:
		update_cost_retval = updateCostHeuristic(StartIndex, EndIndex);
		break;
	default:
		warningstream << "Pathfinder: " << "Missing PathAlgorithm" << std::endl;
		break;
	}

	if (!update_cost_retval) {
		infostream << "Pathfinder: " << "No path found" << std::endl;
		return path;
	}

	std::vector<v3s32> index_path;
	buildPath(index_path, EndIndex);

	path.reserve(index_path.size() + (true_source != source) +
			(true_destination != destination));
	if (true_source != source)
		path.push_back(true_source);
	// The built path runs from the goal back to the start.
	for (auto it = index_path.rbegin(); it != index_path.rend(); ++it)
		path.push_back(getRealPos(*it));
	if (true_destination != destination)
		path.push_back(true_destination);
	return path;
}

PathCost Pathfinder::calcCost(v3s16 pos, v3s16 dir)
{
	PathCost retval;
	retval.updated = true;

	const v3s16 pos2 = pos + dir;
	if (!isInsideBox(pos2))
		return retval;

	const MapNode node_at_pos2 = getNode(pos2);
	if (node_at_pos2.getContent() == CONTENT_IGNORE) {
		verbosestream << "Pathfinder: " << "Pathfinder: (1) area at pos: " << pos2
				<< " not loaded" << std::endl;
		return retval;
	}

	if (isWalkable(node_at_pos2)) {
		// A climb: rise in both columns until the neighbour's ends, with
		// head room all the way in our own.
		v3s16 targetpos = pos2;
		v3s16 jumppos = pos;
		MapNode node_target = node_at_pos2;
		MapNode node_jump = getNode(jumppos);
		while (isWalkable(node_target) && targetpos.Y < m_limits.MaxEdge.Y) {
			if (node_jump.getContent() == CONTENT_IGNORE || isWalkable(node_jump))
				return retval;
			targetpos.Y++;
			jumppos.Y++;
			node_target = getNode(targetpos);
			node_jump = getNode(jumppos);
		}
		if (node_jump.getContent() == CONTENT_IGNORE || isWalkable(node_jump))
			return retval;
		if (targetpos.Y > m_limits.MaxEdge.Y || isWalkable(node_target))
			return retval;
		const int climb = targetpos.Y - pos.Y;
		if ((u32)climb > m_maxjump)
			return retval;
		retval.valid = true;
		retval.value = 2;
		retval.y_change = climb;
		return retval;
	}

	const v3s16 below2 = pos2 + v3s16(0, -1, 0);
	const MapNode node_below_pos2 = getNode(below2);
	if (node_below_pos2.getContent() == CONTENT_IGNORE) {
		verbosestream << "Pathfinder: " << "Pathfinder: (2) area at pos: " << below2
				<< " not loaded" << std::endl;
		return retval;
	}
	if (isWalkable(node_below_pos2)) {
		retval.valid = true;
		retval.value = 1;
		retval.y_change = 0;
		return retval;
	}

	// A drop: down the neighbour's column to the first ground.
	v3s16 testpos = below2;
	MapNode node = node_below_pos2;
	while (!isWalkable(node) && testpos.Y > m_limits.MinEdge.Y) {
		testpos.Y--;
		node = getNode(testpos);
		if (node.getContent() == CONTENT_IGNORE)
			return retval;
	}
	if (testpos.Y < m_limits.MinEdge.Y || !isWalkable(node))
		return retval;
	const int landing = testpos.Y + 1;
	if ((u32)(pos.Y - landing) > m_maxdrop)
		return retval;
	retval.valid = true;
	retval.value = 2;
	retval.y_change = landing - pos.Y;
	return retval;
}

v3s16 Pathfinder::walkDownwards(v3s16 pos, u32 max_down)
{
	if (max_down == 0)
		return pos;
	v3s16 testpos = pos;
	MapNode node = getNode(testpos);
	u32 down = 0;
	while (node.getContent() != CONTENT_IGNORE && !isWalkable(node) &&
			testpos.Y > m_limits.MinEdge.Y && down <= max_down) {
		testpos.Y--;
		down++;
		node = getNode(testpos);
	}
	if (node.getContent() == CONTENT_IGNORE || !isWalkable(node))
		return pos;
	if (down == 0)
		return pos;
	return testpos + v3s16(0, 1, 0);
}

bool Pathfinder::updateAllCosts(v3s32 start_index)
{
	// The search is a depth-first walk that follows each cheaper route as
	// soon as it finds one. It runs on an explicit stack rather than by
	// recursion, visiting in the same order, because the route can be as
	// deep as the box has grid nodes.
	struct Frame
	{
		v3s32 index;
		v3s16 srcdir;
		int cost;
		int level;
		int dir = 0;
		bool retval = false;
	};
	std::vector<Frame> stack;

	// Enters a grid node with a route; true when it is the goal.
	const auto enter = [&](v3s32 index, v3s16 srcdir, int cost) {
		PathGridnode &g = getIndexElement(index);
		g.totalcost = cost;
		g.sourcedir = srcdir;
		if (g.target) {
			m_min_target_distance = cost;
			return true;
		}
		return false;
	};

	if (enter(start_index, v3s16(0, 0, 0), 0))
		return true;
	stack.push_back({start_index, v3s16(0, 0, 0), 0, 0});

	bool result = false;
	size_t steps = 0;
	while (!stack.empty()) {
		Frame &f = stack.back();
		if (f.dir == 4) {
			const bool found = f.retval;
			stack.pop_back();
			if (stack.empty()) {
				result = found;
				break;
			}
			stack.back().retval |= found;
			stack.back().dir++;
			continue;
		}

		const v3s16 dir = directions[f.dir];
		if (dir == f.srcdir) {
			f.dir++;
			continue;
		}
		const PathCost cost = getIndexElement(f.index).cost(dir);
		if (!cost.valid) {
			f.dir++;
			continue;
		}
		const v3s32 ipos2 = f.index + v3s32(dir.X, cost.y_change, dir.Z);
		if (!isValidIndex(ipos2)) {
			f.dir++;
			continue;
		}
		PathGridnode &g2 = getIndexElement(ipos2);
		if (!g2.valid) {
			verbosestream << "Pathfinder: " << "(" << f.level + 1 << ")"
					<< "Pathfinder: no data for new position: " << index_text(ipos2)
					<< std::endl;
			f.dir++;
			continue;
		}
		const int new_cost = f.cost + cost.value;
		if (m_min_target_distance > 0 && new_cost > m_min_target_distance) {
			f.dir = 4;
			continue;
		}
		if (g2.totalcost >= 0 && g2.totalcost <= new_cost) {
			f.dir++;
			continue;
		}

		const v3s16 back(-dir.X, -cost.y_change, -dir.Z);
		if (enter(ipos2, back, new_cost)) {
			f.retval = true;
			f.dir++;
			continue;
		}
		if (++steps > DIJKSTRA_MAX_STEPS) {
			warningstream << "Pathfinder: " << "Dijkstra gave up after " << DIJKSTRA_MAX_STEPS
					<< " steps; the search box is too large for it" << std::endl;
			return false;
		}
		const int level = f.level + 1;
		stack.push_back({ipos2, back, new_cost, level});
	}
	return result;
}

bool Pathfinder::updateCostHeuristic(v3s32 isource, v3s32 idestination)
{
	const v3s16 source = getRealPos(isource);
	const v3s16 destination = getRealPos(idestination);

	std::vector<OpenEntry> open_list;
	const PathfinderCompareHeuristic compare;
	{
		const PathGridnode &start = getIndexElement(isource);
		open_list.push_back({source, start.valid, start.estimated_cost});
	}
	std::push_heap(open_list.begin(), open_list.end(), compare);

	while (!open_list.empty()) {
		std::pop_heap(open_list.begin(), open_list.end(), compare);
		const v3s16 current_pos = open_list.back().pos;
		open_list.pop_back();

		const v3s32 ipos = getIndexPos(current_pos);
		if (!isValidIndex(ipos))
			continue;
		PathGridnode &g = getIndexElement(ipos);
		g.is_closed = true;
		g.is_open = false;
		if (!g.valid)
			continue;
		if (current_pos == destination) {
			g.target = true;
			return true;
		}

		for (const v3s16 &dir : directions) {
			PathCost &stored = g.cost(dir);
			if (!stored.updated)
				stored = calcCost(current_pos, dir);
			const PathCost cost = stored;
			if (!cost.valid)
				continue;

			const v3s16 neighbour = current_pos + v3s16(dir.X, cost.y_change, dir.Z);
			const v3s32 ineighbour = getIndexPos(neighbour);
			if (!isValidIndex(ineighbour))
				continue;
			PathGridnode &n = getIndexElement(ineighbour);
			if (n.is_closed || n.is_open)
				continue;
			n.sourcedir = v3s16(-dir.X, -cost.y_change, -dir.Z);
			n.totalcost = g.totalcost + cost.value;
			// Height is not counted: every climb or drop already costs 2.
			n.estimated_cost = n.totalcost + std::abs(neighbour.X - destination.X) +
					std::abs(neighbour.Z - destination.Z);
			n.is_open = true;
			open_list.push_back({neighbour, n.valid, n.estimated_cost});
			std::push_heap(open_list.begin(), open_list.end(), compare);
		}
	}
	return false;
}

void Pathfinder::buildPath(std::vector<v3s32> &path, v3s32 ipos)
{
	for (;;) {
		PathGridnode &g = getIndexElement(ipos);
		if (!g.valid) {
			warningstream << "Pathfinder: "
					<< "Pathfinder: buildPath: invalid next pos detected, aborting"
					<< std::endl;
			return;
		}
		g.is_element = true;
		path.push_back(ipos);
		if (g.source)
			return;
		ipos += v3s32(g.sourcedir.X, g.sourcedir.Y, g.sourcedir.Z);
		if (path.size() >= MAX_PATH_NODES) {
			warningstream << "Pathfinder: "
					<< "Pathfinder: buildPath: path is too long (too many waypoints), "
					   "aborting"
					<< std::endl;
			return;
		}
		if (!isValidIndex(ipos))
			return;
	}
}

} // namespace

PathAlgorithm path_algorithm_from_name(std::string_view name)
{
	if (name == "Dijkstra")
		return PA_DIJKSTRA;
	if (name == "A*")
		return PA_PLAIN;
	return PA_PLAIN_NP;
}

std::vector<v3s16> get_path(Map *map, const NodeDefManager *ndef, v3s16 source,
		v3s16 destination, u32 searchdistance, u32 max_jump, u32 max_drop,
		PathAlgorithm algo)
{
	Pathfinder searcher(map, ndef);
	return searcher.getPath(source, destination, searchdistance, max_jump, max_drop, algo);
}
