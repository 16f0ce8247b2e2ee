#include "gui/fonts/font_engine.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "gui/fonts/freetype_font.h"
#include "tests/gui/fonts/font_test_driver.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{
using fonts::FreeTypeFont;

const std::string k_engine_fonts_dir = "/usr/share/fonts/truetype/dejavu/";

std::string readEngineFontFile(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream out;
	out << in.rdbuf();
	return out.str();
}

// Collects the log lines of one test.
class FontEngineLogCapture : public ILogOutput
{
public:
	void logRaw(LogLevel, std::string_view) override {}
	void log(LogLevel, const std::string &, const std::string &, const std::string &,
			std::string_view payload) override
	{
		lines.emplace_back(payload);
	}
	bool has(const std::string &part) const
	{
		for (const std::string &l : lines)
			if (l.find(part) != std::string::npos)
				return true;
		return false;
	}
	std::vector<std::string> lines;
};

// The settings layers with the font defaults pointing at the Debian faces,
// a GUI environment over the recording driver, and a font engine on top.
class FontEngineTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		defaults = Settings::createLayer(SL_BUILTIN);
		user = Settings::createLayer(SL_GLOBAL);
		const std::pair<const char *, std::string> values[] = {
			{"font_size", "16"}, {"mono_font_size", "16"}, {"font_bold", "false"}, {"font_italic", "false"},
			{"font_size_divisible_by", "1"}, {"mono_font_size_divisible_by", "1"}, {"font_shadow", "1"},
			{"font_shadow_alpha", "127"}, {"gui_scaling", "1.0"}, {"display_density_factor", "1"},
			{"dpi_change_notifier", "0"},
			{"font_path", k_engine_fonts_dir + "DejaVuSans.ttf"},
			{"font_path_bold", k_engine_fonts_dir + "DejaVuSans-Bold.ttf"},
			{"font_path_italic", k_engine_fonts_dir + "DejaVuSans-Oblique.ttf"},
			{"font_path_bold_italic", k_engine_fonts_dir + "DejaVuSans-BoldOblique.ttf"},
			{"mono_font_path", k_engine_fonts_dir + "DejaVuSansMono.ttf"},
			{"mono_font_path_bold", k_engine_fonts_dir + "DejaVuSansMono-Bold.ttf"},
			{"mono_font_path_italic", k_engine_fonts_dir + "DejaVuSansMono-Oblique.ttf"},
			{"mono_font_path_bold_italic", k_engine_fonts_dir + "DejaVuSansMono-BoldOblique.ttf"},
			{"fallback_font_path", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"},
		};
		for (const auto &[k, v] : values)
			defaults->set(k, v);
		driver = new fonttest::FontTestDriver();
		env = gui::createGUIEnvironment(nullptr, driver, nullptr);
		g_logger.addOutputMaxLevel(&log_capture, LL_INFO);
	}
	void TearDown() override
	{
		g_logger.removeOutput(&log_capture);
		delete engine;
		env->drop();
		driver->drop();
		delete user;
		delete defaults;
	}
	FontEngine &make()
	{
		engine = new FontEngine(env, [this] { return density; });
		return *engine;
	}
	FreeTypeFont *ttf(const FontSpec &spec, bool may_fail = false)
	{
		return dynamic_cast<FreeTypeFont *>(engine->getFont(spec, may_fail));
	}

	Settings *defaults = nullptr;
	Settings *user = nullptr;
	fonttest::FontTestDriver *driver = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	FontEngine *engine = nullptr;
	float density = 1.0f;
	FontEngineLogCapture log_capture;
};

struct DefaultSizeCase
{
	const char *text;
	u32 expected;
};

TEST_F(FontEngineTest, DefaultSizesAreClampedSettingTexts)
{
	const DefaultSizeCase cases[] = {
		{"16", 16}, {"100", 72}, {"3", 5}, {"abc", 5}, {"-20", 5}, {"99999999999999999999", 72}, {"nan", 5},
		{"24.9", 24},
	};
	make();
	for (const DefaultSizeCase &c : cases) {
		user->set("font_size", c.text);
		user->set("mono_font_size", c.text);
		engine->readSettings();
		EXPECT_EQ(engine->getDefaultFontSize(), c.expected) << c.text;
		EXPECT_EQ(engine->getFontSize(FM_Mono), c.expected) << c.text;
		EXPECT_EQ(engine->getFontSize(FM_Fallback), c.expected) << c.text;
		EXPECT_EQ(engine->getFontSize(FM_Unspecified), c.expected) << c.text;
	}
}

struct PixelSizeCase
{
	float density;
	const char *scaling;
	const char *divisor;
	u32 size;
	u32 expected;
};

TEST_F(FontEngineTest, PixelSizeFollowsDensityScalingAndDivisor)
{
	const PixelSizeCase cases[] = {
		{1, "1.5", "1", 16, 24},
		{1, "1.5", "5", 16, 25},
		{1, "0.01", "1", 16, 1},
		{1, "40", "1", 16, 500},
		{1, "1", "1", 0, 1},     // size 0 is not the default size
		{1, "1", "7", 3, 7},     // roundf(3/7) = 0: the step is the minimum
		{2, "1", "1", 16, 32},
		{1, "-3", "1", 16, 1},
		{1, "nan", "1", 16, 1},
		{1, "inf", "1", 16, 500},
		{1, "1", "-4", 16, 16},
		{1, "1", "abc", 16, 16},
		{1, "1", "100000", 16, 65535},
	};
	make();
	for (const PixelSizeCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.scaling << " / " << c.divisor << " size " << c.size);
		density = c.density;
		user->set("gui_scaling", c.scaling);
		user->set("font_size_divisible_by", c.divisor);
		EXPECT_EQ(engine->pixelSizeFor(c.size, FM_Standard), c.expected);
	}
	user->set("gui_scaling", "1");
	user->set("font_size_divisible_by", "1");
	FreeTypeFont *tiny = ttf(FontSpec(0));
	ASSERT_NE(tiny, nullptr);
	EXPECT_EQ(tiny->getFontSize(), 1u);
	EXPECT_NE(ttf(FontSpec(0)), ttf(FontSpec()));
}

TEST_F(FontEngineTest, FontsAreCachedPerRequestAndFacesPerFile)
{
	make();
	gui::IGUIFont *a = engine->getFont(FontSpec(20));
	EXPECT_EQ(engine->getFont(FontSpec(20)), a);
	EXPECT_NE(engine->getFont(FontSpec(20, FM_Standard, false, false, false)), a)
			<< "the server-media flag makes a distinct font";
	EXPECT_NE(engine->getFont(FontSpec(20, FM_Mono)), a);
	FreeTypeFont *s20 = ttf(FontSpec(20));
	FreeTypeFont *s24 = ttf(FontSpec(24));
	EXPECT_EQ(s20->getFace(), s24->getFace());
	// The skin's default font is the default request's font.
	EXPECT_EQ(env->getSkin()->getFont(), engine->getFont(FontSpec()));
	// Shadow settings reach the fonts, and the fallback is attached.
	EXPECT_EQ(s20->getShadowOffset(), 1u);
	EXPECT_EQ(s20->getShadowAlpha(), 127u);
	EXPECT_NE(s20->getFallback(), nullptr);
}

TEST_F(FontEngineTest, PathsComeFromTheSettingThenTheDefaultsLayer)
{
	make();
	FreeTypeFont *bold_mono = ttf(FontSpec(16, FM_Mono, true, false));
	ASSERT_NE(bold_mono, nullptr);
	EXPECT_STREQ(bold_mono->getFace()->handle()->family_name, "DejaVu Sans Mono");
	EXPECT_STREQ(bold_mono->getFace()->handle()->style_name, "Bold");

	// A missing file: the defaults layer's path serves, with the error line.
	user->set("mono_font_path_bold", "/nonexistent/Mono-Bold.ttf");
	engine->readSettings();
	bold_mono = ttf(FontSpec(16, FM_Mono, true, false));
	ASSERT_NE(bold_mono, nullptr);
	EXPECT_STREQ(bold_mono->getFace()->handle()->style_name, "Bold");
	EXPECT_TRUE(log_capture.has("FontEngine: Cannot load '/nonexistent/Mono-Bold.ttf'. Trying to fall back to another path."));

	// Neither: the exception, or null when the request may fail.
	defaults->set("mono_font_path_bold", "/nonexistent/too.ttf");
	engine->readSettings();
	EXPECT_THROW(engine->getFont(FontSpec(16, FM_Mono, true, false)), BaseException);
	EXPECT_EQ(engine->getFont(FontSpec(17, FM_Mono, true, false), true), nullptr);
}

TEST_F(FontEngineTest, NonFontPathsAreSkippedWithoutHanging)
{
	vxtest::TempDir dir;
	dir.write("notes.ttf", "this is not a font");
	for (const std::string &path : {std::string("/dev/zero"), dir.path(), dir.file("notes.ttf"), std::string("")}) {
		SCOPED_TRACE(path);
		user->set("font_path", path);
		delete engine;
		engine = nullptr;
		make();
		FreeTypeFont *font = ttf(FontSpec(16));
		ASSERT_NE(font, nullptr);
		EXPECT_STREQ(font->getFace()->handle()->family_name, "DejaVu Sans");
	}
}

TEST_F(FontEngineTest, FallbackModeIgnoresStyleAndMediaAndHasNoFallbackOrPreload)
{
	make();
	engine->setMediaFont("regular", readEngineFontFile(k_engine_fonts_dir + "DejaVuSerif.ttf"));
	FreeTypeFont *fallback = ttf(FontSpec(16, FM_Fallback, true, true, true));
	ASSERT_NE(fallback, nullptr);
	EXPECT_EQ(ttf(FontSpec(16, FM_Fallback)), fallback) << "bold and italic are dropped";
	EXPECT_STREQ(fallback->getFace()->handle()->family_name, "Droid Sans Fallback");
	EXPECT_EQ(fallback->getFallback(), nullptr);
	EXPECT_EQ(fallback->getPageCount(), 0u) << "no preload";
}

TEST_F(FontEngineTest, MediaFontsByNameAndMagic)
{
	make();
	const std::string serif = readEngineFontFile(k_engine_fonts_dir + "DejaVuSerif-Bold.ttf");
	const std::string woff = readEngineFontFile(vxtest::test_data_dir() + "/fonts/dejavu_ascii.woff");
	ASSERT_FALSE(woff.empty());

	engine->setMediaFont("Bold", serif);
	EXPECT_TRUE(log_capture.has("Ignoring unrecognized media font: Bold"));
	engine->setMediaFont("bold", std::string(5000, 'r'));
	EXPECT_TRUE(log_capture.has("Rejecting media font with unrecognized magic"));
	EXPECT_STREQ(ttf(FontSpec(16, FM_Standard, true))->getFace()->handle()->family_name, "DejaVu Sans");

	// The WOFF is accepted; a second "bold" is ignored until the media go.
	engine->setMediaFont("bold", woff);
	engine->setMediaFont("bold", serif);
	FreeTypeFont *bold = ttf(FontSpec(16, FM_Standard, true));
	EXPECT_LT(bold->getFace()->handle()->num_glyphs, 200) << "the ASCII subset from the WOFF";
	FreeTypeFont *no_media = ttf(FontSpec(16, FM_Standard, true, false, false));
	EXPECT_STREQ(no_media->getFace()->handle()->family_name, "DejaVu Sans");
	EXPECT_STREQ(no_media->getFace()->handle()->style_name, "Bold");
	EXPECT_NE(bold->getFace(), no_media->getFace());

	engine->clearMediaFonts();
	engine->setMediaFont("bold", serif);
	EXPECT_STREQ(ttf(FontSpec(16, FM_Standard, true))->getFace()->handle()->family_name, "DejaVu Serif");
}

TEST_F(FontEngineTest, HostileMediaFontsLeaveTheSettingsFonts)
{
	make();
	const std::string ttf_bytes = readEngineFontFile(k_engine_fonts_dir + "DejaVuSans.ttf");
	const std::string woff = readEngineFontFile(vxtest::test_data_dir() + "/fonts/dejavu_ascii.woff");
	const std::pair<std::string, std::string> cases[] = {
		{"", ttf_bytes},
		{"../x", ttf_bytes},
		{std::string(10000, 'b'), ttf_bytes},
		{std::string("bold\0x", 6), ttf_bytes},
		{"regular", ""},
		{"regular", std::string("\0\1\0\0\0", 5)},
		{"italic", woff.substr(0, 100)},
		{"mono", std::string(100 * 1024 * 1024, '\0')},
	};
	for (const auto &[name, bytes] : cases)
		engine->setMediaFont(name, bytes);
	for (const FontSpec &spec : {FontSpec(16), FontSpec(16, FM_Standard, false, true), FontSpec(16, FM_Mono)}) {
		FreeTypeFont *font = ttf(spec);
		ASSERT_NE(font, nullptr);
		EXPECT_NE(std::string(font->getFace()->handle()->family_name).find("DejaVu"), std::string::npos);
	}
	EXPECT_TRUE(log_capture.has("FontEngine: Cannot load media font 'regular'. Falling back to client settings."));
}

TEST_F(FontEngineTest, SettingChangesWaitForHandleReload)
{
	make();
	FreeTypeFont *before = ttf(FontSpec(16));
	EXPECT_EQ(before->getShadowOffset(), 1u);
	user->set("font_shadow", "3");
	user->set("gui_scaling", "2");
	EXPECT_EQ(ttf(FontSpec(16)), before) << "nothing changes before the frame's reload";
	engine->handleReload();
	FreeTypeFont *after = ttf(FontSpec(16));
	EXPECT_EQ(after->getShadowOffset(), 3u);
	EXPECT_EQ(after->getFontSize(), 32u);
	EXPECT_EQ(ttf(FontSpec(16, FM_Mono))->getShadowOffset(), 3u);
	EXPECT_EQ(env->getSkin()->getFont(), engine->getFont(FontSpec()));
	// One reload per burst: a second call without a change keeps the fonts.
	engine->handleReload();
	EXPECT_EQ(ttf(FontSpec(16)), after);
}

TEST_F(FontEngineTest, TheGamesMediaSinkReachesTheEngineWhileItLives)
{
	make();
	ASSERT_EQ(g_media_font_receiver, engine);
	g_media_font_receiver->setMediaFont("mono", readEngineFontFile(k_engine_fonts_dir + "DejaVuSerif.ttf"));
	EXPECT_STREQ(ttf(FontSpec(16, FM_Mono))->getFace()->handle()->family_name, "DejaVu Serif");
	delete engine;
	engine = nullptr;
	EXPECT_EQ(g_media_font_receiver, nullptr);
}

TEST_F(FontEngineTest, TheDestructorLeavesNoCallbackBehind)
{
	make();
	delete engine;
	engine = nullptr;
	EXPECT_EQ(g_settings->deregisterAllChangedCallbacks(engine), 0u);
	user->set("font_size", "20"); // would touch a freed engine
	SUCCEED();
}

TEST_F(FontEngineTest, TextMeasuresUseTheRequestedFont)
{
	make();
	const FontSpec spec(16);
	EXPECT_EQ(engine->getTextHeight(spec), ttf(spec)->getLineHeight());
	EXPECT_EQ(engine->getLineHeight(spec), static_cast<s32>(ttf(spec)->getLineHeight()));
	EXPECT_EQ(engine->getTextWidth(L"abc", spec), ttf(spec)->getDimension(L"abc").Width);
	EXPECT_LT(engine->getTextWidth(L"abc", FontSpec(12)), engine->getTextWidth(L"abc", FontSpec(24)));
}

} // namespace
