// Texture override files read from real files in temporary texture
// folders, and the order in which the folders of "texture_path" apply.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "base/settings/settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "world/common/texture_override.h"
#include "world/items/itemdef.h"

namespace
{

typedef std::tuple<std::string, u32, std::string, int> Row;

std::vector<Row> rows(const std::vector<TextureOverride> &overrides)
{
	std::vector<Row> result;
	for (const TextureOverride &o : overrides)
		result.emplace_back(o.id, (u32)o.target, o.texture, o.world_scale);
	return result;
}

} // namespace

TEST(TextureOverride, ReadsTheLinesOfAFile)
{
	vxtest::TempDir dir;
	const std::string path = dir.file("override.txt");
	const char *lines[] = {
		"mymod:dirt top,bottom grass.png",
		"  mymod:stone all,align_world=4 stone2.png  ",
		"mymod:stone inventory",
		"mymod:stone tops x.png",
		"mymod:stone top,tops x.png",
		"mymod:stone top,align_world=300 x.png",
		"mymod:stone top,align_world=-5 x.png",
		"a  top b.png",
		"mymod:stone wield,top x.png",
		"# mymod:stone top x.png",
		"",
		"mymod:stone top,align_world=99999999999999 big.png",
		"mymod:stone top,align_world=abc text.png",
		"mymod:stone overlay_right,special6,overlay_* y.png extra fields",
		"mymod:stone align_world=2 none.png",
	};
	std::string text;
	for (const char *line : lines)
		text += std::string(line) + "\r\n";
	vxtest::write_file(path, text);

	vxtest::LogCapture warnings(LL_WARNING);
	const TextureOverrideSource source(path);

	EXPECT_EQ(rows(source.getNodeTileOverrides()), (std::vector<Row>{
		{"mymod:dirt", 0x3, "grass.png", 0},
		{"mymod:stone", 0x3F, "stone2.png", 4},
		{"mymod:stone", 0x1, "x.png", 0},
		{"mymod:stone", 0x1, "x.png", 255},
		{"mymod:stone", 0x1, "x.png", 0},
		{"mymod:stone", 0x81, "x.png", 0},
		{"mymod:stone", 0x1, "big.png", 255},
		{"mymod:stone", 0x1, "text.png", 0},
		{"mymod:stone", 0xFE000, "y.png", 0},
	}));
	EXPECT_EQ(rows(source.getItemTextureOverrides()), (std::vector<Row>{
		{"mymod:stone", 0x81, "x.png", 0},
	}));

	const std::string at = path + ":";
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
		at + "3 Syntax error in texture override \"mymod:stone inventory\": "
				"Expected 3 arguments, got 2",
		at + "4 Syntax error in texture override \"mymod:stone tops x.png\": "
				"Unknown target \"tops\"",
		at + "5 Syntax error in texture override \"mymod:stone top,tops x.png\": "
				"Unknown target \"tops\"",
	}));
}

TEST(TextureOverride, MissingFileGivesNothingQuietly)
{
	vxtest::TempDir dir;
	vxtest::LogCapture warnings(LL_WARNING);
	const TextureOverrideSource source(dir.file("no/override.txt"));
	EXPECT_TRUE(source.getNodeTileOverrides().empty());
	EXPECT_TRUE(source.getItemTextureOverrides().empty());
	EXPECT_TRUE(warnings.lines().empty());
}

class TexturePaths : public testing::Test
{
protected:
	std::unique_ptr<Settings> m_global{Settings::createLayer(SL_GLOBAL)};
	vxtest::TempDir m_dir;

	std::string folder(const std::string &name)
	{
		std::filesystem::create_directories(m_dir.file(name));
		return m_dir.file(name);
	}
};

TEST_F(TexturePaths, LaterEntriesComeFirstSoEarlierOnesWin)
{
	const std::string a = folder("A"), a_sub = folder("A/sub"), b = folder("B");
	folder("A/_hidden");
	folder("A/.git");
	vxtest::write_file(a + "/override.txt", "stone inventory,wield a.png\n");
	vxtest::write_file(a_sub + "/override.txt", "stone wield sub.png\n");
	vxtest::write_file(b + "/override.txt", "stone inventory,wield b.png\nstone top b_top.png\n");
	vxtest::write_file(a + "/_hidden/override.txt", "stone inventory hidden.png\n");

	g_settings->set("texture_path", a + ";" + m_dir.file("missing") + ";" + b);
	EXPECT_EQ(getTexturePathsReversed(), (std::vector<std::string>{b, a, a_sub}));

	auto idef = createItemDefManager();
	ItemDefinition stone;
	stone.name = "stone";
	idef->registerItem(stone);
	std::vector<std::string> node_textures;
	forEachTextureOverrideFile([&](const TextureOverrideSource &source) {
		idef->applyTextureOverrides(source.getItemTextureOverrides());
		for (const TextureOverride &o : source.getNodeTileOverrides())
			node_textures.push_back(o.texture);
	});
	EXPECT_EQ(idef->get("stone").inventory_image.name, "a.png");
	EXPECT_EQ(idef->get("stone").wield_image.name, "sub.png");
	EXPECT_EQ(node_textures, (std::vector<std::string>{"b_top.png"}));
}

TEST_F(TexturePaths, EmptySettingGivesNoFolders)
{
	g_settings->set("texture_path", "");
	EXPECT_TRUE(getTexturePathsReversed().empty());
}
