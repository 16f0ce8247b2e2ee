// Rows of client objects drawn by the OpenGL 3 driver under Xvfb (Mesa's
// llvmpipe): a sprite, an upright sprite, a turned cube and an object of
// an unknown visual; then two items as dropped items show them (the
// inventory image of "item", the wield image of "wielditem", extruded),
// each with the base pack's textures through the real texture source; the
// frames are compared with committed references.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "base/system/porting.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "client/textures/texture_source.h"
#include "engine/SEngineCreationParameters.h"
#include "engine/device/EngineDevice.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IVideoDriver.h"
#include "tests/client/objects/object_bytes.h"
#include "world/items/itemdef.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/engine/video/engine_shader_folder.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/test_gamedef.h"

namespace
{

constexpr u32 k_row_frame_width = 160;
constexpr u32 k_row_frame_height = 64;

// The base pack of this checkout.
struct ObjectRowShareFolder
{
	ObjectRowShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~ObjectRowShareFolder() { porting::path_share = old; }
	std::string old;
};

} // namespace

TEST(ObjectRowDisplay, RowOfVisualsMatchesItsReference)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	setenv("SDL_VIDEODRIVER", "x11", 1);
	ObjectRowShareFolder share;
	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game(vxtest::TestGameDef::CLIENT);

	engine::EngineLogLines log;
	engine::SEngineCreationParameters p;
	p.DriverType = video::EDT_OPENGL3;
	p.ShaderPath = engine::engineShaderFolder();
	p.WindowSize.set(k_row_frame_width, k_row_frame_height);
	p.EventReceiver = &log;
	engine::EngineDevice *device = engine::createDeviceEx(p);
	ASSERT_NE(device, nullptr) << log.joined();
	video::IVideoDriver *driver = device->getVideoDriver();
	engine::scene::ISceneManager *smgr = device->getSceneManager();
	{
		std::unique_ptr<IWritableTextureSource> tsrc(createTextureSource(driver));
		ClientEnvironment env(std::make_unique<ClientMap>(&game), &game, nullptr, nullptr);
		env.setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));

		struct RowObject
		{
			ObjectVisual visual;
			f32 x;
			v3f rotation;
		};
		std::vector<std::unique_ptr<GenericCAO>> row;
		for (const RowObject &r : {RowObject{OBJECTVISUAL_SPRITE, -36, {}},
					 RowObject{OBJECTVISUAL_UPRIGHT_SPRITE, -12, {0, 30, 0}},
					 RowObject{OBJECTVISUAL_CUBE, 12, {20, 40, 0}},
					 RowObject{OBJECTVISUAL_UNKNOWN, 36, {}}}) {
			ObjectProperties prop;
			prop.visual = r.visual;
			prop.textures = std::vector<std::string>(6, "unknown_node.png");
			row.push_back(std::make_unique<GenericCAO>(nullptr, &env));
			row.back()->initialize(vxtest::object_init_data("row:object", false, 1,
					v3f(r.x, 0, 0), r.rotation, 1, {vxtest::properties_message(prop)}));
			row.back()->addToScene(tsrc.get(), smgr);
			ASSERT_NE(row.back()->getSceneNode(), nullptr);
		}
		smgr->addCameraSceneNode(nullptr, v3f(0, 0, -60), v3f(0, 0, 0));

		driver->beginScene(video::ECBF_ALL, video::SColor(255, 30, 40, 60), 1.0f, 0,
				video::SExposedVideoData());
		smgr->drawAll();
		video::IImage *image = driver->createScreenShot();
		ASSERT_NE(image, nullptr) << log.joined();
		const std::string actual = ::testing::TempDir() + "/object_row_" +
				std::to_string(getpid()) + ".png";
		ASSERT_TRUE(driver->writeImageToFile(image, actual.c_str())) << log.joined();
		image->drop();
		driver->endScene();

		const std::string reference = std::string(VX_SOURCE_DIR) +
				"/tests/client/objects/display/references/object_row.png";
		if (std::getenv("VX_WRITE_REFERENCE_IMAGES"))
			std::system(("cp '" + actual + "' '" + reference + "'").c_str());
		const vxtest::ProcessResult compared = vxtest::run_process("compare",
				{"-metric", "AE", "-fuzz", "3%", actual, reference, "null:"});
		std::remove(actual.c_str());
		// compare prints the count of differing pixels on standard error.
		EXPECT_EQ(compared.err.substr(0, compared.err.find_first_of(" \n")), "0")
				<< compared.out << compared.err;
		row.clear();
	}
	device->drop();
}

TEST(ObjectRowDisplay, ItemVisualsMatchTheirReference)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	setenv("SDL_VIDEODRIVER", "x11", 1);
	ObjectRowShareFolder share;
	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game(vxtest::TestGameDef::CLIENT);
	ItemDefinition marker;
	marker.name = "row:marker";
	marker.inventory_image.name = "object_marker_red.png";
	marker.wield_image.name = "wieldhand.png";
	game.idef()->registerItem(marker);

	engine::EngineLogLines log;
	engine::SEngineCreationParameters p;
	p.DriverType = video::EDT_OPENGL3;
	p.ShaderPath = engine::engineShaderFolder();
	p.WindowSize.set(k_row_frame_width, k_row_frame_height);
	p.EventReceiver = &log;
	engine::EngineDevice *device = engine::createDeviceEx(p);
	ASSERT_NE(device, nullptr) << log.joined();
	video::IVideoDriver *driver = device->getVideoDriver();
	engine::scene::ISceneManager *smgr = device->getSceneManager();
	{
		std::unique_ptr<IWritableTextureSource> tsrc(createTextureSource(driver));
		ClientEnvironment env(std::make_unique<ClientMap>(&game), &game, nullptr, nullptr);
		env.setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));

		std::vector<std::unique_ptr<GenericCAO>> row;
		for (const auto &[visual, x] : {std::pair{OBJECTVISUAL_ITEM, -20.0f},
					 std::pair{OBJECTVISUAL_WIELDITEM, 20.0f}}) {
			ObjectProperties prop;
			prop.visual = visual;
			prop.wield_item = "row:marker";
			prop.visual_size = v3f(3.0f, 3.0f, 3.0f);
			row.push_back(std::make_unique<GenericCAO>(nullptr, &env));
			row.back()->initialize(vxtest::object_init_data("row:item", false, 1,
					v3f(x, 0, 0), v3f(0, 30, 0), 1, {vxtest::properties_message(prop)}));
			row.back()->addToScene(tsrc.get(), smgr);
			ASSERT_NE(row.back()->getSceneNode(), nullptr);
		}
		smgr->addCameraSceneNode(nullptr, v3f(0, 0, -60), v3f(0, 0, 0));

		driver->beginScene(video::ECBF_ALL, video::SColor(255, 30, 40, 60), 1.0f, 0,
				video::SExposedVideoData());
		smgr->drawAll();
		video::IImage *image = driver->createScreenShot();
		ASSERT_NE(image, nullptr) << log.joined();
		const std::string actual = ::testing::TempDir() + "/item_row_" +
				std::to_string(getpid()) + ".png";
		ASSERT_TRUE(driver->writeImageToFile(image, actual.c_str())) << log.joined();
		image->drop();
		driver->endScene();

		const std::string reference = std::string(VX_SOURCE_DIR) +
				"/tests/client/objects/display/references/item_row.png";
		if (std::getenv("VX_WRITE_REFERENCE_IMAGES"))
			std::system(("cp '" + actual + "' '" + reference + "'").c_str());
		const vxtest::ProcessResult compared = vxtest::run_process("compare",
				{"-metric", "AE", "-fuzz", "3%", actual, reference, "null:"});
		std::remove(actual.c_str());
		EXPECT_EQ(compared.err.substr(0, compared.err.find_first_of(" \n")), "0")
				<< compared.out << compared.err;
		row.clear();
	}
	device->drop();
}
