// A map block that arrives from the server between two frames, end to end in
// a real window: the client's BLOCKDATA handler stores it, a real mesh
// worker meshes it, the client's step installs the mesh, and the next frame
// of the client's own map (OpenGL 3 driver on Mesa's llvmpipe under Xvfb)
// shows it, matching its reference (compare -metric AE -fuzz 3%).
//
// Scene: 3 x 3 x 3 blocks of lit air around the origin arrive first; the
// frame shows only the clear colour. Then block (0, 0, 0) arrives holding a
// red cube of nodes 4..11 in each direction on a stone floor at y 0..1;
// seen from the air block to its south, the next frame after its mesh is
// delivered shows the red cube on the checkered floor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/client_map.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/rendering_engine.h"
#include "engine/device/EngineDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "net/protocol/toclient.h"
#include "tests/client/mesh/client_map_fixture.h"
#include "tests/support/client_fixture.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"
#include "tests/support/wire_payload.h"
#include "world/block/mapblock.h"
#include "world/nodes/light.h"
#include "world/nodes/node_visuals.h"

using namespace vxtest;

namespace
{

// Every shader id names the driver's solid material: the test is about the
// way a block takes to the screen, not the node shaders.
class SolidShaders : public IShaderSource
{
public:
	ShaderInfo getShaderInfo(u32 id) override
	{
		ShaderInfo info;
		info.name = "solid " + std::to_string(id);
		info.material = video::EMT_SOLID;
		return info;
	}
};

video::ITexture *arrival_texture(video::IVideoDriver *driver, const char *name,
		video::SColor a, video::SColor b)
{
	video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(2, 2));
	image->setPixel(0, 0, a);
	image->setPixel(1, 1, a);
	image->setPixel(1, 0, b);
	image->setPixel(0, 1, b);
	video::ITexture *texture = driver->addTexture(name, image);
	image->drop();
	return texture;
}

content_t add_drawn_node(NodeDefManager *ndef, const std::string &name, u32 texture_id,
		video::ITexture *texture)
{
	ContentFeatures f;
	f.name = name;
	f.drawtype = NDT_NORMAL;
	auto visuals = std::make_unique<NodeVisuals>();
	for (TileSpec &t : visuals->tiles) {
		t.layers[0].texture = texture;
		t.layers[0].texture_id = texture_id;
		t.layers[0].shader_id = 1;
		t.layers[0].material_type = TILE_MATERIAL_BASIC;
	}
	f.visuals = std::move(visuals);
	return ndef->set(name, std::move(f));
}

struct ArrivalShareFolder
{
	ArrivalShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~ArrivalShareFolder() { porting::path_share = old; }
	std::string old;
};

} // namespace

TEST(BlockArrivalDisplay, BlockDataBetweenTwoFramesShowsInTheNextOne)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	ArrivalShareFolder share;
	ClientFixture f;
	g_settings->set("video_driver", "opengl3");
	g_settings->set("screen_w", "160");
	g_settings->set("screen_h", "120");
	g_settings->set("viewing_range", "190");
	set_light_curve(1.0f);
	RenderingEngine engine(nullptr);
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	if (driver->getDriverType() != video::EDT_OPENGL3)
		GTEST_SKIP() << "the OpenGL 3 driver did not start";
	scene::ISceneManager *smgr = RenderingEngine::get_raw_device()->getSceneManager();

	NodeDefManager *ndef = f.game.ndef();
	const content_t stone = add_drawn_node(ndef, "arrival:stone", 1,
			arrival_texture(driver, "arrival_stone", video::SColor(255, 170, 170, 170),
					video::SColor(255, 90, 90, 90)));
	const content_t red = add_drawn_node(ndef, "arrival:red", 2,
			arrival_texture(driver, "arrival_red", video::SColor(255, 220, 30, 30),
					video::SColor(255, 220, 30, 30)));
	ndef->resolveCrossrefs();

	SolidShaders shaders;
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	parts.mesh_workers = 1;
	parts.shader_source = &shaders;
	parts.scene_manager = smgr;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	client->setState(LC_Init);
	MeshUpdateManager &meshes = client->getMeshUpdateManager();
	meshes.start();
	ClientMap &map = client->getEnv().getClientMap();

	const auto send_block = [&](v3s16 p, bool filled) {
		MapBlock b(p, &f.game);
		fill(b, MapNode(CONTENT_AIR, 15));
		if (filled)
			for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
				for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
					for (s16 x = 0; x < MAP_BLOCKSIZE; x++) {
						const bool cube = x >= 4 && x < 12 && y >= 4 && y < 12 && z >= 4 && z < 12;
						if (y < 2)
							b.setNode(v3s16(x, y, z), MapNode(stone));
						else if (cube)
							b.setNode(v3s16(x, y, z), MapNode(red));
					}
		std::ostringstream os(std::ios::binary);
		b.serialize(os, 29, false, -1);
		b.serializeNetworkSpecific(os);
		std::string raw = {(char)(TOCLIENT_BLOCKDATA >> 8), (char)TOCLIENT_BLOCKDATA};
		raw += WirePayload().v3s16v(p).raw(os.str()).str();
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		client->ProcessData(&pkt);
	};
	// Steps the client, which installs what the workers delivered, until
	// the condition holds.
	const auto step_until = [&](auto &&holds) {
		return wait_until([&] {
			client->step(0.01f);
			return holds();
		});
	};
	const v3s16 arriving(0, 0, 0);
	const auto arrived_mesh = [&]() -> IMapBlockMesh * {
		MapBlock *b = map.getBlockNoCreateNoEx(client->getMeshGrid().getMeshPos(arriving));
		return b ? b->m_mesh.get() : nullptr;
	};

	// The eye stands in a loaded air block, where the draw list's flood starts.
	const v3f eye = v3f(8, 12, -14) * 10.0f, target = v3f(8, 6, 8) * 10.0f;
	ClientMapTestCamera view(eye, target);
	map.setCamera(&view);
	video::IImage *shot = nullptr;
	const auto frame = [&] {
		v3f dir = target - eye;
		dir.normalize();
		map.updateCamera(eye, dir, 1.2f, v3s16(0, 0, 0), video::SColor(0xFFFFFFFF));
		map.updateDrawList();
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
	};
	const auto red_pixels = [&] {
		u32 n = 0;
		const core::dimension2d<u32> size = shot->getDimension();
		for (u32 y = 0; y < size.Height; y++)
			for (u32 x = 0; x < size.Width; x++) {
				const video::SColor p = shot->getPixel(x, y);
				n += p.getRed() > 60 && p.getRed() > 3 * p.getGreen() && p.getRed() > 3 * p.getBlue();
			}
		return n;
	};

	for (s16 z = -1; z <= 1; z++)
		for (s16 y = -1; y <= 1; y++)
			for (s16 x = -1; x <= 1; x++)
				if (v3s16(x, y, z) != v3s16(0, 0, 0))
					send_block(v3s16(x, y, z), false);
	ASSERT_TRUE(step_until([&] { return meshes.queuedTasks() == 0; }));
	frame();
	ASSERT_NE(shot, nullptr);
	EXPECT_EQ(red_pixels(), 0u) << "nothing but air yet";
	EXPECT_TRUE(map.getDrawList().empty());

	// Between the frames the block arrives; the client's steps install the
	// mesh a worker makes of it.
	send_block(arriving, true);
	ASSERT_NE(map.getBlockNoCreateNoEx(arriving), nullptr) << "the handler stored it";
	ASSERT_TRUE(step_until([&] { return arrived_mesh() != nullptr && meshes.queuedTasks() == 0; }))
			<< "no mesh was delivered for the block";
	frame();
	ASSERT_NE(shot, nullptr);
	EXPECT_EQ(map.getDrawList().count(client->getMeshGrid().getMeshPos(arriving)), 1u);
	EXPECT_GT(red_pixels(), 400u) << "the red cube shows";

	const std::string actual = ::testing::TempDir() + "/block_arrival_" + std::to_string(getpid()) + ".png";
	ASSERT_TRUE(driver->writeImageToFile(shot, actual.c_str()));
	const std::string reference =
			std::string(VX_SOURCE_DIR) + "/tests/client/render/display/references/block_arrival.png";
	if (std::getenv("VX_WRITE_REFERENCE_IMAGES"))
		std::system(("cp '" + actual + "' '" + reference + "'").c_str());
	const ProcessResult compared =
			run_process("compare", {"-metric", "AE", "-fuzz", "3%", actual, reference, "null:"});
	std::remove(actual.c_str());
	EXPECT_EQ(compared.err.substr(0, compared.err.find_first_of(" \n")), "0")
			<< compared.out << compared.err;

	shot->drop();
	map.setCamera(nullptr);
	meshes.stop();
	meshes.wait();
}
