// Node kinds for the generator tests, and a bare generator over a voxel manipulator of its own, with a few node
// kinds, for the generator tests.
//
//   vxtest::GenVoxels g(v3s16(0, -8, 0), v3s16(4, 8, 4));
//   g.set(v3s16(1, 0, 1), g.stone);
//   g.mg.findGroundLevel(v2s16(1, 1), -8, 8);
#pragma once

#include <memory>

#include "mapgen/mapgen.h"
#include "tests/support/test_gamedef.h"
#include "world/common/content_ids.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"

namespace vxtest
{

// Node kinds the passes tell apart: stone, a water source that does not
// carry sunlight, a torch of light 14, glass and leaves (light passes,
// sunlight does not).
struct GenNodes
{
	GenNodes()
	{
		stone = game.node("test:stone");

		ContentFeatures f;
		f.name = "test:water";
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		f.walkable = false;
		f.liquidtype = LIQUID_SOURCE;
		water = game.node(std::move(f));

		f = ContentFeatures();
		f.name = "test:torch";
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		f.sunlight_propagates = true;
		f.walkable = false;
		f.light_source = 14;
		torch = game.node(std::move(f));

		f = ContentFeatures();
		f.name = "test:glass";
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		f.sunlight_propagates = true;
		glass = game.node(std::move(f));

		f = ContentFeatures();
		f.name = "test:leaves";
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		leaves = game.node(std::move(f));
	}

	TestGameDef game;
	content_t stone, water, torch, glass, leaves;
};

struct GenVoxels : GenNodes
{
	GenVoxels(v3s16 min_edge, v3s16 max_edge, MapNode fill = MapNode(CONTENT_AIR)) :
		vm(std::make_unique<MMVManip>(nullptr))
	{
		vm->addArea(VoxelArea(min_edge, max_edge));
		const VoxelArea &a = vm->m_area;
		for (s32 i = 0; i < a.getVolume(); i++) {
			vm->m_nodes[i] = fill;
			vm->m_voxel_flags[i] = 0;
		}
		mg.vm = vm.get();
		mg.ndef = game.getNodeDefManager();
		mg.water_level = 1;
	}

	MapNode &at(v3s16 p) { return vm->m_nodes[vm->m_area.index(p)]; }
	void set(v3s16 p, content_t c, u8 param1 = 0) { at(p) = MapNode(c, param1); }
	// Sets every node of the inclusive box.
	void fillBox(v3s16 a, v3s16 b, content_t c, u8 param1 = 0)
	{
		for (s16 z = a.Z; z <= b.Z; z++)
		for (s16 y = a.Y; y <= b.Y; y++)
		for (s16 x = a.X; x <= b.X; x++)
			set(v3s16(x, y, z), c, param1);
	}

	std::unique_ptr<MMVManip> vm;
	Mapgen mg;
};

} // namespace vxtest
