// The skin follows the GUI scale: sizes, and the check-box icon switching
// between the skin's own and the shipped images, each image decoded once.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/settings/settings.h"
#include "client/game/gui_skin_settings.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/null_driver.h"

#ifndef VX_SOURCE_DIR
#error "the tests need the source folder for the shipped images"
#endif

namespace
{

using namespace engine;

// Counts the image files decoded, by path.
class ImageCountingDriver : public video::CNullDriver
{
public:
	explicit ImageCountingDriver(io::IFileSystem *fs) : video::CNullDriver(fs, {320, 200}) {}
	video::IImage *createImageFromFile(const io::path &filename) override
	{
		++decoded[filename.c_str()];
		return video::CNullDriver::createImageFromFile(filename);
	}
	using video::CNullDriver::createImageFromFile;
	std::map<std::string, int> decoded;
};

// One suite, one process: the remembered icon and sprites live as long as
// the process, as in the program.
TEST(GuiSkinSettings, CheckBoxIconFollowsTheScaleAndEachImageLoadsOnce)
{
	Settings *settings = Settings::createLayer(SL_GLOBAL);
	io::IFileSystem *fs = io::createFileSystem();
	auto *driver = new ImageCountingDriver(fs);
	gui::IGUIEnvironment *env = gui::createGUIEnvironment(fs, driver, nullptr);
	gui::IGUISkin *skin = env->getSkin();
	ASSERT_NE(skin->getSpriteBank(), nullptr);
	const u32 start_icon = skin->getIcon(gui::EGDI_CHECK_BOX_CHECKED);
	const std::string pack = std::string(VX_SOURCE_DIR) + "/textures/base/pack/";

	struct IconCase
	{
		const char *gui_scaling;
		float density;
		// "" for the skin's own icon.
		const char *image;
		float scale;
	};
	const IconCase cases[] = {
		{"1.5", 1.0f, "", 1.5f},
		{"0.8", 2.0f, "checkbox_16.png", 1.6f},
		{"2.5", 1.0f, "checkbox_32.png", 2.5f},
		{"4", 1.0f, "checkbox_64.png", 4.0f},
		{"1.5", 1.0f, "", 1.5f},
		{"1.6", 1.0f, "checkbox_16.png", 1.6f},
		{"3.5", 1.0f, "checkbox_32.png", 3.5f},
		{"8", 1.0f, "checkbox_64.png", 8.0f},
		{"0.1", 1.0f, "", 0.5f},
		{"0", 1.0f, "", 0.5f},
		{"-3", 1.0f, "", 0.5f},
		{"100", 1.0f, "checkbox_64.png", 20.0f},
		{"1e9", 1.0f, "checkbox_64.png", 20.0f},
		{"nan", 1.0f, "", 1.0f},
	};
	std::map<std::string, u32> icon_of_image;
	for (const IconCase &c : cases) {
		SCOPED_TRACE(std::string(c.gui_scaling) + " x " + std::to_string(c.density));
		settings->set("gui_scaling", c.gui_scaling);
		apply_gui_skin_settings(env, driver, c.density, VX_SOURCE_DIR);
		EXPECT_FLOAT_EQ(skin->getScale(), c.scale);
		EXPECT_EQ(skin->getSize(gui::EGUI_DEFAULT_SIZE(0)), s32(21 * c.scale));
		const u32 icon = skin->getIcon(gui::EGDI_CHECK_BOX_CHECKED);
		if (!*c.image) {
			EXPECT_EQ(icon, start_icon);
			continue;
		}
		EXPECT_NE(icon, start_icon);
		// The same image gives the same sprite every time.
		auto [known, added] = icon_of_image.emplace(c.image, icon);
		EXPECT_EQ(known->second, icon);
	}
	EXPECT_EQ(icon_of_image.size(), 3u);
	EXPECT_EQ(driver->decoded, (std::map<std::string, int>{{pack + "checkbox_16.png", 1},
			{pack + "checkbox_32.png", 1}, {pack + "checkbox_64.png", 1}}));

	env->drop();
	driver->drop();
	fs->drop();
	delete settings;
}

} // namespace
