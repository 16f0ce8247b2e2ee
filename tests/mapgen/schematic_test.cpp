#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/math/numeric.h"
#include "mapgen/schematic.h"
#include "tests/mapgen/ground_voxels.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_map.h"

using vxtest::GroundVoxels;

namespace
{

// A schematic of the given size whose node (x, y, z) holds content
// `fill(x, y, z)` at probability 127.
template <typename F>
std::unique_ptr<Schematic> make_schematic(const NodeDefManager *ndef, v3s16 size, F fill)
{
	auto s = std::make_unique<Schematic>();
	s->name = "test";
	s->size = size;
	s->m_ndef = ndef;
	const u32 count = (u32)size.X * size.Y * size.Z;
	s->data = std::make_unique<MapNode[]>(count);
	s->yslice_prob = std::make_unique<u8[]>(size.Y);
	std::memset(s->yslice_prob.get(), SCHEMATIC_PROB_ALWAYS, size.Y);
	for (s16 z = 0; z < size.Z; z++)
	for (s16 y = 0; y < size.Y; y++)
	for (s16 x = 0; x < size.X; x++)
		s->data[(z * size.Y + y) * size.X + x] =
				MapNode(fill(x, y, z), SCHEMATIC_PROB_ALWAYS);
	return s;
}

// The process-wide generator's state, to tell whether a placement drew.
struct DrawCounter
{
	DrawCounter() { g_pcgrand.getState(state); }
	bool drew() const
	{
		u64 now[2];
		g_pcgrand.getState(now);
		return now[0] != state[0] || now[1] != state[1];
	}
	u64 state[2];
};

} // namespace

TEST(Schematic, BlitRules)
{
	struct Case
	{
		const char *name;
		// The node of the 1x3x1 schematic: its content and param1.
		u8 prob_bits;
		bool node_is_ignore;
		bool force_place;
		content_t map_node; // what the manipulator holds at the column
		// The slice probability of the middle slice.
		u8 middle_slice;
		// Expected contents at y = 0, 1, 2 and whether a draw was made.
		const char *expect; // 'c' coal, 's' stone, '.' air
		bool draws;
	};
	const Case cases[] = {
		{"always, over air", 127, false, false, CONTENT_AIR, 127, "ccc", false},
		{"always, over stone: kept", 127, false, false, 1, 127, "sss", false},
		{"force place replaces stone", 127, false, true, 1, 127, "ccc", false},
		{"force bit replaces stone", 127 | 0x80, false, false, 1, 127, "ccc", false},
		{"probability 0 never placed", 0, false, true, CONTENT_AIR, 127, "...", false},
		{"ignore never written", 127, true, true, 1, 127, "sss", false},
		// A skipped slice moves the slice above down by one.
		{"middle slice never", 127, false, false, CONTENT_AIR, 0, "cc.", true},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		GroundVoxels g(v3s16(0, 0, 0), v3s16(0, 2, 0));
		const content_t map_c = tc.map_node == 1 ? g.stone : tc.map_node;
		g.fillBox(v3s16(0, 0, 0), v3s16(0, 2, 0), map_c);
		const content_t node_c = tc.node_is_ignore ? CONTENT_IGNORE : g.coal;
		auto s = make_schematic(g.ndef, v3s16(1, 3, 1),
				[&](s16, s16, s16) { return node_c; });
		for (int i = 0; i < 3; i++)
			s->data[i].param1 = tc.prob_bits;
		s->yslice_prob[1] = tc.middle_slice;

		DrawCounter draws;
		s->blitToVManip(g.vm.get(), v3s16(0, 0, 0), ROTATE_0, tc.force_place);
		EXPECT_EQ(draws.drew(), tc.draws);
		for (s16 y = 0; y < 3; y++) {
			const content_t c = g.c(v3s16(0, y, 0));
			const char got = c == g.coal ? 'c' : c == g.stone ? 's' : c == CONTENT_AIR ? '.' : '?';
			EXPECT_EQ(got, tc.expect[y]) << "y " << y;
			// Written nodes lose their probability bits.
			if (c == g.coal) {
				EXPECT_EQ(g.at(v3s16(0, y, 0)).param1, 0);
			}
		}
	}
}

TEST(Schematic, RotationAndCentring)
{
	struct Case
	{
		Rotation rot;
		// Where the schematic's node (2, 0, 4), the far corner, lands.
		v3s16 far_corner;
	};
	// A 3x1x5 schematic, placed at (10, 0, 10) with place_center_x and
	// place_center_z.
	const Case cases[] = {
		{ROTATE_0, v3s16(11, 0, 12)},
		{ROTATE_90, v3s16(12, 0, 9)},
		{ROTATE_180, v3s16(9, 0, 8)},
		{ROTATE_270, v3s16(8, 0, 11)},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.rot);
		GroundVoxels g(v3s16(0, 0, 0), v3s16(20, 0, 20));
		auto s = make_schematic(g.ndef, v3s16(3, 1, 5), [&](s16 x, s16, s16 z) {
			return (x == 2 && z == 4) ? g.coal : g.stone;
		});
		EXPECT_TRUE(s->placeOnVManip(g.vm.get(), v3s16(10, 0, 10),
				SCHEMATIC_CENTER_X | SCHEMATIC_CENTER_Z, tc.rot, false));
		// The covered box: 3 along X and 5 along Z unrotated, swapped by
		// 90 and 270; centring moves the corner by (size - 1) / 2.
		const bool swapped = tc.rot == ROTATE_90 || tc.rot == ROTATE_270;
		const v3s16 ext = swapped ? v3s16(5, 1, 3) : v3s16(3, 1, 5);
		const v3s16 lo(10 - (ext.X - 1) / 2, 0, 10 - (ext.Z - 1) / 2);
		EXPECT_EQ(g.count(g.stone) + g.count(g.coal), 15u);
		for (s16 z = 0; z <= 20; z++)
		for (s16 x = 0; x <= 20; x++) {
			const bool inside = x >= lo.X && x < lo.X + ext.X && z >= lo.Z && z < lo.Z + ext.Z;
			EXPECT_EQ(g.c(v3s16(x, 0, z)) != CONTENT_AIR, inside) << x << "," << z;
		}
		EXPECT_EQ(g.c(tc.far_corner), g.coal);
	}
}

TEST(Schematic, PartlyCoveredManipulatorPlacesWhatFits)
{
	GroundVoxels g(v3s16(0, 0, 0), v3s16(3, 3, 3));
	auto s = make_schematic(g.ndef, v3s16(4, 1, 4), [&](s16, s16, s16) { return g.coal; });
	// Half of the box lies beyond x = 3.
	EXPECT_FALSE(s->placeOnVManip(g.vm.get(), v3s16(2, 0, 0), 0, ROTATE_0, false));
	EXPECT_EQ(g.count(g.coal), 8u);
	EXPECT_EQ(g.c(v3s16(3, 0, 3)), g.coal);
	EXPECT_TRUE(s->placeOnVManip(g.vm.get(), v3s16(0, 1, 0), 0, ROTATE_0, false));
}

TEST(Schematic, ApplyProbabilitiesAndCondense)
{
	GroundVoxels g(v3s16(0, 0, 0), v3s16(0, 0, 0));
	// 2x2x1: stone everywhere but (1, 0, 0) is coal.
	auto s = make_schematic(g.ndef, v3s16(2, 2, 1), [&](s16 x, s16 y, s16) {
		return (x == 1 && y == 0) ? g.coal : g.stone;
	});
	const v3s16 p0(100, 50, 7);
	std::vector<std::pair<v3s16, u8>> plist = {
		{p0 + v3s16(1, 0, 0), 0},         // never: becomes air
		{p0 + v3s16(0, 1, 0), 0x80 | 64}, // kept as given, force bit too
		{p0 + v3s16(5, 5, 5), 10},        // past the nodes: ignored
		{p0 - v3s16(1, 0, 0), 10},        // before them: ignored
	};
	std::vector<std::pair<s16, u8>> splist = {{1, 30}, {2, 5}, {-1, 5}};
	s->applyProbabilities(p0, &plist, &splist);
	EXPECT_EQ(s->data[1].getContent(), CONTENT_AIR);
	EXPECT_EQ(s->data[1].param1, 0);
	EXPECT_EQ(s->data[2].param1, 0x80 | 64);
	EXPECT_EQ(s->data[0].param1, 127);
	EXPECT_EQ(s->data[3].param1, 127);
	EXPECT_EQ(s->yslice_prob[0], 127);
	EXPECT_EQ(s->yslice_prob[1], 30);

	// Palette in order of first appearance: stone (index 0), then air.
	s->condenseContentIds();
	EXPECT_EQ(s->m_node_names, (std::vector<std::string>{"test:stone", "air"}));
	EXPECT_FALSE(s->isResolveDone());
	EXPECT_EQ(s->data[0].getContent(), 0);
	EXPECT_EQ(s->data[1].getContent(), 1);
	EXPECT_EQ(s->data[3].getContent(), 0);
}

TEST(Schematic, ResolveNamesAndCorruptIndices)
{
	GroundVoxels g(v3s16(0, 0, 0), v3s16(0, 0, 0));
	auto s = make_schematic(g.ndef, v3s16(3, 1, 1), [](s16 x, s16, s16) {
		return (content_t)x;
	});
	s->name = "hut";
	// Palette: coal, an unknown name (air), and index 2 has no entry.
	s->m_node_names = {"test:coal", "test:nothing"};
	s->m_list_sizes = {2};
	vxtest::LogCapture log(LL_ERROR);
	g.game.ndef()->setNodeRegistrationComplete(true);
	g.ndef->pendNodeResolve(s.get());
	EXPECT_TRUE(s->isResolveDone());
	EXPECT_EQ(s->data[0].getContent(), g.coal);
	EXPECT_EQ(s->data[1].getContent(), CONTENT_AIR);
	EXPECT_EQ(s->data[2].getContent(), g.coal);
	const std::vector<std::string> lines = log.lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(),
					  "Corrupt schematic. name=\"hut\" at index 2"),
			lines.end());

	std::unique_ptr<Schematic> copy(static_cast<Schematic *>(s->clone()));
	EXPECT_EQ(copy->size, s->size);
	EXPECT_NE(copy->data.get(), s->data.get());
	EXPECT_EQ(copy->data[0], s->data[0]);
	EXPECT_EQ(copy->content_ids, s->content_ids);
}

TEST(Schematic, CaptureFromMap)
{
	vxtest::MapGameDef game;
	vxtest::TestMap map(&game);
	const content_t stone = game.node("test:stone");
	map.makeBlocks(v3s16(0, 0, 0), v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	map.setNode(v3s16(1, 2, 3), MapNode(stone, 5, 9));

	struct Case
	{
		const char *name;
		v3s16 p1, p2;
		bool ok;
	};
	const Case cases[] = {
		{"one node", v3s16(1, 2, 3), v3s16(1, 2, 3), true},
		{"a box", v3s16(0, 1, 2), v3s16(2, 3, 4), true},
		{"reversed by two", v3s16(1, 2, 3), v3s16(1, 0, 3), false},
		// Each extent within the per-axis bound, the volume far past what a
		// manipulator may hold: refused before anything is loaded.
		{"too many nodes", v3s16(-16000, -16000, -16000), v3s16(16000, 16000, 16000), false},
		{"an extent past 32767", v3s16(-20000, 0, 0), v3s16(20000, 0, 0), false},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		Schematic s;
		s.size = v3s16(9, 9, 9);
		EXPECT_EQ(s.getSchematicFromMap(&map, tc.p1, tc.p2), tc.ok);
		if (!tc.ok) {
			EXPECT_EQ(s.size, v3s16(9, 9, 9));
			EXPECT_EQ(s.data, nullptr);
			continue;
		}
		EXPECT_EQ(s.size, tc.p2 - tc.p1 + v3s16(1, 1, 1));
		EXPECT_TRUE(s.isResolveDone());
		const v3s16 rel = v3s16(1, 2, 3) - tc.p1;
		const MapNode &n = s.data[(rel.Z * s.size.Y + rel.Y) * s.size.X + rel.X];
		EXPECT_EQ(n.getContent(), stone);
		EXPECT_EQ(n.param1, 127);
		EXPECT_EQ(n.param2, 9);
		for (s16 y = 0; y < s.size.Y; y++)
			EXPECT_EQ(s.yslice_prob[y], 127);
	}
}
