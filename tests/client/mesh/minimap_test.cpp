// The minimap's modes, shape and centre, the column summaries of blocks,
// and the update thread's cache and scan, run pass by pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "client/mesh/minimap.h"
#include "client/mesh/minimap_images.h"
#include "engine/video/ITexture.h"
#include "engine/video/image.h"
#include "engine/video/null_driver.h"
#include "engine/scene/ISceneNode.h"
#include "tests/client/mesh/texture_source_stub.h"
#include "tests/support/test_gamedef.h"
#include "world/nodes/voxel.h"

namespace
{

// The global settings layer with the minimap's three settings.
class MinimapSettings
{
public:
	explicit MinimapSettings(bool round = true, bool double_height = true)
	{
		Settings::createLayer(SL_GLOBAL);
		g_settings->setBool("minimap_shape_round", round);
		g_settings->setBool("minimap_double_scan_height", double_height);
	}
	~MinimapSettings() { delete Settings::getLayer(SL_GLOBAL); }
};

// A block summary whose every column holds top at the given height (or
// only air when top is air).
std::unique_ptr<MinimapMapblock> minimap_test_block(content_t top, u16 height, u16 air)
{
	auto b = std::make_unique<MinimapMapblock>();
	for (MinimapColumn &c : b->columns) {
		c.top_node = MapNode(top);
		c.height = height;
		c.air_count = air;
	}
	return b;
}

} // namespace

TEST(Minimap, DefaultModesStartHidden)
{
	MinimapSettings settings(true, true);
	Minimap minimap(false);
	struct DefaultMode
	{
		MinimapType type;
		u16 size, scan_height;
		const char *label;
	};
	const DefaultMode expected[] = {
		{MINIMAP_TYPE_OFF, 0, 0, "Minimap hidden"},
		{MINIMAP_TYPE_SURFACE, 256, 256, "Minimap in surface mode, Zoom x1"},
		{MINIMAP_TYPE_SURFACE, 128, 256, "Minimap in surface mode, Zoom x2"},
		{MINIMAP_TYPE_SURFACE, 64, 256, "Minimap in surface mode, Zoom x4"},
		{MINIMAP_TYPE_RADAR, 512, 32, "Minimap in radar mode, Zoom x1"},
		{MINIMAP_TYPE_RADAR, 256, 32, "Minimap in radar mode, Zoom x2"},
		{MINIMAP_TYPE_RADAR, 128, 32, "Minimap in radar mode, Zoom x4"},
	};
	ASSERT_EQ(minimap.getModes().size(), std::size(expected));
	for (size_t i = 0; i < std::size(expected); i++) {
		SCOPED_TRACE(i);
		const MinimapModeDef &m = minimap.getModes()[i];
		EXPECT_EQ(m.type, expected[i].type);
		EXPECT_EQ(m.map_size, expected[i].size);
		EXPECT_EQ(m.scan_height, expected[i].scan_height);
		EXPECT_EQ(m.label, expected[i].label);
	}
	EXPECT_EQ(minimap.getModeIndex(), 0u);
	EXPECT_EQ(minimap.getModeDef().type, MINIMAP_TYPE_OFF);
	EXPECT_EQ(minimap.getMinimapShape(), MINIMAP_SHAPE_ROUND);

	g_settings->setBool("minimap_shape_round", false);
	g_settings->setBool("minimap_double_scan_height", false);
	Minimap flat(false);
	EXPECT_EQ(flat.getModes()[1].scan_height, 128);
	EXPECT_EQ(flat.getMinimapShape(), MINIMAP_SHAPE_SQUARE);
}

TEST(Minimap, AddedModesGetLabelsOrAreRefused)
{
	MinimapSettings settings;
	struct AddedMode
	{
		MinimapType type;
		u16 size;
		const char *label, *texture;
		u16 scale;
		bool added;
		const char *label_after;
		u16 size_after, scale_after;
	};
	const AddedMode cases[] = {
		{MINIMAP_TYPE_SURFACE, 384, "", "", 1, true, "Minimap in surface mode, Zoom x0.7",
				384, 1},
		{MINIMAP_TYPE_SURFACE, 64, "", "", 1, true, "Minimap in surface mode, Zoom x4", 64, 1},
		{MINIMAP_TYPE_RADAR, 128, "", "", 1, true, "Minimap in radar mode, Zoom x4", 128, 1},
		{MINIMAP_TYPE_RADAR, 1024, "", "", 1, true, "Minimap in radar mode, Zoom x1", 512, 1},
		{MINIMAP_TYPE_SURFACE, 512, "", "", 1, true, "Minimap in surface mode, Zoom x0.5", 512,
				1},
		{MINIMAP_TYPE_TEXTURE, 64, "", "map.png", 0, true, "Minimap in texture mode", 64, 1},
		{MINIMAP_TYPE_TEXTURE, 64, "Mine", "map.png", 3, true, "Mine", 64, 3},
		{MINIMAP_TYPE_TEXTURE, 64, "", "", 1, false, "", 0, 0},
		{MINIMAP_TYPE_SURFACE, 0, "", "", 1, false, "", 0, 0},
		{(MinimapType)4, 64, "Odd", "", 1, false, "", 0, 0},
		{(MinimapType)65535, 64, "", "", 1, false, "", 0, 0},
	};
	for (const AddedMode &c : cases) {
		SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.size));
		Minimap minimap(false);
		minimap.clearModes();
		EXPECT_EQ(minimap.addMode(c.type, c.size, c.label, c.texture, c.scale), c.added);
		ASSERT_EQ(minimap.getModes().size(), c.added ? 1u : 0u);
		if (!c.added)
			continue;
		const MinimapModeDef &m = minimap.getModes()[0];
		EXPECT_EQ(m.label, c.label_after);
		EXPECT_EQ(m.map_size, c.size_after);
		EXPECT_EQ(m.scale, c.scale_after);
	}
}

TEST(Minimap, ModeSelectionShapeAndCentre)
{
	MinimapSettings settings(false);
	Minimap minimap(false);
	minimap.setModeIndex(4);
	EXPECT_EQ(minimap.getModeDef().type, MINIMAP_TYPE_RADAR);
	EXPECT_EQ(minimap.getModeDef().map_size, 512);
	minimap.setModeIndex(6);
	minimap.nextMode();
	EXPECT_EQ(minimap.getModeIndex(), 0u) << "after the last comes the first";
	minimap.setModeIndex(99);
	EXPECT_EQ(minimap.getModeIndex(), 0u);
	EXPECT_EQ(minimap.getModeDef().type, MINIMAP_TYPE_OFF);
	EXPECT_EQ(minimap.getModeDef().label, "Minimap hidden");

	// An empty list: nothing to step to, the hidden mode stays.
	minimap.clearModes();
	minimap.nextMode();
	EXPECT_EQ(minimap.getModeIndex(), 0u);
	EXPECT_EQ(minimap.getModeDef().type, MINIMAP_TYPE_OFF);

	minimap.setMinimapShape(MINIMAP_SHAPE_ROUND);
	EXPECT_EQ(g_settings->get("minimap_shape_round"), "true");
	EXPECT_EQ(minimap.getMinimapShape(), MINIMAP_SHAPE_ROUND);
	minimap.toggleMinimapShape();
	EXPECT_EQ(g_settings->get("minimap_shape_round"), "false");
	minimap.setMinimapShape((MinimapShape)7);
	EXPECT_EQ(minimap.getMinimapShape(), MINIMAP_SHAPE_SQUARE) << "an unknown shape keeps it";

	// A -> B -> A ends at A.
	const v3s16 a(1, 2, 3), b(100, -5, 32767);
	minimap.setPos(a);
	minimap.setPos(b);
	minimap.setPos(a);
	EXPECT_EQ(minimap.getPos(), a);
	minimap.setAngle(90.0f);
	EXPECT_EQ(minimap.getAngle(), 90.0f);
}

TEST(Minimap, ColumnSummaries)
{
	vxtest::TestGameDef game;
	const content_t stone = game.node("test:stone");
	const NodeDefManager *ndef = game.getNodeDefManager();
	struct ColumnCase
	{
		const char *what;
		std::vector<s16> stone_at; // the rest of the column is air
		content_t top;
		u16 height, air;
	};
	const ColumnCase cases[] = {
		{"all air", {}, CONTENT_AIR, 0, 16},
		{"stone from 0 to 3", {0, 1, 2, 3}, stone, 3, 12},
		{"air under a stone at 2", {2}, stone, 2, 15},
		{"stone at the top", {15}, stone, 15, 15},
	};
	for (const ColumnCase &c : cases) {
		SCOPED_TRACE(c.what);
		// A block at (1, -1, 0) in a manipulator that also holds air
		// around it; column (3, 7) gets the case, the others stay air.
		const v3s16 origin(16, -16, 0);
		VoxelManipulator vm;
		vm.addArea(VoxelArea(origin - v3s16(1, 1, 1), origin + v3s16(16, 16, 16)));
		const VoxelArea &area = vm.m_area;
		for (s32 i = 0; i < area.getVolume(); i++) {
			vm.m_nodes[i] = MapNode(CONTENT_AIR);
			vm.m_voxel_flags[i] = 0;
		}
		for (s16 y : c.stone_at)
			vm.m_nodes[area.index(origin + v3s16(3, y, 7))] = MapNode(stone);
		MinimapMapblock summary;
		summary.getMinimapNodes(&vm, ndef, origin);
		const MinimapColumn &col = summary.columns[7 * 16 + 3];
		EXPECT_EQ(col.top_node.getContent(), c.top);
		EXPECT_EQ(col.height, c.height);
		EXPECT_EQ(col.air_count, c.air);
		const MinimapColumn &other = summary.columns[7 * 16 + 4];
		EXPECT_EQ(other.top_node.getContent(), CONTENT_AIR);
		EXPECT_EQ(other.air_count, 16);
	}
}

TEST(Minimap, ScanBoxAndHeights)
{
	MinimapSettings settings(true, false);
	const content_t stone = 5, sand = 6;
	struct ScanCase
	{
		const char *what;
		v3s16 centre;
		v3s16 block;
		u16 top_height;
		// The scan column checked, relative to the box's corner.
		s32 sx, sz;
		bool seen;
		u16 height;
	};
	// Surface zoom x4: 64 nodes wide, 128 high; box x and z -32..31 and
	// y -64..63 around the origin.
	const ScanCase cases[] = {
		{"inside, above ymin", {0, 0, 0}, {0, 0, 0}, 5, 32, 32, true, 69},
		{"lowest block of the box", {0, 0, 0}, {0, -4, 0}, 5, 32, 32, true, 5},
		{"a block starting below ymin", {0, -10, 0}, {0, -5, 0}, 5, 32, 32, true, 5},
		{"its upper neighbour", {0, -10, 0}, {0, 0, 0}, 5, 32, 32, true, 79},
		{"below the box", {0, 0, 0}, {0, -5, 0}, 5, 32, 32, false, 0},
		{"above the box", {0, 0, 0}, {0, 4, 0}, 5, 32, 32, false, 0},
		{"west edge", {0, 0, 0}, {-2, 0, 0}, 1, 0, 32, true, 65},
		{"east edge", {0, 0, 0}, {1, 0, 1}, 1, 63, 63, true, 65},
		{"past the east edge", {0, 0, 0}, {2, 0, 0}, 1, 63, 32, false, 0},
		{"near the coordinate limit", {32760, 0, -32760}, {2047, 0, -2048}, 1, 39, 24, true,
				65},
	};
	for (const ScanCase &c : cases) {
		SCOPED_TRACE(c.what);
		Minimap minimap(false);
		minimap.setModeIndex(3);
		ASSERT_EQ(minimap.getModeDef().map_size, 64);
		ASSERT_EQ(minimap.getModeDef().scan_height, 128);
		minimap.setPos(c.centre);
		minimap.addBlock(c.block, minimap_test_block(stone, c.top_height, 3));
		// Air only above: it must not hide the stone.
		minimap.addBlock(c.block + v3s16(0, 1, 0), minimap_test_block(CONTENT_AIR, 0, 16));
		// Sand far away is never scanned.
		minimap.addBlock(c.block + v3s16(10, 0, 0), minimap_test_block(sand, 9, 0));
		minimap.updateThread().doUpdate();

		std::vector<MinimapColumn> scan;
		MinimapModeDef mode;
		v3s16 pos;
		ASSERT_TRUE(minimap.takeScan(scan, mode, pos));
		ASSERT_EQ(scan.size(), 64u * 64u);
		EXPECT_EQ(pos, c.centre);
		const MinimapColumn &col = scan[c.sz * 64 + c.sx];
		EXPECT_EQ(col.top_node.getContent(), c.seen ? stone : CONTENT_AIR);
		EXPECT_EQ(col.height, c.height);
		for (const MinimapColumn &o : scan)
			EXPECT_NE(o.top_node.getContent(), sand);
		EXPECT_FALSE(minimap.takeScan(scan, mode, pos)) << "one scan, taken once";
	}
}

TEST(Minimap, RadarAddsAirAndHiddenModesDoNotScan)
{
	MinimapSettings settings;
	Minimap minimap(false);
	minimap.setModeIndex(6); // radar 128 wide, 32 high: y -16..15
	minimap.addBlock({0, -1, 0}, minimap_test_block(5, 3, 12));
	minimap.addBlock({0, 0, 0}, minimap_test_block(CONTENT_AIR, 0, 16));
	minimap.addBlock({0, 1, 0}, minimap_test_block(CONTENT_AIR, 0, 16));
	minimap.updateThread().doUpdate();
	std::vector<MinimapColumn> scan;
	MinimapModeDef mode;
	v3s16 pos;
	ASSERT_TRUE(minimap.takeScan(scan, mode, pos));
	EXPECT_EQ(scan[64 * 128 + 64].air_count, 28);
	EXPECT_EQ(scan[0].air_count, 0);

	minimap.setModeIndex(0);
	minimap.updateThread().doUpdate();
	EXPECT_FALSE(minimap.takeScan(scan, mode, pos));
}

TEST(Minimap, CacheFollowsUnloadsAndStaysNearThePlayer)
{
	MinimapSettings settings;
	Minimap minimap(false);
	MinimapUpdateThread &thread = minimap.updateThread();
	// A block queued twice is queued once, with the newer data.
	EXPECT_TRUE(thread.pushBlockUpdate({0, 0, 0}, minimap_test_block(5, 1, 0)));
	EXPECT_FALSE(thread.pushBlockUpdate({0, 0, 0}, minimap_test_block(6, 1, 0)));
	thread.doUpdate();
	EXPECT_EQ(thread.cachedBlocks(), 1u);
	minimap.addBlock({0, 0, 0}, nullptr);
	thread.doUpdate();
	EXPECT_EQ(thread.cachedBlocks(), 0u) << "an unloaded block's summary is dropped";

	// Walking 2,000 blocks east: blocks load in a 9 x 3 x 9 patch around
	// the player and only some of those left behind are unloaded.
	const size_t bound = (2 * MinimapUpdateThread::CACHE_REACH_XZ + 1) *
			(2 * MinimapUpdateThread::CACHE_REACH_XZ + 1) *
			(2 * MinimapUpdateThread::CACHE_REACH_Y + 1);
	size_t most = 0;
	for (s16 step = 0; step < 2000; step++) {
		const s16 bx = (s16)(step - 1000);
		minimap.setPos(v3s16((s16)(bx * 16 + 8), 8, 8));
		for (s16 z = -4; z <= 4; z++)
			for (s16 y = -1; y <= 1; y++)
				minimap.addBlock(v3s16((s16)(bx + 4), y, z), minimap_test_block(5, 1, 0));
		if (step % 3 == 0)
			minimap.addBlock(v3s16((s16)(bx - 20), 0, 0), nullptr);
		thread.doUpdate();
		most = std::max(most, thread.cachedBlocks());
	}
	EXPECT_LE(most, bound);
	EXPECT_LE(thread.cachedBlocks(), (size_t)(2 * MinimapUpdateThread::CACHE_REACH_XZ + 1) * 27);
}

namespace
{

// Gives one texture under the name "map.png" and nothing else.
class MinimapTestTextures : public vxtest::TextureSourceStub
{
public:
	explicit MinimapTestTextures(video::ITexture *map) : m_map(map) {}
	using vxtest::TextureSourceStub::getTexture;
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		return name == "map.png" ? m_map : nullptr;
	}

private:
	video::ITexture *m_map;
};

} // namespace

TEST(Minimap, TexturesFromEachScan)
{
	MinimapSettings settings;
	video::IVideoDriver *driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
	auto *mask = new video::CImage(video::ECF_A8R8G8B8,
			core::dimension2d<u32>(MINIMAP_OUTPUT_SIZE, MINIMAP_OUTPUT_SIZE));
	mask->fill(video::SColor(255, 255, 255, 255));
	{
		Minimap minimap(false);
		// Hidden: nothing is made.
		minimap.updateThread().doUpdate();
		EXPECT_FALSE(minimap.updateTextures(driver, nullptr, mask));
		EXPECT_EQ(driver->getTextureCount(), 0u);

		minimap.setModeIndex(6);
		minimap.addBlock({0, 0, 0}, minimap_test_block(CONTENT_AIR, 0, 16));
		EXPECT_FALSE(minimap.updateTextures(driver, nullptr, mask)) << "no scan yet";
		minimap.updateThread().doUpdate();
		ASSERT_TRUE(minimap.updateTextures(driver, nullptr, mask));
		ASSERT_NE(minimap.getMapTexture(), nullptr);
		EXPECT_EQ(driver->findTexture("minimap__"), minimap.getMapTexture());
		EXPECT_EQ(minimap.getMapTexture()->getSize(),
				core::dimension2d<u32>(MINIMAP_OUTPUT_SIZE, MINIMAP_OUTPUT_SIZE));
		EXPECT_EQ(minimap.getHeightmapTexture()->getSize(), core::dimension2d<u32>(128, 128));
		EXPECT_EQ(driver->getTextureCount(), 2u);
		// Taken: the next rebuild waits for the next scan, and replaces
		// both textures.
		EXPECT_FALSE(minimap.updateTextures(driver, nullptr, mask));
		minimap.setModeIndex(4);
		minimap.updateThread().doUpdate();
		ASSERT_TRUE(minimap.updateTextures(driver, nullptr, mask));
		EXPECT_EQ(driver->getTextureCount(), 2u);
		EXPECT_EQ(minimap.getHeightmapTexture()->getSize(), core::dimension2d<u32>(512, 512));

		// A texture mode rebuilds at every call without waiting for a scan
		// (its pixels are checked on a real driver: this one cannot lock).
		auto *image = new video::CImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(2, 2));
		MinimapTestTextures textures(driver->addTexture("map.png", image));
		image->drop();
		minimap.clearModes();
		ASSERT_TRUE(minimap.addMode(MINIMAP_TYPE_TEXTURE, 64, "", "map.png", 1));
		minimap.setModeIndex(0);
		for (int call = 0; call < 2; call++)
			ASSERT_TRUE(minimap.updateTextures(driver, nullptr, mask, &textures));
		EXPECT_EQ(minimap.getHeightmapTexture()->getSize(), core::dimension2d<u32>(64, 64));
		EXPECT_EQ(driver->getTextureCount(), 3u);
		// A texture the source cannot give: a black map, still drawn.
		minimap.clearModes();
		ASSERT_TRUE(minimap.addMode(MINIMAP_TYPE_TEXTURE, 64, "", "missing.png", 1));
		minimap.setModeIndex(0);
		EXPECT_TRUE(minimap.updateTextures(driver, nullptr, mask, &textures));
		driver->removeTexture(driver->findTexture("map.png"));
	}
	EXPECT_EQ(driver->getTextureCount(), 0u) << "the minimap's textures go with it";
	mask->drop();
	driver->drop();
}

namespace
{

// A scene node that only has a position, as an object's node gives one.
class MinimapTestNode : public scene::ISceneNode
{
public:
	explicit MinimapTestNode(v3f pos) : scene::ISceneNode(nullptr, nullptr)
	{
		setPosition(pos);
		updateAbsolutePosition();
	}
	void render() override {}
	const aabb3f &getBoundingBox() const override { return m_box; }

private:
	aabb3f m_box{0, 0, 0, 0, 0, 0};
};

} // namespace

TEST(Minimap, MarkersFollowTheirNodes)
{
	MinimapSettings settings;
	Minimap minimap(false);
	minimap.setModeIndex(3); // surface, 64 wide, 256 high
	minimap.setPos(v3s16(100, 0, 100));
	auto *mask = new video::CImage(video::ECF_A8R8G8B8,
			core::dimension2d<u32>(MINIMAP_OUTPUT_SIZE, MINIMAP_OUTPUT_SIZE));
	mask->fill(video::SColor(255, 255, 255, 255));

	// Positions relative to a camera offset of (100, 0, 100) nodes.
	auto *centre = new MinimapTestNode(v3f(0, 0, 0));
	auto *far_edge = new MinimapTestNode(v3f(320, 0, 0));
	MinimapMarker *a = minimap.addMarker(centre);
	MinimapMarker *b = minimap.addMarker(far_edge);
	minimap.updateActiveMarkers(v3s16(100, 0, 100), mask);
	ASSERT_EQ(minimap.getActiveMarkers().size(), 1u) << "the box edge is outside the mask";
	EXPECT_EQ(minimap.getActiveMarkers()[0], v2f(0, 0));

	far_edge->setPosition(v3f(160, 0, -160));
	far_edge->updateAbsolutePosition();
	minimap.updateActiveMarkers(v3s16(100, 0, 100), mask);
	ASSERT_EQ(minimap.getActiveMarkers().size(), 2u);
	EXPECT_EQ(minimap.getActiveMarkers()[1], v2f(0.25f, 0.25f));

	minimap.removeMarker(&a);
	EXPECT_EQ(a, nullptr);
	MinimapMarker stranger;
	MinimapMarker *not_ours = &stranger;
	minimap.removeMarker(&not_ours);
	EXPECT_EQ(not_ours, nullptr);
	EXPECT_EQ(minimap.markerCount(), 1u);
	minimap.updateActiveMarkers(v3s16(100, 0, 100), mask);
	EXPECT_EQ(minimap.getActiveMarkers().size(), 1u);
	(void)b;
	centre->drop();
	far_edge->drop();
	mask->drop();
}
