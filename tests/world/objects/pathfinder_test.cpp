#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "base/math/random.h"
#include "base/system/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_map.h"
#include "world/objects/pathfinder.h"

namespace
{

const PathAlgorithm ALGORITHMS[] = {PA_DIJKSTRA, PA_PLAIN, PA_PLAIN_NP};

// Blocks (0, 0, 0) to (1, 0, 1) of air with a stone floor at y = 0: one
// stands at y = 1.
struct PathWorld
{
	PathWorld() : map(&game), nodes(game)
	{
		map.makeBlocks(v3s16(0, 0, 0), v3s16(1, 0, 1), MapNode(CONTENT_AIR));
		for (s16 x = 0; x < 32; x++)
		for (s16 z = 0; z < 32; z++)
			set(v3s16(x, 0, z));
	}

	void set(v3s16 p, content_t c = 0) { map.setNode(p, MapNode(c ? c : nodes.stone)); }

	std::vector<v3s16> path(v3s16 from, v3s16 to, u32 distance, u32 jump, u32 drop,
			PathAlgorithm algo)
	{
		return get_path(&map, game.getNodeDefManager(), from, to, distance, jump, drop, algo);
	}

	bool walkable(v3s16 p) { return game.getNodeDefManager()->get(map.getNode(p)).walkable; }

	vxtest::MapGameDef game;
	vxtest::TestMap map;
	vxtest::TestNodes nodes;
};

// The cost the searches give a path: 1 per level step, 2 per climb or drop.
int path_cost(const std::vector<v3s16> &path)
{
	int cost = 0;
	for (size_t i = 1; i < path.size(); i++)
		cost += path[i].Y == path[i - 1].Y ? 1 : 2;
	return cost;
}

// Each step one node along x or z, climbing or dropping within the limits,
// onto a place to stand.
::testing::AssertionResult walkable_path(PathWorld &w, const std::vector<v3s16> &path,
		int jump, int drop)
{
	for (size_t i = 0; i < path.size(); i++) {
		const v3s16 p = path[i];
		if (w.walkable(p) || !w.walkable(p + v3s16(0, -1, 0)))
			return ::testing::AssertionFailure() << "no place to stand at step " << i;
		if (i == 0)
			continue;
		const v3s16 d = p - path[i - 1];
		if (std::abs(d.X) + std::abs(d.Z) != 1)
			return ::testing::AssertionFailure() << "not a sideways step at " << i;
		if (d.Y > jump || -d.Y > drop)
			return ::testing::AssertionFailure() << "too high a step at " << i;
	}
	return ::testing::AssertionSuccess();
}

} // namespace

TEST(Pathfinder, AlgorithmNames)
{
	EXPECT_EQ(path_algorithm_from_name("Dijkstra"), PA_DIJKSTRA);
	EXPECT_EQ(path_algorithm_from_name("A*"), PA_PLAIN);
	EXPECT_EQ(path_algorithm_from_name("A*_noprefetch"), PA_PLAIN_NP);
	EXPECT_EQ(path_algorithm_from_name(""), PA_PLAIN_NP);
}

TEST(Pathfinder, AFlatFloorGivesTheStraightLine)
{
	for (PathAlgorithm algo : ALGORITHMS) {
		SCOPED_TRACE(algo);
		PathWorld w;
		const std::vector<v3s16> expected = {
			{4, 1, 4}, {5, 1, 4}, {6, 1, 4}, {7, 1, 4}};
		EXPECT_EQ(w.path(v3s16(4, 1, 4), v3s16(7, 1, 4), 5, 0, 0, algo), expected);
	}
}

TEST(Pathfinder, ClimbsAndDropsWithinTheirLimits)
{
	for (PathAlgorithm algo : ALGORITHMS) {
		SCOPED_TRACE(algo);
		PathWorld w;
		for (s16 x = 6; x < 32; x++)
		for (s16 z = 0; z < 32; z++)
			w.set(v3s16(x, 1, z)); // the ground is one node higher from x = 6
		EXPECT_TRUE(w.path(v3s16(4, 1, 4), v3s16(7, 2, 4), 3, 0, 0, algo).empty());
		const std::vector<v3s16> up = w.path(v3s16(4, 1, 4), v3s16(7, 2, 4), 3, 1, 0, algo);
		EXPECT_EQ(up, (std::vector<v3s16>{{4, 1, 4}, {5, 1, 4}, {6, 2, 4}, {7, 2, 4}}));
		EXPECT_EQ(path_cost(up), 4);
		// Back down needs max_drop, not max_jump.
		EXPECT_TRUE(w.path(v3s16(7, 2, 4), v3s16(4, 1, 4), 3, 1, 0, algo).empty());
		EXPECT_EQ(w.path(v3s16(7, 2, 4), v3s16(4, 1, 4), 3, 0, 1, algo).size(), 4u);
	}
}

TEST(Pathfinder, StartAndGoalAreMovedDownOntoTheGround)
{
	for (PathAlgorithm algo : ALGORITHMS) {
		SCOPED_TRACE(algo);
		PathWorld w;
		const std::vector<v3s16> path = w.path(v3s16(4, 3, 4), v3s16(6, 2, 4), 5, 1, 2, algo);
		EXPECT_EQ(path, (std::vector<v3s16>{
				{4, 3, 4}, {4, 1, 4}, {5, 1, 4}, {6, 1, 4}, {6, 2, 4}}));
	}
}

TEST(Pathfinder, UnusableStartsAndGoalsGiveNoPath)
{
	PathWorld w;
	w.set(v3s16(9, 1, 9));
	vxtest::LogCapture verbose(LL_VERBOSE);
	const struct
	{
		const char *what;
		v3s16 from, to;
		const char *line;
	} cases[] = {
		{"goal in stone", v3s16(4, 1, 4), v3s16(9, 1, 9),
				"Pathfinder: Destination is walkable. Pos: (9,1,9)"},
		{"start in stone", v3s16(9, 1, 9), v3s16(4, 1, 4),
				"Pathfinder: Source is walkable. Pos: (9,1,9)"},
		{"goal not loaded", v3s16(4, 1, 4), v3s16(4, 1, 40), "Pathfinder: Invalid stoppos "},
		{"start in the air", v3s16(4, 5, 4), v3s16(4, 1, 6), "Pathfinder: Invalid startpos "},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		verbose.clear();
		for (PathAlgorithm algo : ALGORITHMS)
			EXPECT_TRUE(w.path(c.from, c.to, 3, 1, 1, algo).empty());
		const auto lines = verbose.lines();
		EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
			return l.rfind(c.line, 0) == 0;
		}));
	}
}

TEST(Pathfinder, StartEqualToGoalInATinyBox)
{
	PathWorld w;
	vxtest::LogCapture info(LL_INFO);
	for (PathAlgorithm algo : ALGORITHMS) {
		SCOPED_TRACE(algo);
		EXPECT_EQ(w.path(v3s16(4, 1, 4), v3s16(4, 1, 4), 1, 0, 0, algo),
				std::vector<v3s16>{v3s16(4, 1, 4)});
	}
	const auto lines = info.lines();
	EXPECT_EQ(std::count(lines.begin(), lines.end(),
			"Pathfinder: Pathfinder ArrayGridNodeContainer constructor."), 3);
}

TEST(Pathfinder, HugeLimitsFromModsStayBounded)
{
	// The whole map as search box and unlimited climbs and drops: the
	// search still ends at the edge of what is loaded.
	for (PathAlgorithm algo : ALGORITHMS) {
		SCOPED_TRACE(algo);
		PathWorld w;
		w.set(v3s16(10, 1, 10));
		const auto started = std::chrono::steady_clock::now();
		const std::vector<v3s16> path = w.path(v3s16(2, 1, 2), v3s16(20, 1, 20), 0xFFFFFFFF,
				0xFFFFFFFF, 0xFFFFFFFF, algo);
		EXPECT_EQ(path.size(), 37u);
		EXPECT_TRUE(walkable_path(w, path, 1 << 30, 1 << 30));
		EXPECT_TRUE(w.path(v3s16(2, 1, 2), v3s16(2, 1, 31000), 0xFFFFFFFF, 5, 5, algo).empty());
		EXPECT_TRUE(w.path(v3s16(2, 1, 2), v3s16(2, 30000, 2), 0xFFFFFFFF, 5, 5, algo).empty());
		EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
	}
}

TEST(Pathfinder, DijkstraGivesUpOnAreasTooLargeForIt)
{
	// A flat loaded floor of 8 x 8 blocks: tens of millions of Dijkstra
	// steps, which would hold the server for many seconds.
	vxtest::MapGameDef game;
	vxtest::TestMap map(&game);
	vxtest::TestNodes nodes(game);
	map.makeBlocks(v3s16(0, 0, 0), v3s16(7, 0, 7), MapNode(CONTENT_AIR));
	for (s16 x = 0; x < 128; x++)
	for (s16 z = 0; z < 128; z++)
		map.setNode(v3s16(x, 0, z), MapNode(nodes.stone));
	const v3s16 from(1, 1, 1), to(126, 1, 126);

	vxtest::LogCapture warnings(LL_WARNING);
	EXPECT_TRUE(get_path(&map, game.getNodeDefManager(), from, to, 0xFFFFFFFF, 1, 1,
			PA_DIJKSTRA).empty());
	EXPECT_EQ(warnings.lines(), std::vector<std::string>{
			"Pathfinder: Dijkstra gave up after 4000000 steps; the search box is too large "
			"for it"});
	// A* walks it at once.
	EXPECT_EQ(get_path(&map, game.getNodeDefManager(), from, to, 0xFFFFFFFF, 1, 1, PA_PLAIN)
			.size(), 251u);
}

TEST(Pathfinder, RandomTerrainPathsAreWalkableAndDijkstraIsNoDearer)
{
	PcgRandom rng(42);
	int found = 0;
	for (int round = 0; round < 30; round++) {
		SCOPED_TRACE(round);
		PathWorld w;
		// Columns of stone 1 to 4 high, and a few walls.
		s16 height[16][16];
		for (s16 x = 0; x < 16; x++)
		for (s16 z = 0; z < 16; z++) {
			height[x][z] = (s16)rng.range(1, 4);
			if (rng.range(0, 9) == 0)
				height[x][z] = 8;
			for (s16 y = 1; y < height[x][z]; y++)
				w.set(v3s16(x, y, z));
		}
		height[1][1] = std::min<s16>(height[1][1], 4);
		height[14][14] = std::min<s16>(height[14][14], 4);
		for (s16 y = 4; y < 8; y++) {
			w.map.setNode(v3s16(1, y, 1), MapNode(CONTENT_AIR));
			w.map.setNode(v3s16(14, y, 14), MapNode(CONTENT_AIR));
		}
		const v3s16 from(1, height[1][1], 1), to(14, height[14][14], 14);

		std::vector<v3s16> paths[3];
		for (int a = 0; a < 3; a++) {
			paths[a] = w.path(from, to, 2, 1, 2, ALGORITHMS[a]);
			if (paths[a].empty())
				continue;
			EXPECT_EQ(paths[a].front(), from);
			EXPECT_EQ(paths[a].back(), to);
			EXPECT_TRUE(walkable_path(w, paths[a], 1, 2)) << "algorithm " << a;
		}
		// Dijkstra searches every route the box holds.
		if (!paths[1].empty() || !paths[2].empty()) {
			ASSERT_FALSE(paths[0].empty());
			found++;
			for (int a = 1; a < 3; a++) {
				if (!paths[a].empty()) {
					EXPECT_LE(path_cost(paths[0]), path_cost(paths[a]));
				}
			}
		}
	}
	EXPECT_GT(found, 5);
}
