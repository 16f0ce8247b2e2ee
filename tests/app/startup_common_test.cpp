#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <memory>

#include <locale.h>

#include "app/startup.h"
#include "app/startup_common.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "mapgen/biome.h"
#include "mapgen/mapgen.h"
#include "server/world/map_settings_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace
{

typedef std::vector<std::pair<std::string, std::string>> KeyValues;

// Runs the real common initialisation in this process, then undoes it, so
// that every test starts from a process that never ran it.
class InitCommon : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_user = porting::path_user;
		m_old_locale = porting::path_locale;
		user = tmp.file("user");
		std::filesystem::create_directories(user);
		porting::path_user = user;
		porting::path_locale = tmp.file("locale");
	}

	void TearDown() override
	{
		uninit_common();
		g_logger.removeOutput(&file_log_output);
		g_settings_path.clear();
		g_first_run = false;
		g_disable_mod_security = false;
		porting::path_user = m_old_user;
		porting::path_locale = m_old_locale;
	}

	bool run(const KeyValues &args = {})
	{
		Settings cmd_args;
		for (const auto &kv : args)
			cmd_args.set(kv.first, kv.second);
		char arg0[] = "voxara";
		char *argv[] = {arg0, nullptr};
		return init_common(cmd_args, 1, argv);
	}

	vxtest::TempDir tmp;
	std::string user;

private:
	std::string m_old_user, m_old_locale;
};

// One line at every level, to see which of them the debug file takes.
void log_probes()
{
	dstream << "probe-none" << std::endl;
	errorstream << "probe-error" << std::endl;
	warningstream << "probe-warning" << std::endl;
	actionstream << "probe-action" << std::endl;
	infostream << "probe-info" << std::endl;
	verbosestream << "probe-verbose" << std::endl;
	tracestream << "probe-trace" << std::endl;
}

std::string probes_in(const std::string &text)
{
	std::string found;
	for (const char *level : {"none", "error", "warning", "action", "info", "verbose", "trace"}) {
		if (text.find(std::string("probe-") + level) != std::string::npos)
			found += std::string(found.empty() ? "" : " ") + level;
	}
	return found;
}

bool contains(const std::vector<std::string> &lines, const std::string &text)
{
	return std::find(lines.begin(), lines.end(), text) != lines.end();
}

} // namespace

TEST_F(InitCommon, FirstRun)
{
	vxtest::LogCapture info(LL_INFO);
	ASSERT_TRUE(run());
	EXPECT_EQ(g_settings_path, user + "/pelldorn.conf");
	EXPECT_TRUE(g_first_run);
	EXPECT_TRUE(contains(info.lines(),
			"Global configuration file: " + user + "/pelldorn.conf (first run)"));
	// The defaults are there beneath the empty user layer.
	EXPECT_EQ(g_settings->get("fps_max"), "60");
	EXPECT_TRUE(g_settings->getNames().empty());
}

TEST_F(InitCommon, ConfigurationFileCandidates)
{
	// Only the parent folder has one: it is read and will be written back.
	tmp.write("pelldorn.conf", "name = parent\n");
	ASSERT_TRUE(run());
	EXPECT_EQ(g_settings_path, user + "/../pelldorn.conf");
	EXPECT_FALSE(g_first_run);
	EXPECT_EQ(g_settings->get("name"), "parent");
	TearDown();
	SetUp();

	tmp.write("pelldorn.conf", "name = parent\n");
	tmp.write("user/pelldorn.conf", "name = user\n");
	ASSERT_TRUE(run());
	EXPECT_EQ(g_settings_path, user + "/pelldorn.conf");
	EXPECT_EQ(g_settings->get("name"), "user");
	TearDown();
	SetUp();

	tmp.write("elsewhere.conf", "name = commanded\n");
	ASSERT_TRUE(run({{"config", tmp.file("elsewhere.conf")}}));
	EXPECT_EQ(g_settings_path, tmp.file("elsewhere.conf"));
	EXPECT_EQ(g_settings->get("name"), "commanded");
}

TEST_F(InitCommon, CommandedConfigurationThatCannotBeRead)
{
	for (const std::string &path : {tmp.file("missing.conf"), tmp.path()}) {
		vxtest::LogCapture errors(LL_ERROR);
		EXPECT_FALSE(run({{"config", path}}));
		EXPECT_TRUE(contains(errors.lines(), "Could not read configuration from \"" + path + "\""))
				<< path;
		EXPECT_TRUE(g_settings_path.empty());
		TearDown();
		SetUp();
	}
}

TEST_F(InitCommon, OutdatedSettingsAreRewritten)
{
	struct Case
	{
		const char *config;
		KeyValues expected;           // read through g_settings afterwards
		std::vector<std::string> gone; // no longer in the user's layer
	};
	const Case cases[] = {
		{"opaque_water = true", {{"translucent_liquids", "false"}}, {"opaque_water"}},
		{"opaque_water = false", {{"translucent_liquids", "true"}}, {"opaque_water"}},
		{"enable_touch = false", {{"touch_controls", "false"}, {"touch_gui", "false"}},
				{"enable_touch"}},
		{"enable_touch = yes", {{"touch_controls", "true"}, {"touch_gui", "true"}},
				{"enable_touch"}},
		{"disable_anticheat = true",
				{{"anticheat_flags", "nodigging, nointeraction, nomovement"}},
				{"disable_anticheat"}},
		{"disable_anticheat = false",
				{{"anticheat_flags", "digging, interaction, movement"}},
				{"disable_anticheat", "anticheat_flags"}},
		{"touch_use_crosshair = true", {{"touch_interaction_style", "tap_crosshair"}},
				{"touch_use_crosshair"}},
		{"touch_use_crosshair = false", {{"touch_interaction_style", "tap"}},
				{"touch_use_crosshair"}},
		{"antialiasing = fxaa", {{"fxaa", "true"}, {"antialiasing", "none"}},
				{"antialiasing"}},
		// Only the exact lower-case word counts.
		{"antialiasing = FXAA", {{"fxaa", "false"}, {"antialiasing", "FXAA"}}, {}},
		// A default alone rewrites nothing.
		{"", {{"translucent_liquids", "true"}, {"touch_controls", "auto"}}, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.config);
		tmp.write("user/pelldorn.conf", std::string(c.config) + "\n");
		ASSERT_TRUE(run());
		for (const auto &kv : c.expected)
			EXPECT_EQ(g_settings->get(kv.first), kv.second) << kv.first;
		for (const std::string &name : c.gone)
			EXPECT_FALSE(g_settings->existsLocal(name)) << name;
		TearDown();
		SetUp();
	}
}

TEST_F(InitCommon, DebugFileLevels)
{
	const std::string deprecated = "Deprecated use of debug_log_level with an integer value; "
			"please update your configuration.";
	const std::string invalid = "Supplied invalid debug_log_level!  Assuming action level.";
	const std::string unknown = "Supplied unrecognized debug_log_level; using maximum.";
	struct Case
	{
		const char *level;
		const char *levels_in_file;  // null: no debug file at all
		std::vector<std::string> warnings;
	};
	const Case cases[] = {
		{nullptr, "none error warning action", {}},
		{"action", "none error warning action", {}},
		{"verbose", "none error warning action info verbose", {}},
		{"2", "none error warning action", {deprecated}},
		{"4", "none error warning action info verbose", {deprecated}},
		{"7", "none error warning action", {deprecated, invalid}},
		{"-1", nullptr, {}},   // no leading digit: unknown, see below
		{"0", nullptr, {deprecated}},
		{"loud", "none error warning action info verbose trace", {unknown}},
		{"", nullptr, {}},
	};
	for (const Case &c : cases) {
		const std::string level = c.level ? c.level : "(default)";
		SCOPED_TRACE(level);
		if (c.level)
			tmp.write("user/pelldorn.conf", std::string("debug_log_level = ") + c.level + "\n");
		std::filesystem::remove(user + "/debug.txt");
		vxtest::LogCapture warnings(LL_WARNING);
		ASSERT_TRUE(run());
		log_probes();
		const bool has_file = std::filesystem::exists(user + "/debug.txt");
		if (level == "-1") {
			// A sign is not a digit: the text is an unknown level name.
			EXPECT_TRUE(contains(warnings.lines(), unknown));
		} else if (c.levels_in_file) {
			ASSERT_TRUE(has_file);
			EXPECT_EQ(probes_in(vxtest::read_file(user + "/debug.txt")), c.levels_in_file);
		} else {
			EXPECT_FALSE(has_file);
		}
		for (const std::string &w : c.warnings)
			EXPECT_TRUE(contains(warnings.lines(), w)) << w;
		if (c.warnings.empty() && level != "-1") {
			for (const std::string &line : warnings.lines())
				EXPECT_EQ(line.find("debug_log_level"), std::string::npos) << line;
		}
		TearDown();
		SetUp();
	}
}

TEST_F(InitCommon, LogfileOption)
{
	ASSERT_TRUE(run({{"logfile", ""}}));
	log_probes();
	EXPECT_FALSE(std::filesystem::exists(user + "/debug.txt"));
	TearDown();
	SetUp();

	ASSERT_TRUE(run({{"logfile", tmp.file("my.log")}}));
	log_probes();
	EXPECT_FALSE(std::filesystem::exists(user + "/debug.txt"));
	EXPECT_EQ(probes_in(vxtest::read_file(tmp.file("my.log"))), "none error warning action");
	TearDown();
	SetUp();

	EXPECT_THROW(run({{"logfile", tmp.file("missing/debug.txt")}}), FileNotGoodException);
}

TEST_F(InitCommon, HttpLimitAndSandboxSwitch)
{
	tmp.write("user/pelldorn.conf", "curl_parallel_limit = abc\n");
	vxtest::LogCapture verbose(LL_VERBOSE);
	ASSERT_TRUE(run({{"insecure-no-sandbox", "true"}}));
	EXPECT_TRUE(contains(verbose.lines(), "httpfetch_init: parallel_limit=0"));
	EXPECT_TRUE(g_disable_mod_security);
}

// A German user environment switches the whole locale on at start-up
// (for the messages), yet numbers in the world's map settings keep their
// decimal point: the readers use the C library's conversions.
TEST_F(InitCommon, MapSettingsReadDecimalPointsUnderAGermanLocale)
{
	if (locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0))
		freelocale(german);
	else
		GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (tools/test-locale.sh makes it)";

	const vxtest::ScopedEnv lc_all("LC_ALL", "de_DE.UTF-8");
	ASSERT_TRUE(run());
	// The test means something only while the messages are German.
	EXPECT_STREQ(setlocale(LC_MESSAGES, nullptr), "de_DE.UTF-8");
	EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");

	const std::string meta =
			"mg_name = singlenode\n"
			"water_level = 7\n"
			"mg_biome_np_heat = 0.09, 50, (1000.5, 1000, 1000), 5349, 3, 0.09, 2.5\n"
			"mg_biome_np_humidity = {\n"
			"\toffset = 0.09\n"
			"\tpersistence = 0.09\n"
			"\tspread = (8.25, 8, 8)\n"
			"}\n"
			"[end_of_params]\n";
	tmp.write("map_meta.txt", meta);
	MapSettingsManager settings(tmp.file("map_meta.txt"));
	ASSERT_TRUE(settings.loadMapMeta());
	MapgenParams *params = settings.makeMapgenParams();
	ASSERT_NE(params, nullptr);
	const auto *biome = dynamic_cast<const BiomeParamsOriginal *>(params->bparams.get());
	ASSERT_NE(biome, nullptr);
	EXPECT_EQ(biome->np_heat.offset, 0.09f);
	EXPECT_EQ(biome->np_heat.spread.X, 1000.5f);
	EXPECT_EQ(biome->np_heat.persist, 0.09f);
	EXPECT_EQ(biome->np_heat.lacunarity, 2.5f);
	EXPECT_EQ(biome->np_humidity.offset, 0.09f);
	EXPECT_EQ(biome->np_humidity.persist, 0.09f);
	EXPECT_EQ(biome->np_humidity.spread.X, 8.25f);
	EXPECT_EQ(params->water_level, 7);

	// Written back with decimal points too: another manager reads the same.
	ASSERT_TRUE(settings.saveMapMeta());
	EXPECT_EQ(tmp.read("map_meta.txt").find("0,09"), std::string::npos);
	MapSettingsManager again(tmp.file("map_meta.txt"));
	ASSERT_TRUE(again.loadMapMeta());
	std::unique_ptr<MapgenParams> copy(again.makeMapgenParamsCopy());
	ASSERT_NE(copy, nullptr);
	const auto *reread = dynamic_cast<const BiomeParamsOriginal *>(copy->bparams.get());
	ASSERT_NE(reread, nullptr);
	EXPECT_EQ(reread->np_heat.offset, 0.09f);
	EXPECT_EQ(reread->np_heat.lacunarity, 2.5f);
	EXPECT_EQ(reread->np_humidity.persist, 0.09f);
	EXPECT_EQ(reread->np_humidity.spread.X, 8.25f);
}

// The same start-up seen from outside, in the program itself.
TEST(InitCommonProgram, StartUpFromTheCommandLine)
{
	vxtest::TempDir tmp;
	const std::string user = tmp.file("user");
	vxtest::ProcessOptions opts;
	opts.env = {{"VOXARA_USER_PATH", user}};
	// Every run below fails right after the common initialisation: a
	// server on a world whose game is not installed.
	tmp.write("w/world.zm", "gameid = not_installed_anywhere\n");
	const std::vector<std::string> server = {"--server", "--world", tmp.file("w")};
	auto with = [&](std::vector<std::string> args) {
		args.insert(args.end(), server.begin(), server.end());
		return args;
	};

	// First run: the debug file in the user folder takes the error line.
	auto r = vxtest::run_voxara(with({"--info"}), opts);
	EXPECT_EQ(r.exit_status, 1);
	EXPECT_NE(r.err.find("Global configuration file: " + user + "/pelldorn.conf (first run)"),
			std::string::npos) << r.err;
	const std::string debug_txt = vxtest::read_file(user + "/debug.txt");
	EXPECT_NE(debug_txt.find("ERROR[Main]: "), std::string::npos) << debug_txt;
	EXPECT_EQ(debug_txt.find("INFO[Main]: "), std::string::npos) << debug_txt;

	// A configuration only in the parent folder.
	tmp.write("pelldorn.conf", "debug_log_level = 0\ncurl_parallel_limit = abc\n");
	std::filesystem::remove(user + "/debug.txt");
	r = vxtest::run_voxara(with({"--verbose"}), opts);
	EXPECT_NE(r.err.find("Global configuration file: " + user + "/../pelldorn.conf\n"),
			std::string::npos) << r.err;
	EXPECT_NE(r.err.find("Deprecated use of debug_log_level"), std::string::npos);
	EXPECT_NE(r.err.find("httpfetch_init: parallel_limit=0"), std::string::npos);
	EXPECT_FALSE(std::filesystem::exists(user + "/debug.txt"));

	// --config naming what is no readable file.
	for (const std::string &path : {tmp.file("missing.conf"), tmp.path()}) {
		r = vxtest::run_voxara(with({"--config", path}), opts);
		EXPECT_TRUE(r.exited);
		EXPECT_EQ(r.exit_status, 1);
		EXPECT_NE(r.err.find("Could not read configuration from \"" + path + "\""),
				std::string::npos) << r.err;
	}

	// --logfile '' writes no debug file.
	std::filesystem::remove(tmp.file("pelldorn.conf"));
	r = vxtest::run_voxara(with({"--logfile", ""}), opts);
	EXPECT_EQ(r.exit_status, 1);
	EXPECT_FALSE(std::filesystem::exists(user + "/debug.txt"));

	// --logfile in a missing folder: the open error names the path.
	const std::string bad_log = tmp.file("missing/debug.txt");
	r = vxtest::run_voxara(with({"--logfile", bad_log}), opts);
	EXPECT_NE(r.err.find(bad_log), std::string::npos) << r.err;
	EXPECT_NE(r.exit_status, 0);
}
