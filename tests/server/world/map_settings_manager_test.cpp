#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "base/settings/noise_params.h"
#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "mapgen/mapgen.h"
#include "server/world/map_settings_manager.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace
{

class MapSettings : public ::testing::Test
{
protected:
	std::string metaPath() const { return tmp.file("map_meta.txt"); }

	bool contains(const std::vector<std::string> &lines, const std::string &line)
	{
		return std::find(lines.begin(), lines.end(), line) != lines.end();
	}

	vxtest::GlobalSettings globals;
	vxtest::TempDir tmp;
};

} // namespace

TEST_F(MapSettings, WithoutFileLoadFailsSilentlyAndGlobalsAnswer)
{
	g_settings->set("mg_name", "v5");
	MapSettingsManager mgr(metaPath());
	vxtest::LogCapture errors(LL_ERROR);
	vxtest::LogCapture info(LL_INFO);
	EXPECT_FALSE(mgr.loadMapMeta());
	EXPECT_TRUE(errors.lines().empty());
	EXPECT_TRUE(info.lines().empty());

	std::string value = "untouched";
	EXPECT_TRUE(mgr.getMapSetting("mg_name", value));
	EXPECT_EQ(value, "v5");
	// A built-in default answers from below the user configuration.
	EXPECT_TRUE(mgr.getMapSetting("water_level", value));
	EXPECT_EQ(value, "1");

	value = "untouched";
	EXPECT_FALSE(mgr.getMapSetting("no_such_setting", value));
	EXPECT_EQ(value, "untouched");
}

TEST_F(MapSettings, MissingEndTagIsAFormatErrorButKeepsWhatWasRead)
{
	tmp.write("map_meta.txt", "water_level = 20\nseed = 99\n");
	MapSettingsManager mgr(metaPath());
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(mgr.loadMapMeta());
	EXPECT_EQ(errors.lines(), std::vector<std::string>{
			"loadMapMeta: Format error. '[end_of_params]' missing?"});
	std::string value;
	ASSERT_TRUE(mgr.getMapSetting("seed", value));
	EXPECT_EQ(value, "99");
}

TEST_F(MapSettings, StoredValuesBeatThoseSetWithoutOverride)
{
	struct Case
	{
		bool in_file;
		bool override_meta;
		const char *expected;
	};
	const Case cases[] = {
		{true, false, "20"},
		{true, true, "15"},
		{false, false, "15"},
	};
	for (const Case &c : cases) {
		vxtest::TempDir dir;
		if (c.in_file)
			dir.write("map_meta.txt", "water_level = 20\n[end_of_params]\n");
		MapSettingsManager mgr(dir.file("map_meta.txt"));
		EXPECT_EQ(mgr.loadMapMeta(), c.in_file);
		EXPECT_TRUE(mgr.setMapSetting("water_level", "15", c.override_meta));
		std::string value;
		ASSERT_TRUE(mgr.getMapSetting("water_level", value));
		EXPECT_EQ(value, c.expected) << c.in_file << c.override_meta;
	}
}

TEST_F(MapSettings, SettingReportsWhatTheStoreDid)
{
	MapSettingsManager mgr(metaPath());
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(mgr.setMapSetting("bad name", "1"));
	EXPECT_FALSE(mgr.setMapSetting("water_level", "\"\"\"", true));
	EXPECT_TRUE(mgr.setMapSetting("water_level", "3", true));
}

TEST_F(MapSettings, NoiseParamsPreferGroupsOfUpperLayers)
{
	NoiseParams global_np(1, 2, v3f(3, 4, 5), 6, 7, 0.5f, 2.0f);
	g_settings->setNoiseParams("mg_biome_np_heat", global_np);
	MapSettingsManager mgr(metaPath());

	NoiseParams np;
	ASSERT_TRUE(mgr.getNoiseParams("mg_biome_np_heat", np));
	EXPECT_EQ(np.seed, 6);

	NoiseParams map_np(10, 20, v3f(30, 40, 50), 60, 2, 0.25f, 3.0f);
	EXPECT_TRUE(mgr.setMapSettingNoiseParams("mg_biome_np_heat", map_np, true));
	ASSERT_TRUE(mgr.getNoiseParams("mg_biome_np_heat", np));
	EXPECT_EQ(np.seed, 60);
	EXPECT_EQ(np.octaves, 2);

	// The one-line form is read too.
	g_settings->set("mg_np_line", "0.5, 1, (100, 100, 100), 42, 3, 0.6, 2.0");
	ASSERT_TRUE(mgr.getNoiseParams("mg_np_line", np));
	EXPECT_EQ(np.seed, 42);
	EXPECT_FALSE(mgr.getNoiseParams("mg_np_absent", np));
}

TEST_F(MapSettings, SaveBeforeParamsExistWritesNothing)
{
	MapSettingsManager mgr(metaPath());
	vxtest::LogCapture info(LL_INFO);
	EXPECT_FALSE(mgr.saveMapMeta());
	EXPECT_TRUE(contains(info.lines(), "saveMapMeta: mapgen_params not present! "
			"Server startup was probably interrupted."));
	EXPECT_FALSE(fs::PathExists(metaPath()));
}

TEST_F(MapSettings, ParamsFixTheSettingsAndAreSavedWhereFoldersAreMissing)
{
	const std::string path = tmp.file("a/b/map_meta.txt");
	MapSettingsManager mgr(path);
	mgr.setMapSetting("mg_name", "singlenode");
	mgr.setMapSetting("seed", "1234");
	mgr.setMapSetting("chunksize", "(2, 3, 4)", true);

	MapgenParams *params = mgr.makeMapgenParams();
	ASSERT_NE(params, nullptr);
	EXPECT_EQ(mgr.makeMapgenParams(), params);
	EXPECT_EQ(params->mgtype, MAPGEN_SINGLENODE);
	EXPECT_EQ(params->seed, 1234u);
	EXPECT_EQ(params->chunksize, v3s16(2, 3, 4));

	EXPECT_FALSE(mgr.setMapSetting("seed", "1"));
	EXPECT_FALSE(mgr.setMapSettingNoiseParams("mg_biome_np_heat", NoiseParams()));
	std::string value;
	ASSERT_TRUE(mgr.getMapSetting("seed", value));
	EXPECT_EQ(value, "1234");

	params->water_level = -7;
	ASSERT_TRUE(mgr.saveMapMeta());
	const std::string text = vxtest::read_file(path);
	ASSERT_GE(text.size(), 16u);
	EXPECT_EQ(text.substr(text.size() - 16), "[end_of_params]\n");

	// The settings parser reads it back, and so does another manager.
	Settings parsed("[end_of_params]");
	std::istringstream is(text);
	ASSERT_TRUE(parsed.parseConfigLines(is));
	EXPECT_EQ(parsed.get("water_level"), "-7");
	EXPECT_EQ(parsed.get("mg_name"), "singlenode");
	EXPECT_EQ(parsed.get("seed"), "1234");

	MapSettingsManager again(path);
	ASSERT_TRUE(again.loadMapMeta());
	std::unique_ptr<MapgenParams> copy(again.makeMapgenParamsCopy());
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(copy->water_level, -7);
	EXPECT_EQ(copy->chunksize, v3s16(2, 3, 4));
	EXPECT_EQ(again.getMapgenParams(), nullptr);
}

TEST_F(MapSettings, UnknownGeneratorFallsBackToTheDefaultWithAnErrorLine)
{
	tmp.write("map_meta.txt", "mg_name = nosuchgen\n[end_of_params]\n");
	MapSettingsManager mgr(metaPath());
	ASSERT_TRUE(mgr.loadMapMeta());
	vxtest::LogCapture errors(LL_ERROR);
	std::unique_ptr<MapgenParams> params(mgr.makeMapgenParamsCopy());
	const std::vector<std::string> lines = errors.lines();
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines[0], "EmergeManager: mapgen 'nosuchgen' not valid; falling back to v7");

	// No name at all: the default, without the fallback line.
	MapSettingsManager plain(tmp.file("none.txt"));
	g_settings->remove("mg_name");
	errors.clear();
	std::unique_ptr<MapgenParams> dflt(plain.makeMapgenParamsCopy());
	for (const std::string &line : errors.lines())
		EXPECT_EQ(line.find("falling back"), std::string::npos) << line;
}
