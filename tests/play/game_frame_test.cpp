// The arithmetic of the load screen's media line, the crack strip and the
// frame-time statistics, over tables of cases.
#include "play/game_frame.h"

#include <gtest/gtest.h>

#include <vector>

TEST(GameMediaProgress, SharesBarsAndSizes)
{
	struct Case
	{
		bool started;
		s64 received, total;
		u64 bytes;
		const char *text;
		const char *sub_text;
		int percent;
	};
	const Case cases[] = {
		{false, 0, 0, 0, "Media...", "", 31},
		{true, 0, 200, 0, "Media... 0%", "Files: 0 / 200\nSize: 0.00 KiB", 31},
		{true, 100, 200, 1024, "Media... 50%", "Files: 100 / 200\nSize: 1.00 KiB", 48},
		{true, 200, 200, 921600, "Media... 100%", "Files: 200 / 200\nSize: 900.00 KiB", 66},
		{true, 200, 200, 1048576, "Media... 100%", "Files: 200 / 200\nSize: 1.00 MiB", 66},
		// Nothing to fetch: the share is 0 until the downloader is done.
		{true, 0, 0, 0, "Media... 0%", "Files: 0 / 0\nSize: 0.00 KiB", 31},
		// Hostile announcements: more received than announced, a
		// hundred thousand files, sizes near 2^32 and beyond.
		{true, 300, 200, 0, "Media... 100%", "Files: 300 / 200\nSize: 0.00 KiB", 66},
		{true, 1, 100000, 4294967295ull, "Media... 0%",
			"Files: 1 / 100000\nSize: 4096.00 MiB", 31},
		{true, -5, 10, 0, "Media... 0%", "Files: -5 / 10\nSize: 0.00 KiB", 31},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.received) + " of " + std::to_string(c.total) + ", " +
				std::to_string(c.bytes) + " bytes");
		const MediaProgressScreen s =
				media_progress_screen(c.started, c.received, c.total, c.bytes);
		EXPECT_EQ(s.text, c.text);
		EXPECT_EQ(s.sub_text, c.sub_text);
		EXPECT_EQ(s.percent, c.percent);
	}
}

TEST(GameCrackFrames, FramesOfTheStrip)
{
	struct Case
	{
		u32 width, height, frames;
	};
	// A strip wider than high still has one frame: the crack stage is
	// taken modulo the count.
	for (const Case &c : {Case{16, 80, 5}, Case{16, 96, 6}, Case{0, 0, 5}, Case{16, 0, 5},
			     Case{0, 80, 5}, Case{16, 8, 1}}) {
		SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
		EXPECT_EQ(crack_frame_count(c.width, c.height), c.frames);
	}
}

TEST(GameJitterStats, WindowsOfThreeSeconds)
{
	struct Case
	{
		const char *what;
		std::vector<std::pair<int, f32>> runs; // frames of a length
		f32 avg, max_sample, max_fraction, tolerance;
	};
	const Case cases[] = {
		// Even frames: the average settles on the frame time, the last
		// closed window saw no excess worth the name.
		{"constant", {{600, 0.02f}}, 0.02f, 0.0f, 0.0f, 1e-4f},
		// A 0.5 s frame in the middle of a window (at 7.5 s of the one
		// from 6 to 9 s) shows once that window closes, as its excess
		// over the average of the moment (0.5 - 0.0392), relative to the
		// average at the close (about 0.0225 by then).
		{"one spike", {{375, 0.02f}, {1, 0.5f}, {160, 0.02f}}, 0.02f, 0.4608f, 19.6f, 1e-3f},
		// The very first frame closes a window at once: a spike there
		// is counted in that window and in no later one.
		{"spike at a window edge", {{1, 0.5f}, {200, 0.02f}}, 0.02f, 0.0f, 0.0f, 1e-3f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		JitterStats stats;
		for (const auto &[frames, dtime] : c.runs)
			for (int i = 0; i < frames; ++i)
				stats.update(dtime);
		EXPECT_NEAR(stats.avg, c.avg, 1e-3f);
		EXPECT_NEAR(stats.max_sample, c.max_sample, c.tolerance);
		EXPECT_NEAR(stats.max_fraction, c.max_fraction, std::max(c.tolerance, 0.05f * c.max_fraction));
	}

	// The edge spike as its window closes.
	JitterStats first;
	first.update(0.5f);
	EXPECT_NEAR(first.max_sample, 0.48f, 1e-5f);
	EXPECT_NEAR(first.max_fraction, 0.48f / 0.021f, 1e-3f);
	EXPECT_NEAR(first.counter, -2.5f, 1e-5f);
}
