// The profiler graph's log and what it draws, on a driver and a font that
// write down every line and label: bar and line modes, gaps, label texts,
// colours, and values no profiler should send.
#include "client/game/profiler_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/gui/IGUIFont.h"
#include "engine/video/null_driver.h"

namespace
{
using namespace engine;

struct DrawnLine
{
	core::vector2d<s32> from, to;
	video::SColor colour;
};

struct DrawnLabel
{
	std::wstring text;
	core::rect<s32> rect;
	video::SColor colour;
};

class LineRecorder : public video::CNullDriver
{
public:
	LineRecorder() : video::CNullDriver(nullptr, core::dimension2d<u32>(640, 480)) {}
	void draw2DLine(const core::vector2d<s32> &start, const core::vector2d<s32> &end, video::SColor colour) override
	{
		lines.push_back({start, end, colour});
	}
	std::vector<DrawnLine> lines;
};

// Every character 8 by 14 pixels.
class LabelRecorder : public gui::IGUIFont
{
public:
	void draw(const core::string<wchar_t> &text, const core::rect<s32> &position, video::SColor colour, bool,
			bool, const core::rect<s32> *) override
	{
		labels.push_back({std::wstring(text.c_str(), text.size()), position, colour});
	}
	core::dimension2d<u32> getDimension(const wchar_t *text) const override
	{
		return core::dimension2d<u32>(8 * (u32)std::wcslen(text), 14);
	}
	s32 getCharacterFromPos(const wchar_t *, s32) const override { return -1; }
	void setKerningWidth(s32) override {}
	void setKerningHeight(s32) override {}
	core::vector2d<s32> getKerning(wchar_t, wchar_t) const override { return {0, 0}; }
	void setInvisibleCharacters(const wchar_t *) override {}

	std::vector<DrawnLabel> labels;
};

class ProfilerGraphTest : public ::testing::Test
{
protected:
	~ProfilerGraphTest() override
	{
		driver->drop();
		font->drop();
	}
	void drawAt(s32 x_left = 10, s32 y_bottom = 400)
	{
		driver->lines.clear();
		font->labels.clear();
		graph.draw(x_left, y_bottom, driver, font);
	}
	std::vector<DrawnLabel> labelsIn(video::SColor colour) const
	{
		std::vector<DrawnLabel> out;
		for (const DrawnLabel &l : font->labels)
			if (l.colour == colour)
				out.push_back(l);
		return out;
	}

	ProfilerGraph graph;
	LineRecorder *driver = new LineRecorder();
	LabelRecorder *font = new LabelRecorder();
};

TEST_F(ProfilerGraphTest, KeepsTheLastTwoHundredFrames)
{
	for (int i = 0; i < 201; ++i)
		graph.put({{"frame", (float)i}});
	ASSERT_EQ(graph.getLog().size(), 200u);
	EXPECT_EQ(graph.getLog().front().values.at("frame"), 1.0f);
	EXPECT_EQ(graph.getLog().back().values.at("frame"), 200.0f);
}

TEST_F(ProfilerGraphTest, EmptyLogDrawsNothing)
{
	drawAt();
	EXPECT_TRUE(driver->lines.empty());
	EXPECT_TRUE(font->labels.empty());
}

TEST_F(ProfilerGraphTest, AlwaysZeroDrawsLabelsButNoLines)
{
	for (int i = 0; i < 5; ++i)
		graph.put({{"idle", 0.0f}});
	drawAt();
	EXPECT_TRUE(driver->lines.empty());
	ASSERT_EQ(font->labels.size(), 3u);
	EXPECT_EQ(font->labels[0].text, L"0");
	EXPECT_EQ(font->labels[1].text, L"0");
	EXPECT_EQ(font->labels[2].text, L"idle");
	// Maximum at the top, minimum at the bottom, name in the middle; the
	// text column starts 15 pixels past the 200 frames.
	EXPECT_EQ(font->labels[0].rect, core::rect<s32>(225, 348, 410, 362));
	EXPECT_EQ(font->labels[1].rect, core::rect<s32>(225, 386, 410, 400));
	EXPECT_EQ(font->labels[2].rect, core::rect<s32>(225, 367, 410, 381));
}

TEST_F(ProfilerGraphTest, SmallValuesAreBarsFromZero)
{
	const float values[] = {0.0f, 10.0f, 20.0f, 40.0f};
	for (float v : values)
		graph.put({{"load", v}});
	drawAt(10, 400);
	// The 0 of the first frame is no bar: a zero at the top of no range.
	// 10 of 40 is a quarter of 52 pixels, truncated.
	ASSERT_EQ(driver->lines.size(), 4u);
	const s32 heights[] = {0, 13, 26, 52};
	for (size_t i = 0; i < 4; ++i) {
		SCOPED_TRACE(i);
		EXPECT_EQ(driver->lines[i].from, core::vector2d<s32>(10 + (s32)i, 400));
		EXPECT_EQ(driver->lines[i].to, core::vector2d<s32>(10 + (s32)i, 400 - heights[i]));
	}
	EXPECT_EQ(font->labels[0].text, L"40");
	EXPECT_EQ(font->labels[1].text, L"0");
}

TEST_F(ProfilerGraphTest, LargeValuesAreALineRelativeToTheirMinimum)
{
	const float values[] = {100.0f, 150.0f, 125.0f};
	for (float v : values)
		graph.put({{"fps", v}});
	drawAt(10, 400);
	ASSERT_EQ(driver->lines.size(), 2u);
	EXPECT_EQ(driver->lines[0].from, core::vector2d<s32>(10, 400));
	EXPECT_EQ(driver->lines[0].to, core::vector2d<s32>(11, 348));
	EXPECT_EQ(driver->lines[1].from, core::vector2d<s32>(11, 348));
	EXPECT_EQ(driver->lines[1].to, core::vector2d<s32>(12, 374));
	EXPECT_EQ(font->labels[0].text, L"150");
	EXPECT_EQ(font->labels[1].text, L"100");
}

TEST_F(ProfilerGraphTest, AMissingFrameRestartsTheLine)
{
	graph.put({{"fps", 100.0f}});
	graph.put({{"fps", 150.0f}});
	graph.put({{"other", 1.0f}});
	graph.put({{"fps", 120.0f}});
	graph.put({{"fps", 130.0f}});
	drawAt(0, 400);
	std::vector<DrawnLine> fps;
	for (const DrawnLine &l : driver->lines)
		if (l.colour == video::SColor(0xFFC5000B))
			fps.push_back(l);
	// 0 -> 1, then nothing across the gap at 2 and from 3 to 4 only.
	ASSERT_EQ(fps.size(), 2u);
	EXPECT_EQ(fps[0].from.X, 0);
	EXPECT_EQ(fps[0].to.X, 1);
	EXPECT_EQ(fps[1].from.X, 3);
	EXPECT_EQ(fps[1].to.X, 4);
}

TEST_F(ProfilerGraphTest, LabelTexts)
{
	struct Case
	{
		float max;
		const wchar_t *label;
	} cases[] = {
		{12.5f, L"12.5"},
		{123456.0f, L"1.2346e+05"},
		{52.0f, L"52"},
		{0.333333f, L"0.333"},
		{-7.25f, L"-7.25"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.max);
		ProfilerGraph g;
		g.put({{"v", c.max}});
		font->labels.clear();
		g.draw(0, 400, driver, font);
		ASSERT_FALSE(font->labels.empty());
		EXPECT_EQ(font->labels[0].text, c.label);
	}
}

TEST_F(ProfilerGraphTest, NamesPastTheEighthAreGrey)
{
	std::map<std::string, float> values;
	for (char c = 'a'; c <= 'j'; ++c)
		values[std::string(1, c)] = 1.0f;
	graph.put(values);
	drawAt(0, 1000);
	const u32 expected[] = {0xFFC5000B, 0xFFFF950E, 0xFFAECF00, 0xFFFFD320, 0xFFFF420E, 0xFFFF8080, 0xFF729FCF,
		0xFFFF99CC, 0xFFC8C8C8, 0xFFC8C8C8};
	ASSERT_EQ(font->labels.size(), 30u);
	for (size_t i = 0; i < 10; ++i) {
		SCOPED_TRACE(i);
		const DrawnLabel &name = font->labels[i * 3 + 2];
		EXPECT_EQ(name.text, std::wstring(1, L'a' + (wchar_t)i));
		EXPECT_EQ(name.colour.color, expected[i]);
		// Each graph 52 pixels above the one before.
		EXPECT_EQ(font->labels[i * 3 + 1].rect.LowerRightCorner.Y, 1000 - 52 * (s32)i);
	}
}

TEST_F(ProfilerGraphTest, ValuesNoProfilerShouldSend)
{
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	graph.put({{"a", nan}, {"b", inf}, {"c", -inf}, {"d", 3.0f}});
	ASSERT_EQ(graph.getLog().back().values.size(), 1u);

	// A constant non-zero value: no range to divide by, a full bar.
	graph.put({{"d", 3.0f}});
	drawAt(0, 400);
	ASSERT_EQ(driver->lines.size(), 2u);
	EXPECT_EQ(driver->lines[1].to, core::vector2d<s32>(1, 348));

	// A range too large for a float: no line leaves the graph's band.
	ProfilerGraph wide;
	wide.put({{"w", -3e38f}});
	wide.put({{"w", 3e38f}});
	driver->lines.clear();
	wide.draw(0, 400, driver, font);
	for (const DrawnLine &l : driver->lines) {
		EXPECT_GE(l.to.Y, 400 - 52);
		EXPECT_LE(l.to.Y, 400);
	}

	// Ten thousand names: a frame keeps the first ones in name order.
	std::map<std::string, float> many;
	for (int i = 0; i < 10000; ++i)
		many["n" + std::to_string(10000 + i)] = (float)i;
	graph.put(many);
	EXPECT_EQ(graph.getLog().back().values.size(), ProfilerGraph::k_max_names);
	EXPECT_EQ(graph.getLog().back().values.begin()->first, "n10000");
}

} // namespace
