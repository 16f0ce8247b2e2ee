// The game's textures against the real program: `voxara --server` on our
// game with a world mod whose texture replaces an image of the base pack.
// Before the media arrive the client's texture of that name shows the base
// pack's pixels; once they have arrived, the server's. A mesh worker's
// request for an unknown name is served by the game loop meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/crypto/srp.h"
#include "base/system/filesys.h"
#include "base/system/held_bytes.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_media_download.h"
#include "client/core/server_data_limits.h"
#include "client/game/game_textures.h"
#include "client/textures/gui_scaling.h"
#include "engine/video/IImage.h"
#include "engine/video/image.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "net/transport/socket.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/process.h"
#include "tests/support/srp_login_stand_ins.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"
#include "world/nodes/node_visuals.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

constexpr u32 k_server_crack_colour = 0xffff00ff;

} // namespace

TEST(GameTexturesLive, ServerImageReplacesTheBasePackImage)
{
	GlobalSettings settings;
	const std::string saved_share = porting::path_share;
	porting::path_share = source_dir();
	MemoryDriverHolder driver;

	LiveServer server;
	server.addWorldMod("paint_probe", "\n");
	{
		const std::string textures_folder = LiveServer::modFolder("paint_probe") + "/textures";
		fs::CreateAllDirs(server.user.file(textures_folder));
		video::IImage *image = video::createImageChecked(video::ECF_A8R8G8B8, core::dimension2d<u32>(16, 80));
		image->fill(video::SColor(k_server_crack_colour));
		ASSERT_TRUE(driver->writeImageToFile(image,
				server.user.file(textures_folder + "/crack_anylength.png").c_str()));
		image->drop();
	}
	ASSERT_TRUE(server.startWorld("mg_name = flat\n"));

	TempDir client_user;
	const std::string saved_user = porting::path_user;
	const std::string saved_cache = porting::path_cache;
	porting::path_user = client_user.path();
	porting::path_cache = client_user.path() + "/cache";
	TestGameDef game(TestGameDef::CLIENT);
	// The game's account of what the server made it hold.
	HeldBytesAccount held(server_limits::k_session_held_bytes);
	{
		GameTextures textures(driver.get(), &held);
		IWritableTextureSource *tsrc = textures.source();
		video::ITexture *before = tsrc->getTexture("crack_anylength.png");
		ASSERT_NE(before, nullptr);
		const u32 base_pixel = dynamic_cast<MemoryTexture *>(before)->firstPixel();
		ASSERT_NE(base_pixel, k_server_crack_colour);

		ToClientCommandEntry table[TOCLIENT_NUM_COMMANDS];
		for (u16 i = 0; i < TOCLIENT_NUM_COMMANDS; i++)
			table[i] = toClientCommandTable[i];
		SrpLoginStandIns::install(table);

		ClientParts parts;
		parts.command_table = table;
		parts.media = &textures;
		parts.drawing = &textures;
		parts.textures = tsrc;
		parts.held = &held;
		Client client("painter", "pw", game.idef(), game.ndef(), std::move(parts));
		EXPECT_EQ(client.getTextureSource(), tsrc);
		client.connect(server.address(), "127.0.0.1");

		// A worker thread asks for a texture while the game loop runs.
		std::atomic<u32> worker_id{0};
		std::thread worker([&] {
			for (Deadline d; worker_id == 0 && d.pending();)
				worker_id = tsrc->getTextureId("crack_anylength.png^[invert:rgb");
		});
		auto frame_until = [&](const std::function<bool()> &done) {
			return wait_until([&] {
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
				client.step(0.01f);
				textures.step();
				return done();
			}, k_patience, std::chrono::milliseconds(0));
		};
		ASSERT_TRUE(frame_until([&] { return SrpLoginStandIns::accepted(); }));
		ASSERT_TRUE(frame_until([&] { return client.getMediaDownloader() == nullptr; }));
		ASSERT_TRUE(frame_until([&] { return worker_id != 0; }));
		worker.join();
		EXPECT_EQ(tsrc->getTextureName(worker_id), "crack_anylength.png^[invert:rgb");

		// Same size: the texture was updated in place.
		video::ITexture *after = tsrc->getTexture("crack_anylength.png");
		EXPECT_EQ(after, before);
		EXPECT_EQ(dynamic_cast<MemoryTexture *>(after)->firstPixel(), k_server_crack_colour);
		// The images and textures are held with the media, and so is a
		// scaled copy the GUI makes of one.
		EXPECT_GE(held.held(), tsrc->imageBytesCharged());
		EXPECT_GE(tsrc->imageBytesCharged(), 16u * 80 * 4);
		g_settings->set("gui_scaling_filter", "true");
		const u64 before_scaling = held.held();
		EXPECT_NE(guiScalingResizeCached(driver.get(), after, core::rect<s32>(0, 0, 16, 80),
						  core::rect<s32>(0, 0, 32, 160)),
				after);
		// The scaled texture and the copy read back from the texture.
		EXPECT_EQ(held.held() - before_scaling, 32u * 160 * 4 + 16u * 80 * 4);
		EXPECT_EQ(dynamic_cast<MemoryTexture *>(tsrc->getTexture(worker_id))->firstPixel(),
				0xff00ff00u);

		// Content received: every definition gets its visuals from the
		// game's textures before the mesh workers start (the built-in
		// unknown node shows its base pack image).
		client.afterContentReceived();
		size_t definitions = 0, with_visuals = 0;
		game.ndef()->applyFunction([&](ContentFeatures &f) {
			definitions++;
			with_visuals += f.visuals != nullptr;
		});
		EXPECT_EQ(with_visuals, definitions);
		const ContentFeatures &unknown = game.ndef()->get(CONTENT_UNKNOWN);
		ASSERT_NE(unknown.visuals, nullptr);
		const TileLayer &face = unknown.visuals->tiles[0].layers[0];
		ASSERT_NE(face.texture, nullptr);
		EXPECT_EQ(tsrc->getTextureName(face.texture_id).rfind("unknown_node.png", 0), 0u)
				<< tsrc->getTextureName(face.texture_id);
		client.Stop();
	}
	EXPECT_EQ(driver->getTextureCount(), 0u);
	EXPECT_EQ(held.held(), 0u) << "what the session held was not all given back";

	porting::path_user = saved_user;
	porting::path_cache = saved_cache;
	porting::path_share = saved_share;
}
