// The client map as the light and the sky see it: the blocks listed near the
// light's axis, the brightness the rays find around the camera, and the
// shadow pass drawing its list in slices through a counting driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "base/system/profiler.h"
#include "client/mesh/mesh_sources.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/SMesh.h"
#include "tests/client/mesh/client_map_fixture.h"
#include "world/nodes/light.h"

namespace
{

using vxtest::ClientMapCountingDriver;
using vxtest::ClientMapFixture;

// A profiler of the test's own: what a call reported, and what it did not.
class ShadowTestProfiler
{
public:
	ShadowTestProfiler() : m_old(g_profiler) { g_profiler = &m_profiler; }
	~ShadowTestProfiler() { g_profiler = m_old; }
	bool reported(const std::string &name)
	{
		std::ostringstream out;
		m_profiler.print(out);
		return out.str().find(name) != std::string::npos;
	}
	float value(const std::string &name) const { return m_profiler.getValue(name); }

private:
	Profiler m_profiler;
	Profiler *m_old;
};

v3f shadow_test_sphere_centre(MapBlock *b)
{
	auto *mesh = static_cast<MapBlockMesh *>(b->m_mesh.get());
	const v3s16 first = b->getBlockPos() * MAP_BLOCKSIZE;
	return v3f(first.X, first.Y, first.Z) * 10.0f + mesh->getBoundingSphereCenter();
}

f32 shadow_test_sphere_radius(MapBlock *b)
{
	return static_cast<MapBlockMesh *>(b->m_mesh.get())->getBoundingRadius();
}

std::vector<v3s16> shadow_listed(const ClientMap &map)
{
	std::vector<v3s16> out;
	for (const auto &entry : map.getShadowBlockList())
		out.push_back(entry.first);
	return out;
}

TEST(ClientMapShadowList, SphereTouchingTheCylinderExactlyIsListed)
{
	ClientMapFixture f;
	MapBlock *b = f.meshed({0, 0, 0});
	const v3f c = shadow_test_sphere_centre(b);
	const f32 r = shadow_test_sphere_radius(b);
	// A vertical axis 300 units beside the sphere's centre.
	const v3f light_pos(c.X + 300.0f, -1000.0f, c.Z);
	const v3f dir(0, 1, 0);
	const v3f q = light_pos + dir * dir.dotProduct(c - light_pos);
	const f32 distance = q.getDistanceFrom(c);
	// The largest radius whose sum with r does not reach the distance.
	f32 radius = distance - r;
	while (radius + r >= distance)
		radius = std::nextafter(radius, 0.0f);
	while (radius + r < distance)
		radius = std::nextafter(radius, 1e9f);
	ASSERT_EQ(radius + r, distance);

	f.map->updateDrawListShadow(light_pos, dir, radius, 0.0f);
	EXPECT_EQ(shadow_listed(*f.map), std::vector<v3s16>{v3s16(0, 0, 0)});
	f.map->updateDrawListShadow(light_pos, dir, std::nextafter(radius, 0.0f), 0.0f);
	EXPECT_TRUE(shadow_listed(*f.map).empty());
}

TEST(ClientMapShadowList, ListsMeshedBlocksNearTheAxisOnceEach)
{
	ShadowTestProfiler profile;
	ClientMapFixture f;
	// Along X: two blocks near a vertical axis through block 0, one far;
	// a block without a mesh is loaded but never listed.
	MapBlock *near_a = f.meshed({0, 0, 0});
	MapBlock *near_b = f.meshed({0, 5, 0});
	f.meshed({20, 0, 0});
	MapBlock *bare = f.block({0, 1, 0});
	const v3f axis_point = shadow_test_sphere_centre(near_a);

	for (f32 length : {0.0f, 1e9f, -5.0f}) {
		SCOPED_TRACE(length);
		f.map->updateDrawListShadow(axis_point, v3f(0, 1, 0), 100.0f, length);
		EXPECT_EQ(shadow_listed(*f.map),
				(std::vector<v3s16>{v3s16(0, 0, 0), v3s16(0, 5, 0)}));
	}
	// Every call replaces the list: one reference per listed block.
	EXPECT_EQ(near_a->refCount(), 1u);
	EXPECT_EQ(near_b->refCount(), 1u);
	EXPECT_EQ(bare->refCount(), 0u);
	EXPECT_EQ(profile.value("SHADOW MapBlock meshes in range [#]"), 2.0f);
	EXPECT_EQ(profile.value("SHADOW MapBlocks drawn [#]"), 2.0f);
	EXPECT_EQ(profile.value("SHADOW MapBlocks loaded [#]"), 4.0f);

	f.map->updateDrawListShadow(axis_point + v3f(5000, 0, 0), v3f(0, 1, 0), 100.0f, 0.0f);
	EXPECT_TRUE(shadow_listed(*f.map).empty());
	EXPECT_EQ(near_a->refCount(), 0u);
}

/*
	Background brightness
*/

struct BrightnessMeanCase
{
	const char *name;
	std::vector<int> values;
	int mean;
};

TEST(ClientMapBrightness, MiddleValuesAreAveraged)
{
	const BrightnessMeanCase cases[] = {
		// Seven: the middle five (10..50).
		{"seven", {200, 10, 20, 30, 40, 50, 0}, 30},
		// Ten: the middle five (20..60).
		{"ten", {0, 10, 20, 30, 40, 50, 60, 70, 255, 254}, 40},
		// Six: all of them.
		{"six", {0, 0, 0, 0, 0, 255}, 42},
		{"one", {77}, 77},
	};
	for (const BrightnessMeanCase &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<int> values = c.values;
		EXPECT_EQ(background_brightness_mean(values.data(), (int)values.size()), c.mean);
	}
}

// Blocks from -1 to 1 on each axis around block 0, filled with one node.
struct ClientMapBrightnessFixture : ClientMapFixture
{
	void fillAround(MapNode n, s16 extent = 1)
	{
		for (s16 z = -extent; z <= extent; z++)
			for (s16 y = -extent; y <= extent; y++)
				for (s16 x = -extent; x <= extent; x++)
					fill(block({x, y, z}), n);
	}
};

TEST(ClientMapBrightness, OpenAirAtNoonSeesTheSun)
{
	ClientMapBrightnessFixture f;
	f.fillAround(MapNode(CONTENT_AIR, LIGHT_SUNLIGHT));
	f.cameraAtNode({8, 8, 8});
	bool sun = false;
	EXPECT_EQ(f.map->getBackgroundBrightness(100.0f, 1000, 3, &sun), light_LUT[15]);
	EXPECT_TRUE(sun);
	// At midnight the same air holds no night light.
	EXPECT_EQ(f.map->getBackgroundBrightness(100.0f, 0, 3, &sun), light_LUT[0]);
}

TEST(ClientMapBrightness, DeepRockGivesTheCameraNodeOrThePreviousValue)
{
	ClientMapBrightnessFixture f;
	f.fillAround(MapNode(f.nodes.stone));
	f.cameraAtNode({8, 8, 8});
	bool sun = true;
	EXPECT_EQ(f.map->getBackgroundBrightness(100.0f, 1000, 77, &sun), 77);
	EXPECT_FALSE(sun);

	// A lit pocket of air around the camera inside the rock.
	f.map->setNode(v3s16(8, 8, 8), MapNode(CONTENT_AIR, 5));
	EXPECT_EQ(f.map->getBackgroundBrightness(100.0f, 1000, 77, &sun), light_LUT[5]);
	EXPECT_FALSE(sun);
}

TEST(ClientMapBrightness, RayStartingInAnUnloadedBlockRestartsNearTheCamera)
{
	ClientMapBrightnessFixture f;
	// Only the camera's block is loaded; every ray starts 180 units or
	// more away, past its edge.
	f.fill(f.block({0, 0, 0}), MapNode(CONTENT_AIR, LIGHT_SUNLIGHT));
	f.cameraAtNode({8, 8, 8});
	bool sun = false;
	EXPECT_EQ(f.map->getBackgroundBrightness(300.0f, 1000, 3, &sun), light_LUT[15]);
	// Sunlight counts at any distance after a restart.
	EXPECT_TRUE(sun);
}

TEST(ClientMapBrightness, HostileDistancesEndWithoutValues)
{
	ClientMapBrightnessFixture f;
	f.fillAround(MapNode(CONTENT_AIR, LIGHT_SUNLIGHT));
	f.cameraAtNode({8, 8, 8});
	for (f32 max_d : {std::nanf(""), -100.0f, 0.0f, INFINITY, 1e30f}) {
		SCOPED_TRACE(max_d);
		bool sun = false;
		const int b = f.map->getBackgroundBrightness(max_d, 5000, 9, &sun);
		EXPECT_GE(b, 0);
		EXPECT_LE(b, 255);
	}
}

/*
	Shadow pass
*/

// Ten blocks in a row along X, each a lone node of 24 vertices, all listed.
struct ShadowPassFixture : ClientMapFixture
{
	ClientMapCountingDriver driver;
	std::vector<const scene::IMeshBuffer *> block_buffers;

	explicit ShadowPassFixture(bool water = false)
	{
		const content_t node = water ? nodes.water : CONTENT_IGNORE;
		// Buffers drawn in place, so the driver sees which blocks drew.
		g_settings->set("mesh_buffer_min_vertices", "0");
		for (s16 x = 0; x < 10; x++) {
			MapBlock *b = meshed({x, 0, 0}, 0, node);
			auto *mesh = static_cast<MapBlockMesh *>(b->m_mesh.get());
			block_buffers.push_back(mesh->getMesh(0)->getMeshBufferCount()
							? mesh->getMesh(0)->getMeshBuffer(0)
							: nullptr);
		}
		map->updateDrawListShadow(v3f(0, 0, 0), v3f(1, 0, 0), 1000.0f, 0.0f);
	}
	// Indices of the blocks whose buffers the driver drew, ascending.
	std::vector<int> drawnBlocks() const
	{
		std::vector<int> out;
		for (const scene::IMeshBuffer *buf : driver.drawn)
			for (size_t i = 0; i < block_buffers.size(); i++)
				if (block_buffers[i] == buf)
					out.push_back((int)i);
		std::sort(out.begin(), out.end());
		return out;
	}
};

struct ShadowSliceCase
{
	s32 frame;
	s32 total_frames;
	std::vector<int> blocks;
};

TEST(ClientMapShadowPass, SolidPassDrawsOneSliceAFrame)
{
	ShadowPassFixture f;
	ASSERT_EQ(f.map->getShadowBlockList().size(), 10u);
	const ShadowSliceCase cases[] = {
		{0, 4, {0, 1, 2}},
		{1, 4, {3, 4, 5}},
		{2, 4, {6, 7, 8}},
		{3, 4, {9}},
		{0, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
		// No frames is one frame, never a division by zero.
		{0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
		// Past the end of the list, and a frame before the first.
		{5, 4, {}},
		{9, 2, {}},
		{-1, 4, {}},
	};
	for (const ShadowSliceCase &c : cases) {
		SCOPED_TRACE(std::to_string(c.frame) + " of " + std::to_string(c.total_frames));
		ShadowTestProfiler profile;
		f.driver.reset();
		u32 overrides = 0;
		f.map->renderMapShadows(&f.driver,
				[&](video::SMaterial &m, bool foliage) {
					overrides++;
					EXPECT_FALSE(foliage);
				},
				8, c.frame, c.total_frames);
		EXPECT_EQ(f.drawnBlocks(), c.blocks);
		// One material for all: set once per call that draws anything.
		const u32 swaps = c.blocks.empty() ? 0 : 1;
		EXPECT_EQ(overrides, swaps);
		// The pass's metrics, also of a slice with nothing in it.
		EXPECT_TRUE(profile.reported("renderMap(SHADOW SOLID): draw meshes [ms]"));
		EXPECT_EQ(profile.value("renderMap(SHADOW SOLID): drawcalls [#]"), c.blocks.size());
		EXPECT_EQ(profile.value("renderMap(SHADOW SOLID): vertices drawn [#]"),
				24.0f * c.blocks.size());
		EXPECT_EQ(profile.value("renderMap(SHADOW SOLID): material swaps [#]"), swaps);
	}
}

TEST(ClientMapShadowPass, SmallBuffersShareTheNormalPassMergeCache)
{
	ShadowPassFixture f;
	g_settings->set("mesh_buffer_min_vertices", "300");
	f.map->renderMapShadows(&f.driver, [](video::SMaterial &, bool) {}, 8, 0, 1);
	// Ten small buffers of one material: one merged set, one draw.
	EXPECT_EQ(f.driver.drawn.size(), 1u);
	EXPECT_EQ(f.map->getMergedBuffers().size(), 1u);
}

TEST(ClientMapShadowPass, TransparentPassDrawsOnlyInTheCyclesLastFrame)
{
	ShadowPassFixture f(true);
	// The normal transparent pass leaves the sorted ranges the shadow
	// pass draws.
	f.cameraAtNode({16, 8, -20});
	f.map->updateDrawList();
	f.map->renderMap(&f.driver, 16);

	for (s32 frame : {0, 1, 2}) {
		ShadowTestProfiler profile;
		f.driver.reset();
		f.map->renderMapShadows(&f.driver, [](video::SMaterial &, bool) {}, 16, frame, 4);
		EXPECT_EQ(f.driver.partial_draws, 0u);
		EXPECT_FALSE(profile.reported("renderMap(SHADOW TRANS): "));
	}
	ShadowTestProfiler profile;
	f.driver.reset();
	f.map->renderMapShadows(&f.driver, [](video::SMaterial &, bool) {}, 16, 3, 4);
	EXPECT_GE(f.driver.partial_draws, 10u);
	EXPECT_EQ(profile.value("renderMap(SHADOW TRANS): drawcalls [#]"),
			(float)f.driver.partial_draws);
	EXPECT_TRUE(f.map->getMergedBuffers().empty());
}

// Shader ids map to engine materials by a table.
class ShadowTestShaders : public IShaderSource
{
public:
	ShaderInfo getShaderInfo(u32 id) override
	{
		ShaderInfo info;
		info.material = id == 5 ? material_of_5 : video::EMT_SOLID;
		return info;
	}
	s32 material_of_5 = 0;
};

class ShadowTestHost : public vxtest::ClientMapTestHost
{
public:
	IShaderSource *shaderSource() override { return &shaders; }
	ShadowTestShaders shaders;
};

TEST(ClientMapShadowPass, FoliageFlagFollowsTheSettingAndTheLeavesShaders)
{
	ShadowPassFixture f;
	ShadowTestHost host;
	// The map under test again, over a host with shaders.
	f.map = std::make_unique<ClientMap>(&f.game, &host, nullptr, f.control, 1);
	for (s16 x = 0; x < 3; x++)
		f.meshed({x, 0, 0});
	f.map->updateDrawListShadow(v3f(0, 0, 0), v3f(1, 0, 0), 1000.0f, 0.0f);
	const s32 leaves_material = static_cast<MapBlockMesh *>(f.block({0, 0, 0})->m_mesh.get())
					    ->getMesh(0)
					    ->getMeshBuffer(0)
					    ->getMaterial()
					    .MaterialType;
	host.shaders.material_of_5 = leaves_material;
	f.nodes.ndef.getLeavesMaterials() = {9, 5};

	for (const char *on : {"false", "true"}) {
		SCOPED_TRACE(on);
		g_settings->set("enable_translucent_foliage", on);
		u32 calls = 0, foliage_calls = 0;
		f.map->renderMapShadows(&f.driver,
				[&](video::SMaterial &m, bool foliage) {
					calls++;
					foliage_calls += foliage;
					// What the callback changes is what the driver gets;
					// the buffer keeps its own material.
					m.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
				},
				8, 0, 1);
		EXPECT_EQ(calls, 1u);
		EXPECT_EQ(foliage_calls, std::string(on) == "true" ? 1u : 0u);
	}
	EXPECT_EQ(static_cast<MapBlockMesh *>(f.block({0, 0, 0})->m_mesh.get())
					  ->getMesh(0)
					  ->getMeshBuffer(0)
					  ->getMaterial()
					  .MaterialType,
			leaves_material);
}

} // namespace
