// The client map drawn by the OpenGL 3 driver under Xvfb: a patch of 3 x 3
// map blocks meshed by the real mesh code - checkered stone ground, a wall
// with a red node behind it, a glass cube in front of a blue node and a
// pool of water - seen from the front and from above, against committed
// references (compare -metric AE -fuzz 3%) and by sampled pixels whose
// colours follow from the textures. From the front the red node's block is
// occlusion culled; from above it is drawn.
//
// Scene (nodes; blocks (0..2, 0, 0..2)): stone ground y 0..3 everywhere; a
// stone wall x 12..35, y 4..15, z 0..3 with red nodes 23..24, 4..5, 39..40
// far behind it (the occlusion rays stop a block's diagonal short of the
// block and need two samples in stone, so the wall stands near the
// camera); beside the wall a pane of glass nodes x 5..6, y 4..5 at z 6
// with blue nodes behind it at z 8..9, and water x 38..45, z 4..11 at y 3
// (set into the ground).
//
// The block meshes take their materials from a small shader source that
// names the driver's built-in fixed materials, so what is tested is the
// map's draw list, passes and buffers, not the node shaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "base/system/profiler.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/client_map.h"
#include "client/mesh/mesh_make_data.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/rendering_engine.h"
#include "engine/device/EngineDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IImage.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "tests/client/mesh/client_map_fixture.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"
#include "world/nodes/light.h"
#include "world/nodes/node_visuals.h"
#include "world/nodes/nodedef.h"

namespace
{

struct PatchShareFolder
{
	PatchShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~PatchShareFolder() { porting::path_share = old; }
	std::string old;
};

// Shader ids 1..3 are the driver's solid, alpha-channel and alpha-reference
// materials.
class FixedMaterialShaders : public IShaderSource
{
public:
	ShaderInfo getShaderInfo(u32 id) override
	{
		ShaderInfo info;
		info.name = "fixed " + std::to_string(id);
		info.material = id == 2 ? video::EMT_TRANSPARENT_ALPHA_CHANNEL
				: id == 3       ? video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF
						: video::EMT_SOLID;
		return info;
	}
};
constexpr u32 k_solid_shader = 1, k_blend_shader = 2;

class PatchGameDef : public vxtest::TestGameDef
{
public:
	explicit PatchGameDef(const NodeDefManager *ndef) : TestGameDef(CLIENT), m_nodes(ndef) {}
	const NodeDefManager *getNodeDefManager() override { return m_nodes; }

private:
	const NodeDefManager *m_nodes;
};

class PatchHost : public ClientMapHost
{
public:
	explicit PatchHost(IShaderSource *shaders) : m_shaders(shaders) {}
	const MeshGrid &meshGrid() const override { return grid; }
	f32 animationTime() const override { return 0.0f; }
	int crackLevel() const override { return -1; }
	u32 dayNightRatio() override { return 1000; }
	IShaderSource *shaderSource() override { return m_shaders; }
	MeshGrid grid{1};

private:
	IShaderSource *m_shaders;
};

struct PatchMapRemover
{
	void operator()(ClientMap *map) const
	{
		map->remove();
		map->drop();
	}
};

// An image of w x h pixels from a row-major list of colours.
video::ITexture *patch_texture(video::IVideoDriver *driver, const char *name, u32 w, u32 h,
		std::initializer_list<video::SColor> pixels)
{
	video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(w, h));
	u32 i = 0;
	for (video::SColor c : pixels) {
		image->setPixel(i % w, i / w, c);
		i++;
	}
	video::ITexture *texture = driver->addTexture(name, image);
	image->drop();
	return texture;
}

struct PatchNodes
{
	NodeDefManager ndef;
	content_t stone, red, blue, glass, water, water_flowing;

	explicit PatchNodes(video::IVideoDriver *driver)
	{
		const video::SColor light_grey(255, 170, 170, 170), dark_grey(255, 90, 90, 90);
		stone = add("patch:stone", NDT_NORMAL, 1, k_solid_shader, TILE_MATERIAL_BASIC,
				patch_texture(driver, "patch_stone", 2, 2,
						{light_grey, dark_grey, dark_grey, light_grey}));
		red = add("patch:red", NDT_NORMAL, 2, k_solid_shader, TILE_MATERIAL_BASIC,
				patch_texture(driver, "patch_red", 1, 1, {video::SColor(255, 220, 30, 30)}));
		blue = add("patch:blue", NDT_NORMAL, 3, k_solid_shader, TILE_MATERIAL_BASIC,
				patch_texture(driver, "patch_blue", 1, 1, {video::SColor(255, 30, 30, 220)}));
		// A yellow frame around a clear middle.
		const video::SColor frame(255, 240, 220, 40), clear(0, 0, 0, 0);
		glass = add("patch:glass", NDT_GLASSLIKE, 4, k_blend_shader, TILE_MATERIAL_ALPHA,
				patch_texture(driver, "patch_glass", 4, 4,
						{frame, frame, frame, frame, frame, clear, clear, frame, frame, clear,
								clear, frame, frame, frame, frame, frame}));
		video::ITexture *water_texture =
				patch_texture(driver, "patch_water", 1, 1, {video::SColor(160, 40, 90, 230)});
		water = addWater("patch:water", NDT_LIQUID, water_texture);
		water_flowing = addWater("patch:water_flowing", NDT_FLOWINGLIQUID, water_texture);
		ndef.resolveCrossrefs();
	}

	content_t add(const std::string &name, NodeDrawType dt, u32 texture_id, u32 shader_id,
			u8 material_type, video::ITexture *texture)
	{
		ContentFeatures f;
		f.name = name;
		f.drawtype = dt;
		const bool see_through = dt != NDT_NORMAL;
		f.paramtype = see_through ? CPT_LIGHT : CPT_NONE;
		f.light_propagates = see_through;
		f.sunlight_propagates = see_through;
		f.visuals = tiles(texture_id, shader_id, material_type, texture);
		return ndef.set(name, std::move(f));
	}
	content_t addWater(const std::string &name, NodeDrawType dt, video::ITexture *texture)
	{
		ContentFeatures f;
		f.name = name;
		f.drawtype = dt;
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		f.sunlight_propagates = true;
		f.liquidtype = dt == NDT_LIQUID ? LIQUID_SOURCE : LIQUID_FLOWING;
		f.alpha = ALPHAMODE_BLEND;
		f.liquid_alternative_source = "patch:water";
		f.liquid_alternative_flowing = "patch:water_flowing";
		f.visuals = tiles(5, k_blend_shader, TILE_MATERIAL_LIQUID_TRANSPARENT, texture);
		for (TileSpec &t : f.visuals->tiles)
			t.layers[0].material_flags = 0;
		for (TileSpec &t : f.visuals->special_tiles)
			t = f.visuals->tiles[0];
		return ndef.set(name, std::move(f));
	}
	static std::unique_ptr<NodeVisuals> tiles(u32 texture_id, u32 shader_id, u8 material_type,
			video::ITexture *texture)
	{
		auto v = std::make_unique<NodeVisuals>();
		for (TileSpec &t : v->tiles) {
			t.layers[0].texture = texture;
			t.layers[0].texture_id = texture_id;
			t.layers[0].shader_id = shader_id;
			t.layers[0].material_type = material_type;
		}
		return v;
	}
};

class ClientMapDisplay : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		g_settings->set("video_driver", "opengl3");
		g_settings->set("screen_w", "160");
		g_settings->set("screen_h", "120");
		g_settings->set("occlusion_culler", "loops");
		g_settings->set("enable_raytraced_culling", "true");
		g_settings->set("viewing_range", "190");
		set_light_curve(1.0f);
		engine = std::make_unique<RenderingEngine>(nullptr);
		driver = RenderingEngine::get_video_driver();
		if (driver->getDriverType() != video::EDT_OPENGL3)
			GTEST_SKIP() << "the OpenGL 3 driver did not start";
		smgr = RenderingEngine::get_raw_device()->getSceneManager();
		nodes = std::make_unique<PatchNodes>(driver);
		game = std::make_unique<PatchGameDef>(&nodes->ndef);
		host = std::make_unique<PatchHost>(&shaders);
		control.view_range = 190.0f;
		map.reset(new ClientMap(game.get(), host.get(), smgr, control, -1));
		buildPatch();
	}
	void TearDown() override
	{
		if (shot)
			shot->drop();
		map.reset();
	}

	void buildPatch()
	{
		// A ring of loaded air blocks around and above the patch: faces
		// towards blocks that are not loaded are never made.
		const MapNode air(CONTENT_AIR, 15);
		for (s16 bz = -1; bz < 4; bz++)
			for (s16 bx = -1; bx < 4; bx++)
				for (s16 by = 0; by < 2; by++) {
					const bool patch = by == 0 && bx >= 0 && bx < 3 && bz >= 0 && bz < 3;
					MapBlock *block = map->emergeSector(v2s16(bx, bz))->createBlankBlock(by);
					for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
						for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
							for (s16 x = 0; x < MAP_BLOCKSIZE; x++)
								block->setNode(v3s16(x, y, z),
										patch && y < 4 ? MapNode(nodes->stone) : air);
				}
		for (s16 x = 12; x < 36; x++)
			for (s16 y = 4; y < 16; y++)
				for (s16 z = 0; z < 4; z++)
					setNode(v3s16(x, y, z), MapNode(nodes->stone));
		for (s16 i = 0; i < 8; i++) {
			const v3s16 d(i & 1, (i >> 1) & 1, (i >> 2) & 1);
			setNode(v3s16(23, 4, 39) + d, MapNode(nodes->red));
			setNode(v3s16(5, 4, 8) + d, MapNode(nodes->blue));
			if (d.Z == 0)
				setNode(v3s16(5, 4, 6) + d, MapNode(nodes->glass, 15));
		}
		for (s16 x = 38; x < 46; x++)
			for (s16 z = 4; z < 12; z++)
				setNode(v3s16(x, 3, z), MapNode(nodes->water, 15));
		for (s16 bz = 0; bz < 3; bz++)
			for (s16 bx = 0; bx < 3; bx++)
				meshBlock(v3s16(bx, 0, bz));
	}
	void setNode(v3s16 p, MapNode n)
	{
		MapBlock *block = map->getBlockNoCreateNoEx(getNodeBlockPos(p));
		ASSERT_NE(block, nullptr);
		block->setNode(p - block->getOriginNode(), n);
	}
	// The block's mesh, made from it and its loaded neighbours as a mesh
	// worker would.
	void meshBlock(v3s16 bp)
	{
		MeshMakeData data(&nodes->ndef, MAP_BLOCKSIZE, MeshGrid(1));
		data.fillBlockDataBegin(bp);
		for (s16 z = -1; z <= 1; z++)
			for (s16 y = -1; y <= 1; y++)
				for (s16 x = -1; x <= 1; x++)
					if (MapBlock *b = map->getBlockNoCreateNoEx(bp + v3s16(x, y, z)))
						data.fillBlockData(*b);
		map->getBlockNoCreateNoEx(bp)->m_mesh =
				std::make_unique<MapBlockMesh>(nullptr, &shaders, &data);
	}

	// One frame from eye towards target (nodes), written to a temporary
	// PNG and compared with the named reference.
	void shoot(v3f eye_nodes, v3f target_nodes, const std::string &reference_name)
	{
		const v3f eye = eye_nodes * 10.0f, target = target_nodes * 10.0f;
		vxtest::ClientMapTestCamera view(eye, target);
		map->setCamera(&view);
		v3f dir = target - eye;
		dir.normalize();
		map->updateCamera(eye, dir, 1.2f, v3s16(0, 0, 0), video::SColor(0xFFFFFFFF));
		g_profiler->clear();
		map->updateDrawList();
		culled = g_profiler->getValue("MapBlocks occlusion culled [#]");
		drawn.clear();
		for (const auto &entry : map->getDrawList())
			drawn.push_back(entry.first);

		scene::ICameraSceneNode *camera = smgr->addCameraSceneNode(nullptr, eye, target);
		camera->setNearValue(1.0f);
		camera->setFarValue(2000.0f);
		camera->setFOV(1.2f);
		smgr->setActiveCamera(camera);
		driver->beginScene(video::ECBF_ALL, video::SColor(255, 120, 170, 230), 1.0f, 0,
				video::SExposedVideoData());
		smgr->drawAll();
		if (shot)
			shot->drop();
		shot = driver->createScreenShot();
		driver->endScene();
		camera->remove();
		map->setCamera(nullptr);
		ASSERT_NE(shot, nullptr);

		const std::string actual = ::testing::TempDir() + "/" + reference_name + "_" +
				std::to_string(getpid()) + ".png";
		ASSERT_TRUE(driver->writeImageToFile(shot, actual.c_str()));
		const std::string reference = std::string(VX_SOURCE_DIR) +
				"/tests/client/render/display/references/" + reference_name + ".png";
		if (std::getenv("VX_WRITE_REFERENCE_IMAGES"))
			std::system(("cp '" + actual + "' '" + reference + "'").c_str());
		const vxtest::ProcessResult compared = vxtest::run_process(
				"compare", {"-metric", "AE", "-fuzz", "3%", actual, reference, "null:"});
		std::remove(actual.c_str());
		// compare prints the count of differing pixels on standard error.
		EXPECT_EQ(compared.err.substr(0, compared.err.find_first_of(" \n")), "0")
				<< reference_name << ": " << compared.out << compared.err;
	}
	bool isDrawn(v3s16 block) const
	{
		return std::find(drawn.begin(), drawn.end(), block) != drawn.end();
	}
	// Pixels of the last frame whose colour is near c.
	u32 pixelsNear(video::SColor c, int tolerance) const
	{
		u32 n = 0;
		const core::dimension2d<u32> size = shot->getDimension();
		for (u32 y = 0; y < size.Height; y++)
			for (u32 x = 0; x < size.Width; x++) {
				const video::SColor p = shot->getPixel(x, y);
				n += std::abs((int)p.getRed() - (int)c.getRed()) <= tolerance &&
						std::abs((int)p.getGreen() - (int)c.getGreen()) <= tolerance &&
						std::abs((int)p.getBlue() - (int)c.getBlue()) <= tolerance;
			}
		return n;
	}

	PatchShareFolder share;
	vxtest::GlobalSettings settings;
	std::unique_ptr<RenderingEngine> engine;
	video::IVideoDriver *driver = nullptr;
	scene::ISceneManager *smgr = nullptr;
	FixedMaterialShaders shaders;
	std::unique_ptr<PatchNodes> nodes;
	std::unique_ptr<PatchGameDef> game;
	std::unique_ptr<PatchHost> host;
	MapDrawControl control;
	std::unique_ptr<ClientMap, PatchMapRemover> map;
	video::IImage *shot = nullptr;
	f32 culled = 0;
	std::vector<v3s16> drawn;
};

// The red and blue textures on a face lit to about half.
const video::SColor k_red_drawn(255, 110, 15, 15), k_blue_drawn(255, 15, 15, 110);

TEST_F(ClientMapDisplay, TerrainPatchFromTheFrontHidesTheRedNodesBlock)
{
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	// Standing in front of the patch at eye height, looking along +Z.
	shoot(v3f(24, 8, -20), v3f(24, 5, 10), "map_patch_front");
	// Every block behind the wall is hidden from here.
	EXPECT_FALSE(isDrawn(v3s16(1, 0, 2)));
	EXPECT_GE(culled, 1.0f);
	EXPECT_TRUE(isDrawn(v3s16(0, 0, 0)));
	// No red anywhere; the blue nodes show through the glass's clear
	// middles. (Faces are lit to about half their texture's colour.)
	EXPECT_EQ(pixelsNear(k_red_drawn, 25), 0u);
	EXPECT_GT(pixelsNear(k_blue_drawn, 25), 0u);
}

TEST_F(ClientMapDisplay, TerrainPatchFromAboveShowsTheRedNode)
{
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	// High above the middle, looking down over the wall.
	shoot(v3f(24, 60, -6), v3f(24, 0, 22), "map_patch_above");
	EXPECT_TRUE(isDrawn(v3s16(1, 0, 2)));
	EXPECT_GT(pixelsNear(k_red_drawn, 25), 0u);
	EXPECT_GT(pixelsNear(k_blue_drawn, 25), 0u);
}

} // namespace



