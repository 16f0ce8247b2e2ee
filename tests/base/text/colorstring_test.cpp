#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/text/colorstring.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

TEST(ColorString, FormsAndEdgeCases)
{
	struct Case
	{
		const char *text;
		u8 default_alpha;
		bool ok;
		u32 argb;
	};
	const Case cases[] = {
		{"#F00", 255, true, 0xFFFF0000},
		{"#F00", 128, true, 0x80FF0000},
		{"#F008", 128, true, 0x88FF0000},
		{"#F008", 255, true, 0x88FF0000},
		{"#00ff00", 255, true, 0xFF00FF00},
		{"#00FF00", 255, true, 0xFF00FF00},
		{"#00ff00", 16, true, 0x1000FF00},
		{"#00ff0080", 255, true, 0x8000FF00},
		{"#aBcDeF12", 255, true, 0x12ABCDEF},
		{"red", 128, true, 0xFFFF0000},
		{"RED", 255, true, 0xFFFF0000},
		{"Red", 255, true, 0xFFFF0000},
		{"red#8", 255, true, 0x88FF0000},
		{"red#80", 255, true, 0x80FF0000},
		{"red#", 128, true, 0xFFFF0000},
		{"rebeccapurple", 255, true, 0xFF663399},
		{"grey", 255, true, 0xFF808080},
		{"gray", 255, true, 0xFF808080},
		{"LightGoldenRodYellow", 255, true, 0xFFFAFAD2},
		{"red#123", 255, false, 0},
		{"red#g", 255, false, 0},
		{"#12345", 255, false, 0},
		{"#GGG", 255, false, 0},
		{"#", 255, false, 0},
		{"", 255, false, 0},
		{" #fff", 255, false, 0},
		{"#fff ", 255, false, 0},
		{"red ", 255, false, 0},
		{"#red", 255, false, 0},
		{"transparent", 255, false, 0},
		{"notacolour", 255, false, 0},
		{"averyveryverylongnamethatisnocolourname", 255, false, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		video::SColor color(0x01020304);
		EXPECT_EQ(parseColorString(c.text, color, true, c.default_alpha), c.ok);
		EXPECT_EQ(color.color, c.ok ? c.argb : 0x01020304u);
	}
}

TEST(ColorString, FailureIsReportedUnlessQuiet)
{
	vxtest::LogCapture errors(LL_ERROR);
	video::SColor color;
	EXPECT_FALSE(parseColorString("red#123", color, false));
	EXPECT_FALSE(parseColorString("#GGG", color, true));
	EXPECT_TRUE(parseColorString("blue", color, false));
	EXPECT_EQ(errors.lines(), std::vector<std::string>{"Invalid color: \"red#123\""});
}

TEST(ColorString, EncodeIsLowerCaseWithAlpha)
{
	EXPECT_EQ(encodeHexColorString(video::SColor(0xFF, 0x10, 0x20, 0x30)), "#102030ff");
	EXPECT_EQ(encodeHexColorString(video::SColor(0x00, 0xAB, 0xCD, 0xEF)), "#abcdef00");
	video::SColor back;
	ASSERT_TRUE(parseColorString(encodeHexColorString(video::SColor(0x12345678)), back, true));
	EXPECT_EQ(back.color, 0x12345678u);
}

// The name table holds exactly the CSS Color 4 keywords: the 147 names that
// Debian's webcolors knows as CSS3 names, plus rebeccapurple. The table has
// 148 sorted entries, so every one of these parsing right proves equality.
TEST(ColorString, NamesAreTheCssColorKeywords)
{
	const char *python = "/usr/bin/python3";
	ASSERT_TRUE(std::filesystem::exists(python));
	const auto r = vxtest::run_process(python, {"-c",
		"import webcolors\n"
		"names = dict(webcolors.CSS3_NAMES_TO_HEX)\n"
		"assert len(names) == 147, len(names)\n"
		"names['rebeccapurple'] = '#663399'\n"
		"for n, h in sorted(names.items()): print(n, h)\n"});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;

	std::istringstream is(r.out);
	std::string name, hex;
	size_t count = 0;
	while (is >> name >> hex) {
		SCOPED_TRACE(name);
		video::SColor color;
		ASSERT_TRUE(parseColorString(name, color, true, 0));
		EXPECT_EQ(color.color, 0xFF000000u | std::stoul(hex.substr(1), nullptr, 16));
		count++;
	}
	EXPECT_EQ(count, 148u);
}
