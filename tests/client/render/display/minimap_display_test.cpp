// The minimap on a real screen: the OpenGL 3 driver on Mesa's llvmpipe in a
// virtual X display, with the base pack's masks, frame overlays and player
// arrow. A radar map with one patch of open air, square and round, turned.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/settings/settings.h"
#include "client/mesh/minimap.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/ITexture.h"
#include "engine/video/image.h"
#include "engine/video/opengl3_driver.h"
#include "tests/client/mesh/texture_source_stub.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"

namespace
{

// Textures straight from the checkout's base pack, as the game's texture
// source gives them for bare file names.
class BasePackTextures : public vxtest::TextureSourceStub
{
public:
	explicit BasePackTextures(video::IVideoDriver *driver) : m_driver(driver) {}
	using vxtest::TextureSourceStub::getTexture;
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		++requests;
		return m_driver->getTexture((std::string(VX_SOURCE_DIR) + "/textures/base/pack/" + name).c_str());
	}
	int requests = 0;

private:
	video::IVideoDriver *m_driver;
};

std::unique_ptr<MinimapMapblock> radar_block(u16 air)
{
	auto b = std::make_unique<MinimapMapblock>();
	for (MinimapColumn &c : b->columns) {
		c.top_node = MapNode(CONTENT_AIR);
		c.air_count = air;
	}
	return b;
}

// A radar map 128 nodes wide centred on the origin whose only open air is
// the block column at block (1, *, 1): 16 + 12 = 28 air nodes a column,
// full green. On a 256-pixel map that block spans x 160..191, y 64..95.
void feed_radar(Minimap &minimap)
{
	minimap.setModeIndex(6);
	minimap.setPos({0, 0, 0});
	minimap.addBlock({1, -1, 1}, radar_block(12));
	minimap.addBlock({1, 0, 1}, radar_block(16));
	minimap.updateThread().doUpdate();
}

// A scene node that only has a position, as an object's node gives one.
class MarkerNode : public scene::ISceneNode
{
public:
	explicit MarkerNode(v3f pos) : scene::ISceneNode(nullptr, nullptr)
	{
		setPosition(pos);
		updateAbsolutePosition();
	}
	void render() override {}
	const aabb3f &getBoundingBox() const override { return m_box; }

private:
	aabb3f m_box{0, 0, 0, 0, 0, 0};
};

const video::SColor k_marker_red(255, 230, 30, 30);

} // namespace

TEST(MinimapDisplay, RadarSquareAndRoundTurning)
{
	vxtest::GlobalSettings settings;
	g_settings->setBool("minimap_shape_round", false);
	vxtest::GlFrame frame(256, 256);
	ASSERT_NE(frame.driver, nullptr);
	BasePackTextures textures(frame.driver);
	Minimap minimap(false);
	feed_radar(minimap);

	MinimapDrawSources sources;
	sources.driver = frame.driver;
	sources.textures = &textures;
	const core::rect<s32> whole(0, 0, 256, 256);

	// Square: the open block top right, closed ground black under alpha 240
	// elsewhere; the arrow in the middle; the square frame on the edge.
	frame.begin(video::SColor(255, 0, 0, 255));
	minimap.drawMinimap(sources, whole);
	ASSERT_NE(frame.shoot(), nullptr);
	ASSERT_NE(minimap.getMapTexture(), nullptr);
	EXPECT_EQ(frame.probe(176, 80, video::SColor(255, 0, 240, 15), 4), "");
	EXPECT_EQ(frame.probe(80, 80, video::SColor(255, 0, 0, 15), 4), "");
	EXPECT_EQ(frame.compareWithReference("tests/client/render/display/references/minimap_radar_square.png", "2%"),
			"");
	const int requests_after_first = textures.requests;

	// No new scan: the next frame draws the same textures without rebuilding.
	video::ITexture *const drawn = minimap.getMapTexture();
	frame.begin(video::SColor(255, 0, 0, 255));
	minimap.drawMinimap(sources, whole);
	frame.shoot();
	EXPECT_EQ(minimap.getMapTexture(), drawn);
	EXPECT_EQ(textures.requests, requests_after_first) << "overlays and masks are fetched once";
	EXPECT_EQ(frame.probe(176, 80, video::SColor(255, 0, 240, 15), 4), "");

	// Round, the player turned by 270 degrees: the map turns a quarter with
	// the player, so the open block moves to the top left; the corners
	// outside the circle show the clear colour.
	minimap.setMinimapShape(MINIMAP_SHAPE_ROUND);
	minimap.setAngle(270.0f);
	minimap.updateThread().doUpdate();
	frame.begin(video::SColor(255, 0, 0, 255));
	minimap.drawMinimap(sources, whole);
	ASSERT_NE(frame.shoot(), nullptr);
	EXPECT_EQ(frame.probe(80, 80, video::SColor(255, 0, 240, 15), 4), "");
	EXPECT_EQ(frame.probe(176, 80, video::SColor(255, 0, 0, 15), 4), "");
	EXPECT_EQ(frame.probe(3, 3, video::SColor(255, 0, 0, 255), 4), "");
	EXPECT_EQ(frame.compareWithReference("tests/client/render/display/references/minimap_radar_round.png", "2%"),
			"");
}

TEST(MinimapDisplay, HiddenMapDrawsNothingAndLeavesTheViewport)
{
	vxtest::GlobalSettings settings;
	vxtest::GlFrame frame(128, 128);
	ASSERT_NE(frame.driver, nullptr);
	BasePackTextures textures(frame.driver);
	Minimap minimap(false);
	MinimapDrawSources sources;
	sources.driver = frame.driver;
	sources.textures = &textures;

	frame.begin(video::SColor(255, 10, 20, 30));
	const core::rect<s32> viewport = frame.driver->getViewPort();
	minimap.drawMinimap(sources, core::rect<s32>(0, 0, 128, 128));
	ASSERT_NE(frame.shoot(), nullptr);
	EXPECT_EQ(minimap.getMapTexture(), nullptr);
	EXPECT_EQ(frame.probe(64, 64, video::SColor(255, 10, 20, 30)), "");

	// Shown, into a corner rectangle: the viewport is put back afterwards.
	feed_radar(minimap);
	frame.begin(video::SColor(255, 10, 20, 30));
	minimap.drawMinimap(sources, core::rect<s32>(64, 0, 128, 64));
	EXPECT_EQ(frame.driver->getViewPort(), viewport);
	ASSERT_NE(frame.shoot(), nullptr);
	EXPECT_NE(minimap.getMapTexture(), nullptr);
	// Outside the rectangle nothing was drawn.
	EXPECT_EQ(frame.probe(20, 100, video::SColor(255, 10, 20, 30)), "");
}

TEST(MinimapDisplay, ObjectMarkersPlacedClippedAndTurned)
{
	vxtest::GlobalSettings settings;
	g_settings->setBool("minimap_shape_round", false);
	vxtest::GlFrame frame(256, 256);
	ASSERT_NE(frame.driver, nullptr);
	BasePackTextures textures(frame.driver);
	Minimap minimap(false);
	feed_radar(minimap);
	// Object positions in world units (10 a node). One 32 nodes west and 32
	// north of the centre: a quarter of the map up and left, (64, 64). One
	// exactly on the box's east edge: pixel 512 of the mask, not shown. One
	// at NaN: not shown.
	MarkerNode north_west(v3f(-320.0f, 0.0f, 320.0f));
	MarkerNode on_edge(v3f(640.0f, 0.0f, -320.0f));
	MarkerNode broken(v3f(NAN, 0.0f, 0.0f));
	MinimapMarker *markers[] = {minimap.addMarker(&north_west), minimap.addMarker(&on_edge),
			minimap.addMarker(&broken)};
	MinimapDrawSources sources;
	sources.driver = frame.driver;
	sources.textures = &textures;
	const core::rect<s32> whole(0, 0, 256, 256);

	frame.begin(video::SColor(255, 0, 0, 255));
	minimap.drawMinimap(sources, whole);
	ASSERT_NE(frame.shoot(), nullptr);
	ASSERT_EQ(minimap.getActiveMarkers().size(), 1u);
	EXPECT_EQ(frame.probe(64, 64, k_marker_red, 6), "");
	// The marker square is 2 x trunc(0.025 x 256) = 12 pixels: 7 pixels
	// away the closed ground shows again.
	EXPECT_EQ(frame.probe(64 + 7, 64, video::SColor(255, 0, 0, 15), 4), "");
	EXPECT_EQ(frame.probe(64, 64 + 7, video::SColor(255, 0, 0, 15), 4), "");

	// Round, turned by 270 degrees: the marker turns with the map to the
	// bottom left.
	minimap.setMinimapShape(MINIMAP_SHAPE_ROUND);
	minimap.setAngle(270.0f);
	minimap.updateThread().doUpdate();
	frame.begin(video::SColor(255, 0, 0, 255));
	minimap.drawMinimap(sources, whole);
	ASSERT_NE(frame.shoot(), nullptr);
	auto *gl3 = dynamic_cast<video::COpenGL3DriverBase *>(frame.driver);
	ASSERT_NE(gl3, nullptr);
	EXPECT_FALSE(gl3->testGLError(__FILE__, __LINE__)) << frame.log.joined();
	EXPECT_EQ(frame.probe(64, 192, k_marker_red, 6), "");
	EXPECT_EQ(frame.probe(64, 64, video::SColor(255, 0, 240, 15), 4), "") << "the open block, turned";
	EXPECT_EQ(frame.compareWithReference("tests/client/render/display/references/minimap_markers_round.png", "2%"),
			"");
	for (MinimapMarker *&m : markers)
		minimap.removeMarker(&m);
}

TEST(MinimapDisplay, TextureModeScrollsWithThePlayer)
{
	vxtest::GlobalSettings settings;
	g_settings->setBool("minimap_shape_round", false);
	vxtest::GlFrame frame(256, 256);
	ASSERT_NE(frame.driver, nullptr);
	BasePackTextures textures(frame.driver);
	// The mode's image: 32 x 32, yellow with a green top-left quarter,
	// given to the texture source under its name.
	auto *image = new video::CImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(32, 32));
	image->fill(video::SColor(255, 255, 255, 0));
	for (u32 y = 0; y < 16; y++)
		for (u32 x = 0; x < 16; x++)
			image->setPixel(x, y, video::SColor(255, 0, 255, 0));
	video::ITexture *map_image = frame.driver->addTexture(
			(std::string(VX_SOURCE_DIR) + "/textures/base/pack/minimap_test_map.png").c_str(), image);
	image->drop();
	ASSERT_NE(map_image, nullptr);

	Minimap minimap(false);
	minimap.clearModes();
	// 64 nodes across, 2 nodes a texel: the image covers the middle half.
	ASSERT_TRUE(minimap.addMode(MINIMAP_TYPE_TEXTURE, 64, "", "minimap_test_map.png", 2));
	minimap.setModeIndex(0);
	minimap.setPos({0, 0, 0});
	MinimapDrawSources sources;
	sources.driver = frame.driver;
	sources.textures = &textures;
	const core::rect<s32> whole(0, 0, 256, 256);

	// Texels 16..47 of the 64-texel map: pixels 64..191; black around (the
	// player arrow, stretched over the whole map, covers the middle).
	frame.begin(video::SColor(255, 0, 0, 255));
	minimap.drawMinimap(sources, whole);
	ASSERT_NE(frame.shoot(), nullptr);
	EXPECT_EQ(frame.probe(80, 80, video::SColor(255, 0, 255, 0), 4), "");
	EXPECT_EQ(frame.probe(180, 100, video::SColor(255, 255, 255, 0), 4), "");
	EXPECT_EQ(frame.probe(40, 150, video::SColor(255, 0, 0, 0), 4), "");
	EXPECT_EQ(frame.compareWithReference("tests/client/render/display/references/minimap_texture_mode.png", "2%"),
			"");

	// 32 nodes east and 16 north, no new scan: the image moves 16 texels
	// west and 8 down, redrawn at once.
	minimap.setPos({32, 0, 16});
	frame.begin(video::SColor(255, 0, 0, 255));
	minimap.drawMinimap(sources, whole);
	ASSERT_NE(frame.shoot(), nullptr);
	EXPECT_EQ(frame.probe(16, 112, video::SColor(255, 0, 255, 0), 4), "");
	EXPECT_EQ(frame.probe(115, 200, video::SColor(255, 255, 255, 0), 4), "");
	EXPECT_EQ(frame.probe(176, 80, video::SColor(255, 0, 0, 0), 4), "");
	frame.driver->removeTexture(map_image);
}
