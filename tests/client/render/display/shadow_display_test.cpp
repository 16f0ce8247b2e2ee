// Dynamic shadows drawn by the OpenGL 3 driver under Xvfb (Mesa's llvmpipe,
// float render targets): a white cube floating over a white plane, lit from
// straight above, must leave a darker patch on the plane below it, and
// turning the shadows off must take the patch away. The brightness of the
// patch and of open ground is measured by ImageMagick from the screenshot.
// With coloured shadow maps, a slab of red translucent map nodes in the
// cube's place tints the ground below it red.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/client_map.h"
#include "client/mesh/mesh_make_data.h"
#include "client/mesh/mesh_sources.h"
#include "client/mesh/mesh_utilities.h"
#include "client/render/plain_pipeline.h"
#include "client/render/rendering_core.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_setters.h"
#include "client/render/shader_source.h"
#include "client/render/shadow_renderer.h"
#include "engine/device/EngineDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SMesh.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/test_gamedef.h"
#include "tests/client/mesh/client_map_fixture.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"
#include "world/nodes/light.h"
#include "world/nodes/node_visuals.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr u32 k_width = 160;
constexpr u32 k_height = 120;

struct ShadowDisplayShareFolder
{
	ShadowDisplayShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~ShadowDisplayShareFolder() { porting::path_share = old; }
	std::string old;
};

class ShadowSceneServices : public RenderFrameServices
{
public:
	explicit ShadowSceneServices(IWritableShaderSource *shaders) : m_shaders(shaders) {}
	IWritableShaderSource *shaderSource() override { return m_shaders; }
	scene::ISceneNode *cameraNode() override { return nullptr; }
	v3s16 cameraOffset() override { return v3s16(0, 0, 0); }
	void drawWieldedTool() override {}
	void drawNametags() override {}
	void drawBlockBounds() override {}
	void drawSelectionMesh() override {}
	void resizeHotbar() override {}
	void drawCrosshair() override {}
	void drawLuaElements(v3s16, bool) override {}
	void renderMapPostFx() override {}
	void updateShadowMaps() override {}
	ClientMap *clientMap() override { return map; }
	ClientMap *map = nullptr;

private:
	IWritableShaderSource *m_shaders;
};

// The translucent slab's block meshes: every shader id is the driver's
// alpha-blended material, as a node shader over a blending tile gives.
class TintBlendShaders : public IShaderSource
{
public:
	ShaderInfo getShaderInfo(u32 id) override
	{
		ShaderInfo info;
		info.name = "blend " + std::to_string(id);
		info.material = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
		return info;
	}
};

class TintGameDef : public vxtest::TestGameDef
{
public:
	explicit TintGameDef(const NodeDefManager *ndef) : TestGameDef(CLIENT), m_nodes(ndef) {}
	const NodeDefManager *getNodeDefManager() override { return m_nodes; }

private:
	const NodeDefManager *m_nodes;
};

class TintHost : public ClientMapHost
{
public:
	explicit TintHost(IShaderSource *shaders) : m_shaders(shaders) {}
	const MeshGrid &meshGrid() const override { return grid; }
	f32 animationTime() const override { return 0.0f; }
	int crackLevel() const override { return -1; }
	u32 dayNightRatio() override { return 1000; }
	IShaderSource *shaderSource() override { return m_shaders; }
	MeshGrid grid{1};

private:
	IShaderSource *m_shaders;
};

// A client map holding a 4 x 1 x 4 slab of red glass (alpha 160) at nodes
// -2..1, 6, -2..1: world units -25..15 across and 55..65 high, over the
// plane's middle, in loaded air.
struct TintSlabMap
{
	TintSlabMap(video::IVideoDriver *driver, scene::ISceneManager *smgr) :
		game(&ndef), host(&shaders)
	{
		video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(1, 1));
		image->setPixel(0, 0, video::SColor(160, 255, 40, 40));
		video::ITexture *texture = driver->addTexture("shadow_test_red_glass", image);
		image->drop();
		ContentFeatures f;
		f.name = "tint:red_glass";
		f.drawtype = NDT_GLASSLIKE;
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		f.sunlight_propagates = true;
		f.alpha = ALPHAMODE_BLEND;
		auto visuals = std::make_unique<NodeVisuals>();
		for (TileSpec &t : visuals->tiles) {
			t.layers[0].texture = texture;
			t.layers[0].texture_id = 1;
			t.layers[0].shader_id = 1;
			t.layers[0].material_type = TILE_MATERIAL_ALPHA;
		}
		f.visuals = std::move(visuals);
		const content_t glass = ndef.set(f.name, std::move(f));
		ndef.resolveCrossrefs();

		control.view_range = 190.0f;
		map = new ClientMap(&game, &host, smgr, control, -1);
		for (s16 bz = -2; bz < 2; bz++)
			for (s16 bx = -2; bx < 2; bx++)
				for (s16 by = -1; by < 2; by++) {
					MapBlock *block = map->emergeSector(v2s16(bx, bz))->createBlankBlock(by);
					for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
						for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
							for (s16 x = 0; x < MAP_BLOCKSIZE; x++)
								block->setNode(v3s16(x, y, z), MapNode(CONTENT_AIR, 15));
				}
		for (s16 z = -2; z < 2; z++)
			for (s16 x = -2; x < 2; x++) {
				const v3s16 p(x, 6, z);
				MapBlock *block = map->getBlockNoCreateNoEx(getNodeBlockPos(p));
				block->setNode(p - block->getOriginNode(), MapNode(glass, 15));
			}
		for (s16 bz = -1; bz < 1; bz++)
			for (s16 bx = -1; bx < 1; bx++) {
				const v3s16 bp(bx, 0, bz);
				MeshMakeData data(&ndef, MAP_BLOCKSIZE, MeshGrid(1));
				data.fillBlockDataBegin(bp);
				for (s16 z = -1; z <= 1; z++)
					for (s16 y = -1; y <= 1; y++)
						for (s16 x = -1; x <= 1; x++)
							if (MapBlock *b = map->getBlockNoCreateNoEx(bp + v3s16(x, y, z)))
								data.fillBlockData(*b);
				map->getBlockNoCreateNoEx(bp)->m_mesh =
						std::make_unique<MapBlockMesh>(nullptr, &shaders, &data);
			}
	}
	~TintSlabMap()
	{
		map->remove();
		map->drop();
	}

	NodeDefManager ndef;
	TintBlendShaders shaders;
	TintGameDef game;
	TintHost host;
	MapDrawControl control;
	ClientMap *map = nullptr;
};

class ShadowDisplay : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		if (std::system("command -v convert >/dev/null 2>&1") != 0)
			GTEST_SKIP() << "ImageMagick is not installed";
		g_settings->set("video_driver", "opengl3");
		g_settings->set("screen_w", std::to_string(k_width));
		g_settings->set("screen_h", std::to_string(k_height));
		g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
		g_settings->set("enable_post_processing", "false");
		g_settings->set("enable_dynamic_shadows", "true");
		g_settings->set("shadow_map_texture_size", "512");
		g_settings->set("shadow_map_max_distance", "30");
		g_settings->set("shadow_update_frames", "1");
		engine = std::make_unique<RenderingEngine>(nullptr);
		driver = RenderingEngine::get_video_driver();
		ASSERT_EQ(driver->getDriverType(), video::EDT_OPENGL3) << "the OpenGL 3 driver did not start";
		// llvmpipe offers float colour buffers.
		ASSERT_TRUE(ShadowRenderer::isSupported(driver));
	}
	void TearDown() override
	{
		if (engine)
			engine->finalize();
		slab.reset();
		shaders.reset();
		if (!std::getenv("VX_KEEP_SHOTS"))
			for (const std::string &file : files)
				unlink(file.c_str());
	}

	// The shader source, the core with its shadow renderer, and the scene:
	// a plane 600 units wide at height 0, a cube of 40 floating at 40, both
	// with the object shader over a white texture, seen from above at 45°.
	void build(bool with_cube = true)
	{
		shaders.reset(createShaderSource());
		ShadowRenderer::preInit(shaders.get());
		shaders->addShaderUniformSetterFactory(std::make_unique<FogShaderUniformSetterFactory>());
		driver->setFog(video::SColor(255, 0, 0, 0), video::EFT_FOG_LINEAR, 5000.0f, 10000.0f);
		services = std::make_unique<ShadowSceneServices>(shaders.get());
		if (slab)
			services->map = slab->map;
		engine->initialize(nullptr, nullptr, services.get());
		renderer = engine->getRenderingCore()->getShadowRenderer();
		ASSERT_NE(renderer, nullptr);

		video::IImage *white = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(2, 2));
		white->fill(video::SColor(255, 255, 255, 255));
		texture = driver->addTexture("shadow_test_white", white);
		white->drop();

		scene::ISceneManager *smgr = RenderingEngine::get_raw_device()->getSceneManager();
		plane = addBox(smgr, v3f(600, 2, 600), v3f(0, -1, 0));
		renderer->addNodeToShadowList(plane, ESM_RECEIVE);
		if (with_cube) {
			cube = addBox(smgr, v3f(40, 40, 40), v3f(0, 60, 0));
			renderer->addNodeToShadowList(cube, ESM_BOTH);
		}

		camera = smgr->addCameraSceneNode(nullptr, v3f(0, 140, -140), v3f(0, 0, 0));
		camera->setNearValue(1.0f);
		camera->setFarValue(2000.0f);
	}

	scene::IMeshSceneNode *addBox(scene::ISceneManager *smgr, v3f size, v3f position)
	{
		scene::SMesh *mesh = createCubeMesh(size);
		scene::IMeshSceneNode *node = smgr->addMeshSceneNode(mesh, nullptr, -1, position);
		mesh->drop();
		const u32 id = shaders->getShader("object_shader", {}, video::EMT_SOLID);
		const s32 material = shaders->getShaderInfo(id).material;
		for (u32 i = 0; i < node->getMaterialCount(); ++i) {
			video::SMaterial &m = node->getMaterial(i);
			m.MaterialType = (video::E_MATERIAL_TYPE)material;
			m.setTexture(0, texture);
			m.ColorParam = video::SColor(255, 255, 255, 255);
			m.BackfaceCulling = true;
		}
		return node;
	}

	void light(f32 intensity)
	{
		ShadowCameraView view;
		view.position = camera->getAbsolutePosition();
		view.direction = (camera->getTarget() - camera->getAbsolutePosition()).normalize();
		view.fov_y = camera->getFOV();
		view.fov_x = 2.0f * std::atan(std::tan(view.fov_y / 2.0f) * camera->getAspectRatio());
		view.near_value = camera->getNearValue();
		view.up = camera->getUpVector();
		renderer->getDirectionalLight().commitFrustum();
		renderer->updateLight(view, v3f(0, 1, 0), intensity, video::SColor(255, 0, 0, 0), 0.5f);
	}

	std::string shoot(const std::string &name)
	{
		driver->beginScene(video::ECBF_ALL, video::SColor(255, 0, 0, 0), 1.0f, 0,
				video::SExposedVideoData());
		engine->draw_scene(video::SColor(255, 40, 60, 90), false, false, false);
		video::IImage *shot = driver->createScreenShot();
		driver->endScene();
		EXPECT_NE(shot, nullptr);
		if (!shot)
			return "";
		const std::string path = ::testing::TempDir() + "/vx-shadow-" + std::to_string(getpid()) +
				"-" + name + ".png";
		EXPECT_TRUE(driver->writeImageToFile(shot, path.c_str()));
		shot->drop();
		files.push_back(path);
		return path;
	}

	// Mean red, green and blue 0..1 of a 12 x 12 square centred on (x, y).
	static std::array<double, 3> meanColourAt(const std::string &shot, int x, int y)
	{
		const std::string crop = "12x12+" + std::to_string(x - 6) + "+" + std::to_string(y - 6);
		const vxtest::ProcessResult r = vxtest::run_process("convert",
				{shot, "-crop", crop, "+repage", "-format", "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]",
						"info:"});
		EXPECT_EQ(r.exit_status, 0) << r.err;
		std::array<double, 3> c{};
		std::sscanf(r.out.c_str(), "%lf %lf %lf", &c[0], &c[1], &c[2]);
		return c;
	}

	// Mean brightness 0..1 of a 12 x 12 square centred on (x, y).
	static double meanAt(const std::string &shot, int x, int y)
	{
		const std::string crop = "12x12+" + std::to_string(x - 6) + "+" + std::to_string(y - 6);
		const vxtest::ProcessResult r = vxtest::run_process("convert",
				{shot, "-crop", crop, "+repage", "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"});
		EXPECT_EQ(r.exit_status, 0) << r.err;
		return std::atof(r.out.c_str());
	}

	ShadowDisplayShareFolder share;
	vxtest::GlobalSettings settings;
	std::unique_ptr<RenderingEngine> engine;
	std::unique_ptr<TintSlabMap> slab;
	video::IVideoDriver *driver = nullptr;
	std::unique_ptr<IWritableShaderSource> shaders;
	std::unique_ptr<ShadowSceneServices> services;
	ShadowRenderer *renderer = nullptr;
	video::ITexture *texture = nullptr;
	scene::IMeshSceneNode *plane = nullptr;
	scene::IMeshSceneNode *cube = nullptr;
	scene::ICameraSceneNode *camera = nullptr;
	std::vector<std::string> files;
};

// The ground below the cube is the middle of the image (the camera looks
// at the origin); open ground lies towards the lower corners.
constexpr int k_patch_x = k_width / 2, k_patch_y = k_height / 2;
constexpr int k_open_x = 20, k_open_y = k_height - 14;

TEST_F(ShadowDisplay, CubeOverPlaneLeavesADarkerPatch)
{
	build();
	light(0.6f);
	std::string lit = shoot("on");
	// The first frame fits and draws the map; the second uses it for sure.
	lit = shoot("on2");
	ASSERT_FALSE(lit.empty());
	const double patch = meanAt(lit, k_patch_x, k_patch_y);
	const double open = meanAt(lit, k_open_x, k_open_y);
	EXPECT_GT(open, 0.8) << lit;
	EXPECT_LT(patch, open - 0.2) << lit;
	if (vxtest::GlFrame::haveCompare()) {
		const std::string reference = std::string(VX_SOURCE_DIR) +
				"/tests/client/render/display/references/shadow_cube.png";
		if (std::getenv("VX_WRITE_REFERENCE_IMAGES"))
			std::system(("cp '" + lit + "' '" + reference + "'").c_str());
		const vxtest::ProcessResult compared = vxtest::run_process("compare",
				{"-metric", "AE", "-fuzz", "3%", lit, reference, "null:"});
		EXPECT_EQ(compared.err.substr(0, compared.err.find_first_of(" \n")), "0")
				<< lit << " against " << reference << ": " << compared.err;
	}

	light(0.0f);
	const std::string off = shoot("off");
	const double patch_off = meanAt(off, k_patch_x, k_patch_y);
	EXPECT_NEAR(patch_off, meanAt(off, k_open_x, k_open_y), 0.05) << off;
	EXPECT_GT(patch_off, patch + 0.2) << off;
}

TEST_F(ShadowDisplay, ColouredShadowMapsStillShadeBelowTheCube)
{
	g_settings->set("shadow_map_color", "true");
	build();
	light(0.6f);
	shoot("colour");
	const std::string lit = shoot("colour2");
	ASSERT_FALSE(lit.empty());
	EXPECT_LT(meanAt(lit, k_patch_x, k_patch_y), meanAt(lit, k_open_x, k_open_y) - 0.2) << lit;
}

TEST_F(ShadowDisplay, TranslucentMapCasterTintsTheShadow)
{
	g_settings->set("shadow_map_color", "true");
	set_light_curve(1.0f);
	slab = std::make_unique<TintSlabMap>(driver, RenderingEngine::get_raw_device()->getSceneManager());
	build(false);
	// The map's own draw list, for the camera's frame.
	vxtest::ClientMapTestCamera view(camera->getAbsolutePosition(), camera->getTarget());
	slab->map->setCamera(&view);
	slab->map->updateCamera(camera->getAbsolutePosition(),
			(camera->getTarget() - camera->getAbsolutePosition()).normalize(), camera->getFOV(),
			v3s16(0, 0, 0), video::SColor(0xFFFFFFFF));
	slab->map->updateDrawList();
	light(0.6f);
	// The slab's sorted translucent buffers come from the first frame's
	// camera pass; the map's shadow is drawn again once they exist.
	shoot("tint");
	renderer->forceFullUpdate();
	const std::string lit = shoot("tint2");
	slab->map->setCamera(nullptr);
	ASSERT_FALSE(lit.empty());
	// Below the slab the white ground takes the glass's red; open ground
	// stays white.
	const std::array<double, 3> patch = meanColourAt(lit, k_patch_x, k_patch_y);
	const std::array<double, 3> open = meanColourAt(lit, k_open_x, k_open_y);
	EXPECT_GT(open[1], 0.8) << lit;
	EXPECT_NEAR(open[0], open[1], 0.05) << lit;
	EXPECT_GT(patch[0], patch[1] + 0.15) << lit;
	EXPECT_GT(patch[0], patch[2] + 0.15) << lit;
	EXPECT_LT(patch[1], open[1] - 0.15) << lit;
}

} // namespace
