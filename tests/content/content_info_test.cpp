#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

#include "content/content_info.h"
#include "tests/support/temp_dir.h"

namespace
{

std::string show(const ContentSpec &s)
{
	return s.type + "|" + s.name + "|" + s.title + "|" + s.description + "|" + s.author +
			"|" + std::to_string(s.release) + "|" + s.textdomain;
}

} // namespace

TEST(ContentInfo, KindAndInformationOfAFolder)
{
	struct Case
	{
		const char *what;
		std::map<std::string, std::string> files;
		ContentType type;
		std::string expected;
	} cases[] = {
		{"empty folder", {}, CONTENT_TYPE_UNKNOWN, "unknown|f||||0|f"},
		{"unknown with a description", {{"description.txt", "words"}}, CONTENT_TYPE_UNKNOWN,
				"unknown|f||words||0|f"},
		{"mod named in its conf", {{"init.lua", ""}, {"mod.conf", "name = other\n"}},
				CONTENT_TYPE_MOD, "mod|other||||0|other"},
		{"mod with a text domain",
				{{"init.lua", ""},
						{"mod.conf", "name = other\ntextdomain = td\nauthor = ann\n"
									"release = 42abc\ndescription = d\n"},
						{"description.txt", "not read"}},
				CONTENT_TYPE_MOD, "mod|other||d|ann|42|td"},
		{"game titled by name", {{"game.conf", "name = Big Game\n"}}, CONTENT_TYPE_GAME,
				"game|f|Big Game|||0|f"},
		{"game with a title and a name",
				{{"game.conf", "title = Shown\nname = ignored\n"}}, CONTENT_TYPE_GAME,
				"game|f|Shown|||0|f"},
		{"game with neither", {{"game.conf", "author = ann\n"}}, CONTENT_TYPE_GAME,
				"game|f|||ann|0|f"},
		{"texture pack", {{"texture_pack.conf", "title = Pretty\nname = tp\n"}},
				CONTENT_TYPE_TXP, "txp|tp|Pretty|||0|tp"},
		{"init.lua beats game.conf", {{"init.lua", ""}, {"game.conf", "name = g\n"}},
				CONTENT_TYPE_MOD, "mod|f||||0|f"},
		{"modpack.conf beats init.lua",
				{{"init.lua", ""}, {"modpack.conf", "name = pack\n"}}, CONTENT_TYPE_MODPACK,
				"modpack|pack||||0|pack"},
		{"old modpack marker", {{"modpack.txt", ""}}, CONTENT_TYPE_MODPACK,
				"modpack|f||||0|f"},
		{"binary configuration", {{"init.lua", ""}, {"mod.conf", std::string("\0\xff\x01=\n", 5)}},
				CONTENT_TYPE_MOD, "mod|f||||0|f"},
		{"huge release", {{"init.lua", ""}, {"mod.conf", "release = 99999999999\n"}},
				CONTENT_TYPE_MOD, "mod|f||||2147483647|f"},
	};
	for (const Case &c : cases) {
		vxtest::TempDir tmp;
		std::filesystem::create_directory(tmp.file("f"));
		for (const auto &[name, text] : c.files)
			tmp.write("f/" + name, text);
		EXPECT_EQ(getContentType(tmp.file("f")), c.type) << c.what;
		ContentSpec spec;
		spec.path = tmp.file("f");
		parseContentInfo(spec);
		EXPECT_EQ(show(spec), c.expected) << c.what;
	}
}

TEST(ContentInfo, AwkwardPathsAndFiles)
{
	vxtest::TempDir tmp;
	std::filesystem::create_directory(tmp.file("m"));
	tmp.write("m/init.lua", "");
	// A path ending in a separator has no last component.
	ContentSpec trailing;
	trailing.path = tmp.file("m") + "/";
	parseContentInfo(trailing);
	EXPECT_EQ(trailing.type, "mod");
	EXPECT_EQ(trailing.name, "");
	EXPECT_EQ(trailing.textdomain, "");

	// A 10 MiB description is read whole, bytes as they are.
	std::string big(10 * 1024 * 1024, 'd');
	big[5] = '\0';
	tmp.write("m/description.txt", big);
	ContentSpec spec;
	spec.path = tmp.file("m");
	parseContentInfo(spec);
	EXPECT_EQ(spec.description, big);

	// An unreadable configuration is no error: the fall-backs apply.
	tmp.write("m/mod.conf", "name = hidden\n");
	std::filesystem::permissions(tmp.file("m/mod.conf"), std::filesystem::perms::none);
	ContentSpec locked;
	locked.path = tmp.file("m");
	parseContentInfo(locked);
	if (geteuid() != 0) {
		EXPECT_EQ(locked.name, "m");
	}
	// A folder named like a marker does not count.
	std::filesystem::create_directory(tmp.file("d"));
	std::filesystem::create_directory(tmp.file("d/init.lua"));
	EXPECT_EQ(getContentType(tmp.file("d")), CONTENT_TYPE_UNKNOWN);
}
