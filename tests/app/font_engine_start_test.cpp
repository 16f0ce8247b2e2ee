// The font engine as the program starts it for the client launcher: made
// over a GUI environment from the shipped default fonts, published as
// g_fontengine (and as the receiver of server fonts) exactly while its
// handle lives, never twice, and not at all when no font can be built.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/font_engine_start.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/video/null_driver.h"
#include "gui/fonts/font_engine.h"
#include "tests/support/global_settings.h"

namespace
{

// The build tree holds the default fonts under fonts/, beside bin/.
struct BuildTreeShareFolder
{
	BuildTreeShareFolder() : old(porting::path_share)
	{
		porting::path_share = std::filesystem::path(VX_VOXARA_BINARY).parent_path().parent_path().string();
	}
	~BuildTreeShareFolder() { porting::path_share = old; }
	std::string old;
};

class FontEngineStart : public ::testing::Test
{
protected:
	void TearDown() override
	{
		env->drop();
		driver->drop();
	}

	BuildTreeShareFolder share;
	// Made after the share folder is set: the default font paths point
	// into it.
	vxtest::GlobalSettings settings;
	engine::video::CNullDriver *driver =
			new engine::video::CNullDriver(nullptr, engine::core::dimension2d<engine::u32>(640, 480));
	engine::gui::IGUIEnvironment *env = engine::gui::createGUIEnvironment(nullptr, driver, nullptr);
};

TEST_F(FontEngineStart, PublishedWhileItsHandleLives)
{
	ASSERT_EQ(g_fontengine, nullptr);
	std::unique_ptr<FontEngineHandle> fonts = start_program_font_engine(env, [] { return 1.f; });
	ASSERT_NE(g_fontengine, nullptr);
	EXPECT_EQ(g_media_font_receiver, g_fontengine) << "server fonts reach it";
	gui::IGUIFont *font = g_fontengine->getFont(FontSpec(FONT_SIZE_UNSPECIFIED, FM_Standard));
	ASSERT_NE(font, nullptr);
	EXPECT_EQ(env->getSkin()->getFont(), font) << "the skin draws with the default font";
	EXPECT_NE(g_fontengine->getFont(FontSpec(FONT_SIZE_UNSPECIFIED, FM_Mono)), nullptr);

	// A second engine would leave users of the first with a dangling one.
	FontEngine *first = g_fontengine;
	EXPECT_THROW(start_program_font_engine(env, [] { return 1.f; }), BaseException);
	EXPECT_EQ(g_fontengine, first);
	EXPECT_EQ(g_media_font_receiver, first);

	fonts.reset();
	EXPECT_EQ(g_fontengine, nullptr);
	EXPECT_EQ(g_media_font_receiver, nullptr);
	// Its setting callbacks went with it.
	g_settings->set("font_size", "20");
}

TEST_F(FontEngineStart, NoFontAtAllLeavesNoEngine)
{
	for (const char *name : {"font_path", "font_path_bold", "font_path_italic", "font_path_bold_italic",
				 "mono_font_path", "mono_font_path_bold", "mono_font_path_italic",
				 "mono_font_path_bold_italic", "fallback_font_path"}) {
		Settings::getLayer(SL_BUILTIN)->set(name, "/nonexistent/font.ttf");
		g_settings->set(name, "/nonexistent/font.ttf");
	}
	try {
		start_program_font_engine(env, [] { return 1.f; });
		ADD_FAILURE() << "a font engine without fonts started";
	} catch (BaseException &e) {
		EXPECT_NE(std::string(e.what()).find("Failed to find a valid font"), std::string::npos) << e.what();
	}
	EXPECT_EQ(g_fontengine, nullptr);
	EXPECT_EQ(g_media_font_receiver, nullptr);
}

} // namespace
