#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "base/math/random.h"
#include "base/system/exceptions.h"
#include "mapgen/decoration.h"
#include "mapgen/schematic.h"
#include "mapgen/treegen.h"
#include "tests/mapgen/mapgen_voxels.h"

using vxtest::GenVoxels;

namespace
{

// Flat stone up to y 0 over an 80-node square (one default chunk), with a
// bare generator over it.
struct DecoVoxels : GenVoxels
{
	explicit DecoVoxels(s16 width = 80) :
		GenVoxels(v3s16(0, -8, 0), v3s16(width - 1, 8, width - 1)),
		nmin(0, -8, 0), nmax(width - 1, 8, width - 1)
	{
		fillBox(v3s16(0, -8, 0), v3s16(width - 1, 0, width - 1), stone);
		flower = game.node("test:flower");
		moss = game.node("test:moss");
	}

	DecoSimple *simple(float fill_ratio, s16 sidelen = 8)
	{
		auto *d = new DecoSimple;
		d->place_on_content = {stone};
		d->deco_content = {flower};
		d->fill_ratio = fill_ratio;
		d->sidelen = sidelen;
		d->y_min = -31000;
		d->y_max = 31000;
		return d;
	}
	size_t place(Decoration &d, u32 blockseed = 7)
	{
		return d.placeDeco(&mg, blockseed, nmin, nmax);
	}
	u32 count(content_t c) const
	{
		u32 n = 0;
		for (s32 i = 0; i < vm->m_area.getVolume(); i++)
			n += vm->m_nodes[i].getContent() == c;
		return n;
	}
	u64 hash() const
	{
		u64 h = 0xcbf29ce484222325ULL;
		for (s32 i = 0; i < vm->m_area.getVolume(); i++) {
			const MapNode &n = vm->m_nodes[i];
			for (u8 b : {(u8)n.param0, (u8)(n.param0 >> 8), n.param1, n.param2}) {
				h ^= b;
				h *= 0x100000001b3ULL;
			}
		}
		return h;
	}
	// The columns (x, z) that got a flower on the ground.
	std::set<std::pair<s16, s16>> flowered()
	{
		std::set<std::pair<s16, s16>> out;
		for (s16 z = nmin.Z; z <= nmax.Z; z++)
		for (s16 x = nmin.X; x <= nmax.X; x++)
			if (at(v3s16(x, 1, z)).getContent() == flower)
				out.insert({x, z});
		return out;
	}

	v3s16 nmin, nmax;
	content_t flower, moss;
};

} // namespace

TEST(Decoration, DensityAndDivisions)
{
	struct Case
	{
		const char *name;
		float fill_ratio;
		s16 sidelen;
		size_t min_placed, max_placed;
		// Each sidelen x sidelen division holds exactly this many flowers;
		// -1 when not checked.
		int per_division;
	};
	const Case cases[] = {
		{"fill ratio 0", 0.0f, 8, 0, 0, 0},
		{"a quarter per division", 0.25f, 1, 1450, 1750, -1},
		{"density 10 covers every column", 10.0f, 16, 6400, 6400, 256},
		{"sidelen 16 on 80: 25 divisions", 1.0f / 256, 16, 25, 25, 1},
		{"sidelen 7 on 80: one division", 1.0f / 49, 7, 130, 130, -1},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		DecoVoxels g;
		std::unique_ptr<DecoSimple> d(g.simple(tc.fill_ratio, tc.sidelen));
		const size_t placed = g.place(*d);
		EXPECT_GE(placed, tc.min_placed);
		EXPECT_LE(placed, tc.max_placed);
		const auto cols = g.flowered();
		EXPECT_LE(cols.size(), placed);
		if (tc.per_division >= 0) {
			EXPECT_EQ(cols.size(), placed);
			std::map<std::pair<int, int>, int> per;
			for (auto [x, z] : cols)
				per[{x / tc.sidelen, z / tc.sidelen}]++;
			for (auto &[div, n] : per)
				EXPECT_EQ(n, tc.per_division);
		}
		EXPECT_EQ(d->sidelen, tc.sidelen);
	}
}

// The height bounds hold both ends: ground exactly at y_max, or at a
// single allowed height, is decorated; one node outside is not. The same
// for the search for every floor.
TEST(Decoration, HeightBoundsIncludeBothEnds)
{
	struct Case
	{
		const char *name;
		s16 y_min, y_max;
		size_t placed;
	};
	// The ground (the top stone) lies at y 0 in every column.
	const Case cases[] = {
		{"ground at y_max", -31000, 0, 6400},
		{"y_min == y_max at the ground", 0, 0, 6400},
		{"ground at y_min", 0, 31000, 6400},
		{"y_max one below the ground", -31000, -1, 0},
		{"y_min one above the ground", 1, 31000, 0},
		{"y_min == y_max one below", -1, -1, 0},
	};
	for (const u32 floors_flag : {0u, (u32)DECO_ALL_FLOORS}) {
		for (const Case &tc : cases) {
			SCOPED_TRACE(std::string(tc.name) + (floors_flag ? ", all floors" : ""));
			DecoVoxels g;
			std::unique_ptr<DecoSimple> d(g.simple(10.0f, 16));
			d->flags |= floors_flag;
			d->y_min = tc.y_min;
			d->y_max = tc.y_max;
			EXPECT_EQ(g.place(*d), tc.placed);
			EXPECT_EQ(g.flowered().size(), tc.placed);
		}
	}
}

TEST(Decoration, DivisionSizeIsDecidedPerArea)
{
	// A sidelen that does not divide one area must not change what a later
	// area it does divide gets.
	DecoVoxels wide(80), narrow(49), fresh(49);
	std::unique_ptr<DecoSimple> d(wide.simple(1.0f / 49, 7));
	wide.place(*d);
	std::unique_ptr<DecoSimple> other(fresh.simple(1.0f / 49, 7));
	EXPECT_EQ(narrow.place(*d), 49u);
	EXPECT_EQ(fresh.place(*other), 49u);
	EXPECT_EQ(narrow.hash(), fresh.hash());
}

TEST(Decoration, SeedsNoiseAndErrors)
{
	// A decoration out of range still takes its block seed.
	DecoVoxels a, b;
	DecorationManager with_miss(nullptr), alone(nullptr);
	Decoration *miss = a.simple(0.5f);
	miss->y_min = 100;
	miss->y_max = 200;
	with_miss.add(miss);
	with_miss.add(a.simple(0.05f));
	alone.add(b.simple(0.05f));
	EXPECT_GT(with_miss.placeAllDecos(&a.mg, 10, a.nmin, a.nmax), 0u);
	alone.placeAllDecos(&b.mg, 11, b.nmin, b.nmax);
	EXPECT_EQ(a.hash(), b.hash());

	// The density noise ignores the map seed.
	DecoVoxels s1, s2;
	s1.mg.seed = 1;
	s2.mg.seed = 987654;
	for (DecoVoxels *g : {&s1, &s2}) {
		std::unique_ptr<DecoSimple> d(g->simple(0));
		d->flags |= DECO_FLAG_NOISE;
		d->noise_params = NoiseParams(0.02f, 0.02f, v3f(20, 20, 20), 4242, 2, 0.5f, 2.0f);
		EXPECT_GT(g->place(*d), 0u);
	}
	EXPECT_EQ(s1.hash(), s2.hash());

	DecoVoxels g;
	std::unique_ptr<DecoSimple> d(g.simple(0.1f));
	try {
		d->placeDeco(&g.mg, 1, v3s16(0, -8, 0), v3s16(79, 8, 40));
		FAIL() << "no error";
	} catch (BaseException &e) {
		EXPECT_STREQ(e.what(), "Decoration::placeDeco requires a square area (XZ)");
	}
	d->height = 3;
	d->height_max = 2;
	EXPECT_THROW(g.place(*d), PrngException);
}

TEST(Decoration, NeighbourCondition)
{
	struct Case
	{
		const char *name;
		s16 check_offset;
		// Moss nodes beside the flower spot (5, 1, 5) on its own layer and
		// on the ground layer below.
		int own_layer, ground_layer;
		bool placed;
	};
	const Case cases[] = {
		{"two on its own layer", 0, 2, 0, true},
		{"one on its own layer", 0, 1, 0, false},
		{"the ground layer does not count with offset 0", 0, 1, 3, false},
		{"the ground layer counts with offset -1", -1, 1, 1, true},
	};
	const v3s16 ring[] = {v3s16(4, 0, 4), v3s16(6, 0, 4), v3s16(4, 0, 6), v3s16(6, 0, 6)};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		DecoVoxels g;
		for (int i = 0; i < tc.own_layer; i++)
			g.set(ring[i] + v3s16(0, 1, 0), g.moss);
		for (int i = 0; i < tc.ground_layer; i++)
			g.set(ring[3 - i], g.moss);
		std::unique_ptr<DecoSimple> d(g.simple(0));
		d->spawn_by_content = {g.moss};
		d->num_spawn_by = 2;
		d->check_offset = tc.check_offset;
		PcgRandom pr(1);
		EXPECT_EQ(d->generate(g.vm.get(), &pr, v3s16(5, 0, 5), false), tc.placed ? 1u : 0u);
		EXPECT_EQ(g.at(v3s16(5, 1, 5)).getContent() == g.flower, tc.placed);
	}
	// Not standing on a place_on node.
	DecoVoxels g;
	std::unique_ptr<DecoSimple> d(g.simple(0));
	EXPECT_FALSE(d->canPlaceDecoration(g.vm.get(), v3s16(5, 1, 5)));
	d->place_on_content.clear();
	EXPECT_FALSE(d->canPlaceDecoration(g.vm.get(), v3s16(5, 0, 5)));
}

TEST(Decoration, SimpleColumnsFloorsAndCeilings)
{
	// Height 3 under a roof two nodes up stops below it and still counts.
	DecoVoxels g;
	g.set(v3s16(3, 3, 3), g.stone);
	std::unique_ptr<DecoSimple> d(g.simple(0));
	d->height = 3;
	d->param2 = 5;
	PcgRandom pr(1);
	EXPECT_EQ(d->generate(g.vm.get(), &pr, v3s16(3, 0, 3), false), 1u);
	EXPECT_EQ(g.at(v3s16(3, 1, 3)), MapNode(g.flower, 0, 5));
	EXPECT_EQ(g.at(v3s16(3, 2, 3)).getContent(), g.flower);
	EXPECT_EQ(g.at(v3s16(3, 3, 3)).getContent(), g.stone);
	// Forced placement replaces the roof.
	d->flags |= DECO_FORCE_PLACEMENT;
	EXPECT_EQ(d->generate(g.vm.get(), &pr, v3s16(3, 0, 3), false), 1u);
	EXPECT_EQ(g.at(v3s16(3, 3, 3)).getContent(), g.flower);

	// A ceiling decoration with offset 1 starts two nodes below the
	// ceiling; every ceiling and floor of the column is found.
	DecoVoxels c(16);
	c.fillBox(v3s16(0, 6, 0), v3s16(15, 8, 15), c.stone);
	std::unique_ptr<DecoSimple> hang(c.simple(10.0f, 16));
	hang->flags = DECO_ALL_CEILINGS | DECO_ALL_FLOORS;
	hang->place_on_content = {c.stone};
	hang->place_offset_y = 1;
	EXPECT_EQ(hang->placeDeco(&c.mg, 3, c.nmin, c.nmax), 2u * 256u);
	EXPECT_EQ(c.at(v3s16(2, 5, 2)).getContent(), CONTENT_AIR);
	EXPECT_EQ(c.at(v3s16(2, 4, 2)).getContent(), c.flower);
	EXPECT_EQ(c.at(v3s16(2, 2, 2)).getContent(), c.flower);
	EXPECT_EQ(c.at(v3s16(2, 1, 2)).getContent(), CONTENT_AIR);
}

TEST(Decoration, NotificationsAndEvents)
{
	DecoVoxels g(16);
	std::set<u32> ids;
	DecorationManager mgr(nullptr);
	DecoSimple *d = g.simple(10.0f, 16);
	d->height = 2;
	d->place_offset_y = 1;
	const u32 handle = mgr.add(d);
	ASSERT_NE(handle, OBJDEF_INVALID_HANDLE);
	ids.insert(d->index);
	g.mg.gennotify = GenerateNotifier(1u << GENNOTIFY_DECORATION, &ids, nullptr);
	EXPECT_EQ(mgr.placeAllDecos(&g.mg, 1, g.nmin, g.nmax), 256u);
	std::map<std::string, std::vector<v3s16>> events;
	g.mg.gennotify.getEvents(events);
	const std::vector<v3s16> &at = events["decoration#" + std::to_string(d->index)];
	ASSERT_EQ(at.size(), 256u);
	// The surface node stood on, not the nodes written two and three up.
	for (v3s16 p : at)
		EXPECT_EQ(p.Y, 0);
	EXPECT_EQ(g.at(v3s16(0, 2, 0)).getContent(), g.flower);
	EXPECT_EQ(g.at(v3s16(0, 1, 0)).getContent(), CONTENT_AIR);
}

TEST(Decoration, SchematicRotationIsReproducible)
{
	auto place = [](u32 blockseed) {
		auto g = std::make_unique<DecoVoxels>(16);
		auto *s = new Schematic;
		s->size = v3s16(3, 1, 1);
		s->m_ndef = g->game.getNodeDefManager();
		s->data = std::make_unique<MapNode[]>(3);
		s->data[0] = MapNode(g->moss, 127);
		s->data[1] = MapNode(CONTENT_AIR, 0);
		s->data[2] = MapNode(CONTENT_AIR, 0);
		s->yslice_prob = std::make_unique<u8[]>(1);
		s->yslice_prob[0] = 127;
		DecoSchematic d;
		d.schematic = s;
		d.owns_schematic = true;
		d.rotation = ROTATE_RAND;
		d.flags = DECO_PLACE_CENTER_X | DECO_PLACE_CENTER_Z;
		d.place_on_content = {g->stone};
		d.fill_ratio = 4.0f / 256;
		d.sidelen = 16;
		d.y_min = -100;
		d.y_max = 100;
		d.place_offset_y = 1;
		EXPECT_EQ(d.placeDeco(&g->mg, blockseed, g->nmin, g->nmax), 4u);
		return g->hash();
	};
	std::set<u64> outcomes;
	for (u32 seed = 1; seed <= 6; seed++) {
		const u64 h = place(seed);
		EXPECT_EQ(place(seed), h);
		outcomes.insert(h);
	}
	EXPECT_GT(outcomes.size(), 1u);
}

TEST(Decoration, ClonesAreIndependent)
{
	DecoVoxels g;
	DecorationManager mgr(nullptr);
	auto *s = new Schematic;
	s->size = v3s16(1, 1, 1);
	s->m_ndef = g.game.getNodeDefManager();
	s->data = std::make_unique<MapNode[]>(1);
	s->data[0] = MapNode(0, 127);
	s->yslice_prob = std::make_unique<u8[]>(1);
	s->yslice_prob[0] = 127;
	auto *schem = new DecoSchematic;
	schem->schematic = s;
	schem->owns_schematic = true;
	schem->biomes = {2, 3};
	auto *tree = new DecoLSystem;
	tree->tree_def = std::make_shared<treegen::TreeDef>();

	// Names resolve once the nodes are registered: a "group:" or unknown
	// name that matches nothing is left out.
	g.game.ndef()->setNodeRegistrationComplete(true);
	s->m_node_names = {"test:moss"};
	s->m_list_sizes = {1};
	g.game.ndef()->pendNodeResolve(s);
	EXPECT_EQ(s->data[0].getContent(), g.moss);
	schem->m_node_names = {"test:stone", "test:nothing", "test:moss"};
	schem->m_list_sizes = {2, 1};
	g.game.ndef()->pendNodeResolve(schem);
	EXPECT_EQ(schem->place_on_content, (std::vector<content_t>{g.stone}));
	EXPECT_EQ(schem->spawn_by_content, (std::vector<content_t>{g.moss}));
	tree->m_list_sizes = {0, 0};
	g.game.ndef()->pendNodeResolve(tree);
	mgr.add(schem);
	mgr.add(tree);

	std::unique_ptr<DecorationManager> copy(mgr.clone());
	ASSERT_EQ(copy->getNumObjects(), 2u);
	auto *schem2 = static_cast<DecoSchematic *>(copy->getRaw(0));
	EXPECT_NE(schem2, schem);
	EXPECT_NE(schem2->schematic, schem->schematic);
	EXPECT_TRUE(schem2->owns_schematic);
	EXPECT_EQ(schem2->biomes, schem->biomes);
	EXPECT_EQ(schem2->handle, schem->handle);
	EXPECT_EQ(static_cast<DecoLSystem *>(copy->getRaw(1))->tree_def, tree->tree_def);
}
