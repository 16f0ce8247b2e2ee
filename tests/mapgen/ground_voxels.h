// Node kinds for the carver, dungeon and ore tests, in a voxel manipulator
// of their own: ground nodes the carvers may replace, liquids and a brick
// that they must not.
//
//   vxtest::GroundVoxels g(v3s16(-2, -17, -2), v3s16(17, 16, 17));
//   g.fillBox(..., g.stone);
//   ... carve ...
//   EXPECT_EQ(g.hash(), 0x1234u);
#pragma once

#include <cstring>
#include <memory>

#include "tests/support/test_gamedef.h"
#include "world/common/content_ids.h"
#include "world/map/mmvmanip.h"
#include "world/nodes/nodedef.h"

namespace vxtest
{

struct GroundVoxels
{
	GroundVoxels(v3s16 min_edge, v3s16 max_edge, content_t fill = CONTENT_AIR) :
		vm(std::make_unique<MMVManip>(nullptr))
	{
		stone = ground("test:stone");
		dirt = ground("test:dirt");
		sand = ground("test:sand");
		gravel = ground("test:gravel");
		coal = ground("test:coal");
		water = liquid("test:water", NDT_LIQUID);
		river_water = liquid("test:river_water", NDT_LIQUID);
		flowing = liquid("test:water_flowing", NDT_FLOWINGLIQUID);
		lava = liquid("test:lava", NDT_LIQUID);
		brick = game.node("test:brick");
		ndef = game.getNodeDefManager();

		vm->addArea(VoxelArea(min_edge, max_edge));
		fillBox(min_edge, max_edge, fill);
		std::memset(vm->m_voxel_flags.get(), 0, vm->m_area.getVolume());
	}

	content_t ground(const char *name)
	{
		ContentFeatures f;
		f.name = name;
		f.is_ground_content = true;
		return game.node(std::move(f));
	}
	content_t liquid(const char *name, NodeDrawType drawtype)
	{
		ContentFeatures f;
		f.name = name;
		f.drawtype = drawtype;
		f.walkable = false;
		f.liquidtype = drawtype == NDT_FLOWINGLIQUID ? LIQUID_FLOWING : LIQUID_SOURCE;
		return game.node(std::move(f));
	}

	MapNode &at(v3s16 p) { return vm->m_nodes[vm->m_area.index(p)]; }
	content_t c(v3s16 p) { return at(p).getContent(); }
	u8 &flags(v3s16 p) { return vm->m_voxel_flags[vm->m_area.index(p)]; }
	void fillBox(v3s16 a, v3s16 b, content_t c)
	{
		for (s32 z = a.Z; z <= b.Z; z++)
		for (s32 y = a.Y; y <= b.Y; y++)
		for (s32 x = a.X; x <= b.X; x++)
			at(v3s16(x, y, z)) = MapNode(c);
	}
	u32 count(content_t c) const
	{
		u32 n = 0;
		for (s32 i = 0; i < vm->m_area.getVolume(); i++)
			n += vm->m_nodes[i].getContent() == c;
		return n;
	}

	// FNV-1a over every node (and flag byte): golden values in the tests
	// pin the generated content bit for bit.
	u64 hash(bool with_flags = true) const
	{
		u64 h = 0xcbf29ce484222325ULL;
		auto mix = [&h](u8 b) {
			h ^= b;
			h *= 0x100000001b3ULL;
		};
		for (s32 i = 0; i < vm->m_area.getVolume(); i++) {
			const MapNode &n = vm->m_nodes[i];
			mix((u8)n.param0);
			mix((u8)(n.param0 >> 8));
			mix(n.param1);
			mix(n.param2);
			if (with_flags)
				mix(vm->m_voxel_flags[i]);
		}
		return h;
	}

	TestGameDef game;
	const NodeDefManager *ndef;
	content_t stone, dirt, sand, gravel, coal, water, river_water, flowing, lava, brick;
	std::unique_ptr<MMVManip> vm;
};

} // namespace vxtest
