#include <gtest/gtest.h>

#include <sstream>

#include "mapgen/defaultsettings.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/porting.h"

namespace
{

class DefaultSettings : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_share = porting::path_share;
		porting::path_share = "/data/share";
		set_default_settings();
		porting::path_share = m_old_share;
		defaults = Settings::getLayer(SL_BUILTIN);
		ASSERT_NE(defaults, nullptr);
		Settings::createLayer(SL_GLOBAL);
	}

	void TearDown() override
	{
		for (int layer = SL_BUILTIN; layer <= SL_GLOBAL; ++layer)
			delete Settings::getLayer((SettingsLayer)layer);
	}

	Settings *defaults = nullptr;
	std::string m_old_share;
};

} // namespace

TEST_F(DefaultSettings, LayerHoldsEveryKeyOnce)
{
	const std::vector<std::string> names = defaults->getNames();
	EXPECT_EQ(names.size(), 396u);
	for (const std::string &name : names) {
		EXPECT_TRUE(Settings::checkNameValid(name)) << name;
		EXPECT_TRUE(Settings::checkValueValid(defaults->get(name))) << name;
	}
}

TEST_F(DefaultSettings, ValuesSurviveTheTextForm)
{
	std::ostringstream os;
	defaults->writeLines(os);
	Settings back;
	std::istringstream is(os.str());
	ASSERT_TRUE(back.parseConfigLines(is));
	const std::vector<std::string> names = defaults->getNames();
	EXPECT_EQ(back.getNames().size(), names.size());
	for (const std::string &name : names)
		EXPECT_EQ(back.get(name), defaults->get(name)) << name;
}

TEST_F(DefaultSettings, SpotChecksThroughTheUserLayer)
{
	const std::pair<const char *, const char *> expected[] = {
		{"fps_max", "60"},
		{"port", "30000"},
		{"remote_port", "30000"},
		{"mg_name", "v7"},
		{"dedicated_server_step", "0.09"},
		{"serverlist_url", ""},
		{"zendrik_url", ""},
		{"name", ""},
		{"motd", ""},
		{"fixed_map_seed", ""},
		{"keymap_slot11", ""},
		{"keymap_forward", "SYSTEM_SCANCODE_26|GAMEPAD_AXIS_MINUS_1"},
		{"chat_weblink_color", "#8888FF"},
		{"console_color", "(0,0,0)"},
		{"kick_msg_crash", "This server has experienced an internal error. You will now be disconnected."},
		{"chat_message_format", "<@name> @message"},
		{"zendrik_flag_blacklist", "nonfree, desktop_default"},
		{"texture_min_size", "192"},
		{"font_size", "16"},
		{"mono_font_size", "16"},
		{"chat_font_size", "0"},
		{"3d_paralax_strength", "0.025"},
		{"debug_log_level", "action"},
		{"curl_parallel_limit", "8"},
		{"font_path", "/data/share/fonts/Arimo-Regular.ttf"},
		{"fallback_font_path", "/data/share/fonts/DroidSansFallbackFull.ttf"},
		{"mono_font_path_bold_italic", "/data/share/fonts/Cousine-BoldItalic.ttf"},
		{"main_menu_script", "/data/share/builtin/ostravelund_menu/init.lua"},
		{"anticheat_flags", "digging, interaction, movement"},
		{"mg_flags", "caves, dungeons, light, decorations, biomes, ores"},
		{"mgv7_spflags", "mountains, ridges, nofloatlands, caverns"},
		{"mgvalleys_spflags", "altitude_chill, humid_rivers, vary_river_depth, altitude_dry"},
		{"mgcarpathian_spflags", "caverns, norivers"},
		{"mgv5_spflags", "caverns"},
		{"mgflat_spflags", "nolakes, nohills, nocaverns"},
		{"mgfractal_spflags", "terrain"},
		{"mgv6_spflags", "jungles, biomeblend, mudflow, snowbiomes, noflat, trees, temples"},
		{"clickable_chat_weblinks", "true"},
	};
	for (const auto &kv : expected)
		EXPECT_EQ(g_settings->get(kv.first), kv.second) << kv.first;

	EXPECT_FALSE(g_settings->exists("3d_parallax_strength"));
	EXPECT_FALSE(g_settings->exists("mgsinglenode_spflags"));
}

TEST_F(DefaultSettings, FlagSettingsReadThroughRecordedTables)
{
	u32 flags = 0;
	EXPECT_TRUE(g_settings->getFlagStrNoEx("anticheat_flags", flags, nullptr));
	EXPECT_EQ(flags, 7u);
	EXPECT_TRUE(g_settings->getFlagStrNoEx("mgv6_spflags", flags, nullptr));
	EXPECT_EQ(flags, 111u);

	g_settings->set("anticheat_flags", "nomovement");
	EXPECT_TRUE(g_settings->getFlagStrNoEx("anticheat_flags", flags, nullptr));
	EXPECT_EQ(flags, AC_DIGGING | AC_INTERACTION);
}

TEST_F(DefaultSettings, SecondCallFails)
{
	try {
		set_default_settings();
		FAIL() << "no exception";
	} catch (const BaseException &e) {
		EXPECT_STREQ(e.what(), "Setting layer 0 already exists");
	}
}
