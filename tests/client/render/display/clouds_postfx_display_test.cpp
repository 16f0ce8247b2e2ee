// What the map's post effects and the clouds put on a real screen: the
// OpenGL 3 driver on Mesa's llvmpipe in a virtual X display, read back from
// the frame. Post effects by sampled pixels, clouds against committed
// references.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <string>
#include <unistd.h>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/mesh/client_map.h"
#include "client/render/clouds.h"
#include "client/render/map_render_steps.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_setters.h"
#include "client/render/shader_source.h"
#include "engine/device/EngineDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IImage.h"
#include "engine/video/ITexture.h"
#include "base/system/profiler.h"
#include "client/mesh/block_mesh.h"
#include "engine/video/IVideoDriver.h"
#include "tests/client/mesh/cube_test_nodes.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"
#include "world/objects/remoteplayer.h"

namespace
{

// The OpenGL 3 driver reads its built-in shaders from the share folder: the
// checkout's, for the tests.
struct MapDisplayShareFolder
{
	MapDisplayShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~MapDisplayShareFolder() { porting::path_share = old; }
	std::string old;
};

// A window of the given size on the OpenGL 3 driver, with the program's
// default settings and the checkout's shaders.
struct MapDisplayWindow
{
	MapDisplayShareFolder share;
	vxtest::GlobalSettings settings;
	std::unique_ptr<RenderingEngine> engine;
	video::IVideoDriver *driver = nullptr;
	scene::ISceneManager *smgr = nullptr;
	video::IImage *image = nullptr;

	MapDisplayWindow(int width, int height)
	{
		g_settings->set("video_driver", "opengl3");
		g_settings->set("screen_w", std::to_string(width));
		g_settings->set("screen_h", std::to_string(height));
		g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
		engine = std::make_unique<RenderingEngine>(nullptr);
		driver = RenderingEngine::get_video_driver();
		smgr = RenderingEngine::get_raw_device()->getSceneManager();
	}
	~MapDisplayWindow()
	{
		if (image)
			image->drop();
	}
	bool isOpenGL3() const { return driver->getDriverType() == video::EDT_OPENGL3; }
	void begin(video::SColor background)
	{
		driver->beginScene(video::ECBF_ALL, background, 1.0f, 0, video::SExposedVideoData());
	}
	// Reads the frame back and ends it.
	video::IImage *finish()
	{
		if (image)
			image->drop();
		image = driver->createScreenShot();
		driver->endScene();
		return image;
	}
};

std::string map_display_pixel_text(video::SColor c)
{
	return "(" + std::to_string(c.getRed()) + "," + std::to_string(c.getGreen()) + "," +
			std::to_string(c.getBlue()) + ")";
}

bool map_display_pixel_near(video::SColor a, video::SColor b, int tolerance)
{
	return std::abs((int)a.getRed() - (int)b.getRed()) <= tolerance &&
			std::abs((int)a.getGreen() - (int)b.getGreen()) <= tolerance &&
			std::abs((int)a.getBlue() - (int)b.getBlue()) <= tolerance;
}

class PostFxGameDef : public vxtest::TestGameDef
{
public:
	explicit PostFxGameDef(const NodeDefManager *ndef) : TestGameDef(CLIENT), m_nodes(ndef) {}
	const NodeDefManager *getNodeDefManager() override { return m_nodes; }

private:
	const NodeDefManager *m_nodes;
};

class PostFxHost : public ClientMapHost
{
public:
	const MeshGrid &meshGrid() const override { return grid; }
	f32 animationTime() const override { return 0.0f; }
	int crackLevel() const override { return -1; }
	u32 dayNightRatio() override { return 1000; }
	MeshGrid grid{1};
};

struct PostFxCase
{
	const char *name;
	// The node around the camera: rock (normal, no colour of its own) or
	// murk (a liquid with a shaded colour).
	bool in_rock;
	CameraMode mode;
	bool noclip;
	// The screen, cleared to black and to blue before.
	video::SColor over_black, over_blue;
};

// The map is a scene node under the manager's root: it leaves the scene
// before it goes.
struct PostFxMapRemover
{
	void operator()(ClientMap *map) const
	{
		map->remove();
		map->drop();
	}
};

TEST(MapPostFxDisplay, ScreenTakesTheColourOfTheNodeAroundTheCamera)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	MapDisplayWindow window(64, 64);
	if (!window.isOpenGL3())
		GTEST_SKIP() << "the OpenGL 3 driver did not start";

	vxtest::CubeTestNodes nodes;
	ContentFeatures murk;
	murk.name = "test:murk";
	murk.drawtype = NDT_LIQUID;
	murk.post_effect_color = video::SColor(64, 255, 200, 100);
	murk.post_effect_color_shaded = true;
	const content_t murk_id = nodes.ndef.set(murk.name, std::move(murk));
	PostFxGameDef game(&nodes.ndef);
	PostFxHost host;
	MapDrawControl control;
	std::unique_ptr<ClientMap, PostFxMapRemover> map(
			new ClientMap(&game, &host, window.smgr, control, -1));
	MapBlock *block = map->emergeSector(v2s16(0, 0))->createBlankBlock(0);
	block->setNode(v3s16(2, 2, 2), MapNode(nodes.stone));
	block->setNode(v3s16(5, 5, 5), MapNode(murk_id));

	const video::SColor black(255, 0, 0, 0), blue(255, 0, 0, 255);
	// The murk's colour shaded by a grey camera light is (128, 100, 50) at
	// a quarter; unshaded it would be (64, 50, 25) over black.
	const PostFxCase cases[] = {
		{"rock, first person", true, CAMERA_MODE_FIRST, false, black, black},
		// Rock has no colour of its own (alpha 0): nothing is drawn.
		{"rock, noclip", true, CAMERA_MODE_FIRST, true, black, blue},
		{"rock, third person", true, CAMERA_MODE_THIRD, false, black, blue},
		{"murk, first person", false, CAMERA_MODE_FIRST, false, video::SColor(255, 32, 25, 13),
				video::SColor(255, 32, 25, 204)},
	};
	for (const PostFxCase &c : cases) {
		for (video::SColor background : {black, blue}) {
			SCOPED_TRACE(std::string(c.name) + (background == black ? " over black" : " over blue"));
			control.noclip_allowed = c.noclip;
			const v3s16 node = c.in_rock ? v3s16(2, 2, 2) : v3s16(5, 5, 5);
			map->updateCamera(v3f(node.X, node.Y, node.Z) * 10.0f, v3f(0, 0, 1), 1.0f,
					v3s16(0, 0, 0), video::SColor(77, 128, 128, 128));
			window.begin(background);
			map->renderPostFx(c.mode);
			video::IImage *shot = window.finish();
			ASSERT_NE(shot, nullptr);
			const video::SColor expected = background == black ? c.over_black : c.over_blue;
			for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}, {31, 32}}) {
				const video::SColor got = shot->getPixel(x, y);
				EXPECT_TRUE(map_display_pixel_near(got, expected, 2))
						<< x << "," << y << " is " << map_display_pixel_text(got) << ", not "
						<< map_display_pixel_text(expected);
			}
		}
	}
}

// A shadow-map pass and the post-effect step into a depth and colour
// target of the driver, looking straight down at one lone node from the
// light; the target is then shown on the screen and read back.
TEST(MapShadowDisplay, ShadowPassAndPostEffectDrawIntoTheDriversTargets)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	MapDisplayWindow window(64, 64);
	if (!window.isOpenGL3())
		GTEST_SKIP() << "the OpenGL 3 driver did not start";
	video::IVideoDriver *driver = window.driver;

	vxtest::CubeTestNodes nodes;
	ContentFeatures murk;
	murk.name = "test:murk";
	murk.drawtype = NDT_LIQUID;
	murk.post_effect_color = video::SColor(64, 255, 200, 100);
	const content_t murk_id = nodes.ndef.set(murk.name, std::move(murk));
	PostFxGameDef game(&nodes.ndef);
	PostFxHost host;
	MapDrawControl control;
	std::unique_ptr<ClientMap, PostFxMapRemover> map(
			new ClientMap(&game, &host, window.smgr, control, -1));
	MapBlock *block = map->emergeSector(v2s16(0, 0))->createBlankBlock(0);
	auto data = vxtest::lit_air_cell(nodes.ndef, 15, {{v3s16(8, 8, 8), MapNode(nodes.stone)}});
	block->m_mesh = std::make_unique<MapBlockMesh>(nullptr, nullptr, data.get());
	// The camera sits in murk beside the node.
	block->setNode(v3s16(1, 1, 1), MapNode(murk_id));
	map->updateCamera(v3f(10, 10, 10), v3f(0, 0, 1), 1.0f, v3s16(0, 0, 0),
			video::SColor(0xFFFFFFFF));
	map->updateDrawListShadow(v3f(80, 1000, 80), v3f(0, -1, 0), 100.0f, 0.0f);
	ASSERT_EQ(map->getShadowBlockList().size(), 1u);

	video::ITexture *colour = driver->addRenderTargetTexture(core::dimension2d<u32>(64, 64),
			"map_shadow_colour", video::ECF_A8R8G8B8);
	video::ITexture *depth = driver->addRenderTargetTexture(core::dimension2d<u32>(64, 64),
			"map_shadow_depth", video::ECF_D32);
	ASSERT_NE(colour, nullptr);
	ASSERT_NE(depth, nullptr);
	video::IRenderTarget *target = driver->addRenderTarget();
	target->setTextures(&colour, 1, depth);

	window.begin(video::SColor(255, 0, 0, 0));
	ASSERT_TRUE(driver->setRenderTargetEx(target, video::ECBF_ALL, video::SColor(255, 0, 0, 0)));
	// The light looks straight down at the node: 40 units across the
	// target, depth 0 to 2000.
	core::matrix4 view, projection;
	view.buildCameraLookAtMatrixLH(v3f(80, 1000, 80), v3f(80, 80, 80), v3f(0, 0, 1));
	projection[0] = 2.0f / 40.0f;
	projection[5] = 2.0f / 40.0f;
	projection[10] = 1.0f / 2000.0f;
	projection[14] = 0.0f;
	driver->setTransform(video::ETS_VIEW, view);
	driver->setTransform(video::ETS_PROJECTION, projection);

	g_profiler->clear();
	u32 overrides = 0;
	const ClientMap::ShadowMaterialOverride to_plain = [&](video::SMaterial &m, bool) {
		overrides++;
		m.MaterialType = video::EMT_SOLID;
		m.BackfaceCulling = false;
	};
	draw_map_into_shadow_map(*map, driver, to_plain, 8, true, 3, 4);
	draw_map_into_shadow_map(*map, driver, to_plain, 16, false, 3, 4);
	MapPostFxStep step(map.get(), [] { return CAMERA_MODE_FIRST; });
	step.setRenderTarget(target);
	step.run(driver);
	EXPECT_GE(overrides, 1u);
	EXPECT_GE(g_profiler->getValue("renderMap(SHADOW SOLID): drawcalls [#]"), 1.0f);
	EXPECT_EQ(g_profiler->getValue("renderMap(SHADOW SOLID): vertices drawn [#]"), 24.0f);

	driver->setRenderTarget(nullptr, 0);
	driver->draw2DImage(colour, core::vector2d<s32>(0, 0));
	video::IImage *shot = window.finish();
	ASSERT_NE(shot, nullptr);
	// Around the node: the murk's colour at a quarter over black.
	const video::SColor murk_over_black(255, 64, 50, 25);
	for (auto [x, y] : {std::pair{1, 1}, {62, 1}, {1, 62}, {62, 62}})
		EXPECT_TRUE(map_display_pixel_near(shot->getPixel(x, y), murk_over_black, 2))
				<< map_display_pixel_text(shot->getPixel(x, y));
	// The node's top face covers the middle (a quarter of the target).
	const video::SColor middle = shot->getPixel(32, 32);
	EXPECT_FALSE(map_display_pixel_near(middle, murk_over_black, 8)) << map_display_pixel_text(middle);
	driver->removeRenderTarget(target);
}

// A frame of clouds seen from a camera at eye, looking at target.
void shoot_clouds(MapDisplayWindow &window, Clouds *clouds, v3f eye, v3f target,
		const std::string &reference_name)
{
	scene::ICameraSceneNode *camera = window.smgr->addCameraSceneNode(nullptr, eye, target);
	camera->setFarValue(20000.0f);
	camera->setNearValue(1.0f);
	window.smgr->setActiveCamera(camera);
	clouds->update(eye, LightColorF{1, 1, 1, 1});
	window.begin(video::SColor(255, 100, 150, 230));
	window.smgr->drawAll();
	video::IImage *shot = window.finish();
	camera->remove();
	ASSERT_NE(shot, nullptr);

	const std::string actual = ::testing::TempDir() + "/" + reference_name + "_" +
			std::to_string(getpid()) + ".png";
	ASSERT_TRUE(window.driver->writeImageToFile(shot, actual.c_str()));
	const std::string reference =
			std::string(VX_SOURCE_DIR) + "/tests/data/clouds/" + reference_name + ".png";
	if (std::getenv("VX_WRITE_REFERENCE_IMAGES"))
		std::system(("cp '" + actual + "' '" + reference + "'").c_str());
	vxtest::ProcessResult compared = vxtest::run_process(
			"compare", {"-metric", "AE", "-fuzz", "3%", actual, reference, "null:"});
	std::remove(actual.c_str());
	// compare prints the count of differing pixels on standard error.
	EXPECT_EQ(compared.err.substr(0, compared.err.find_first_of(" \n")), "0")
			<< reference_name << ": " << compared.out << compared.err;
}

TEST(CloudsDisplay, SolidCloudsFromBelowAndAboveMatchTheirReferences)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	MapDisplayWindow window(128, 96);
	if (!window.isOpenGL3())
		GTEST_SKIP() << "the OpenGL 3 driver did not start";
	g_settings->set("enable_3d_clouds", "true");
	g_settings->set("cloud_radius", "12");
	std::unique_ptr<IWritableShaderSource> shaders(createShaderSource());
	shaders->addShaderUniformSetterFactory(std::make_unique<FogShaderUniformSetterFactory>());

	Clouds *clouds = new Clouds(window.smgr, shaders.get(), -1, 31337);
	shoot_clouds(window, clouds, v3f(0, 600, 0), v3f(2000, 1400, 3000), "clouds_below");
	shoot_clouds(window, clouds, v3f(0, 2600, 0), v3f(2000, 1300, 3000), "clouds_above");
	clouds->remove();
	clouds->drop();
}

} // namespace
