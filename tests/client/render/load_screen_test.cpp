// The load screen's geometry: progress ranges, the sliding segment, the
// bar's size limits and scaling, and where the second line goes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/render/load_screen.h"

namespace
{

TEST(LoadScreenRange, KnownPercent)
{
	struct PercentCase
	{
		int percent;
		bool drawn;
		s32 to;
	};
	const PercentCase cases[] = {{0, true, 0}, {50, true, 50}, {100, true, 100}, {101, false, 0},
			{-5, true, 0}};
	for (const PercentCase &c : cases) {
		const LoadScreenRange r = loadScreenRange(c.percent, nullptr, 0.5f);
		EXPECT_EQ(r.drawn, c.drawn) << c.percent;
		if (r.drawn) {
			EXPECT_EQ(r.from, 0);
			EXPECT_EQ(r.to, c.to) << c.percent;
		}
	}
}

TEST(LoadScreenRange, SlidingSegment)
{
	struct SlideCase
	{
		f32 start, dtime;
		f32 pos;
		s32 from, to;
	};
	const SlideCase cases[] = {{0, 0.5f, 25, 0, 25}, {130, 0, 130, 90, 100}, {139, 0, 139, 99, 100},
			{139, 0.1f, 4, 0, 4}, {0, std::numeric_limits<f32>::quiet_NaN(), 0, 0, 0}};
	for (const SlideCase &c : cases) {
		f32 pos = c.start;
		const LoadScreenRange r = loadScreenRange(1000, &pos, c.dtime);
		EXPECT_TRUE(r.drawn);
		EXPECT_NEAR(pos, c.pos, 1e-3) << c.start;
		EXPECT_EQ(r.from, c.from) << c.start;
		EXPECT_EQ(r.to, c.to) << c.start;
	}
}

TEST(LoadScreenBar, SizeLimitsAndScaling)
{
	EXPECT_EQ(loadScreenGuiScaling(0.1f), 0.5f);
	EXPECT_EQ(loadScreenGuiScaling(50.0f), 20.0f);
	EXPECT_EQ(loadScreenGuiScaling(std::numeric_limits<f32>::quiet_NaN()), 1.0f);

	const LoadScreenRange full{true, 0, 100};
	struct BarCase
	{
		u32 iw, ih;
		f32 density, scaling;
		u32 bw, bh;
	};
	const BarCase cases[] = {{100, 10, 1, 1, 200, 24}, {1000, 100, 1, 1, 600, 72},
			{100, 10, 1.5f, 2, 600, 72}, {300, 40, 1, 0.1f, 150, 20}, {300, 40, 1, 50, 6000, 800}};
	for (const BarCase &c : cases) {
		const LoadScreenBar bar = loadScreenBar(8000, 1000, c.iw, c.ih, c.density, c.scaling, full);
		ASSERT_TRUE(bar.drawn);
		EXPECT_EQ(bar.width, c.bw) << c.iw << "x" << c.ih << " " << c.scaling;
		EXPECT_EQ(bar.height, c.bh) << c.iw << "x" << c.ih << " " << c.scaling;
		EXPECT_EQ(bar.frame_dest.UpperLeftCorner.X, (s32)((8000 - c.bw) / 2));
		EXPECT_EQ(bar.frame_dest.getWidth(), (s32)c.bw);
	}
}

TEST(LoadScreenBar, FillingFollowsTheRange)
{
	const LoadScreenBar empty = loadScreenBar(800, 600, 100, 10, 1, 1, LoadScreenRange{true, 0, 0});
	EXPECT_EQ(empty.fill_dest.getWidth(), 0);
	const LoadScreenBar half = loadScreenBar(800, 600, 100, 10, 1, 1, LoadScreenRange{true, 0, 50});
	EXPECT_EQ(half.fill_dest.UpperLeftCorner.X, 300);
	EXPECT_EQ(half.fill_dest.LowerRightCorner.X, 400);
	EXPECT_EQ(half.fill_source.LowerRightCorner.X, 50);
	const LoadScreenBar slide = loadScreenBar(800, 600, 100, 10, 1, 1, LoadScreenRange{true, 90, 100});
	EXPECT_EQ(slide.fill_dest.UpperLeftCorner.X, 480);
	EXPECT_EQ(slide.fill_dest.LowerRightCorner.X, 500);
	EXPECT_EQ(slide.fill_source.UpperLeftCorner.X, 90);
	EXPECT_FALSE(loadScreenBar(800, 600, 100, 10, 1, 1, LoadScreenRange{}).drawn);
	EXPECT_FALSE(loadScreenBar(800, 600, 0, 10, 1, 1, LoadScreenRange{true, 0, 50}).drawn);
}

TEST(LoadScreenSubText, PlacedUnderTheBarOrCentred)
{
	const LoadScreenBar bar = loadScreenBar(800, 600, 100, 10, 1, 1, LoadScreenRange{true, 0, 50});
	// Bar 200 x 24, line 16: starts 8 inside the bar's left end, 12 + 8
	// below the centre.
	EXPECT_EQ(loadScreenSubTextPos(800, 600, bar, 16, 90), v2s32(400 - 100 + 8, 300 + 12 + 8));
	// A line taller than the bar decides the height.
	EXPECT_EQ(loadScreenSubTextPos(800, 600, bar, 40, 90), v2s32(400 - 100 + 20, 300 + 20 + 20));
	EXPECT_EQ(loadScreenSubTextPos(800, 600, LoadScreenBar{}, 16, 90), v2s32(400 - 45, 300 + 8 + 8));
}

} // namespace
