// Frame arithmetic of tile animations, their reader, and the inputs that
// would divide by zero.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "tests/support/bytes.h"
#include "tests/support/tile_animations.h"
#include "world/common/tileanimation.h"

namespace
{

using vxtest::sheet_2d;
using vxtest::vertical_frames;

std::string modifier(const TileAnimationParams &a, v2u32 size, int frame)
{
	std::ostringstream os;
	a.getTextureModifer(os, size, frame);
	return os.str();
}

} // namespace

TEST(TileAnimation, FrameParametersModifiersAndCoordinates)
{
	struct Case
	{
		TileAnimationParams anim;
		v2u32 size;
		int frame;
		int count, length_ms;
		v2u32 frame_size;
		const char *modifier;
		v2f coords;
	};
	const Case cases[] = {
		{vertical_frames(16, 16, 2.0f), {16, 128}, 3, 8, 250, {16, 16}, "^[verticalframe:8:3", {0, 0.375f}},
		{sheet_2d(4, 2, 0.1f), {64, 32}, 5, 8, 100, {16, 16}, "^[sheet:4x2:1,1", {0.25f, 0.5f}},
		// Wider than tall frames: height 8 from an aspect of 2:1.
		{vertical_frames(2, 1, 1.0f), {16, 32}, 1, 4, 250, {16, 8}, "^[verticalframe:4:1", {0, 0.25f}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.modifier);
		int count = -1, length_ms = -1;
		v2u32 frame_size;
		c.anim.determineParams(c.size, &count, &length_ms, &frame_size);
		EXPECT_EQ(count, c.count);
		EXPECT_EQ(length_ms, c.length_ms);
		EXPECT_EQ(frame_size, c.frame_size);
		EXPECT_EQ(modifier(c.anim, c.size, c.frame), c.modifier);
		EXPECT_EQ(c.anim.getTextureCoords(c.size, c.frame), c.coords);
	}
	// Null outputs are skipped.
	sheet_2d(4, 2, 0.1f).determineParams({64, 32}, nullptr, nullptr, nullptr);
}

TEST(TileAnimation, FirstFrameOfAName)
{
	std::string name = "a^b:c";
	vertical_frames(16, 16, 1.0f).extractFirstFrame(name);
	EXPECT_EQ(name, "[combine:16x16:0,0=a\\^b\\:c");

	name = "x\\y";
	vertical_frames(16, 16, 1.0f).extractFirstFrame(name);
	EXPECT_EQ(name, "[combine:16x16:0,0=x\\\\y");

	name = "a^b:c";
	sheet_2d(4, 2, 1.0f).extractFirstFrame(name);
	EXPECT_EQ(name, "a^b:c^[sheet:4x2:0,0");

	name = "";
	sheet_2d(4, 2, 1.0f).extractFirstFrame(name);
	EXPECT_EQ(name, "");

	name = "plain.png";
	TileAnimationParams().extractFirstFrame(name);
	EXPECT_EQ(name, "plain.png");
}

TEST(TileAnimation, UnknownTypeReadsAsNoneAfterOneByte)
{
	std::istringstream is(vxtest::unhex("05 AA"));
	TileAnimationParams a = vertical_frames(1, 1, 1);
	a.deSerialize(is, 44);
	EXPECT_EQ(a.type, TAT_NONE);
	EXPECT_EQ(is.tellg(), 1);
}

TEST(TileAnimation, ReadsWhatItWrites)
{
	for (const TileAnimationParams &a : {vertical_frames(65535, 3, -2.5f), sheet_2d(255, 7, 0.25f)}) {
		std::ostringstream os;
		a.serialize(os, 44);
		std::istringstream is(os.str());
		TileAnimationParams b;
		b.deSerialize(is, 44);
		std::ostringstream again;
		b.serialize(again, 44);
		EXPECT_EQ(again.str(), os.str());
		EXPECT_EQ(b.type, a.type);
	}
}

// Peers and scripts choose every divisor; a zero anywhere gives no frames.
TEST(TileAnimation, ZeroDivisorsGiveNoFrames)
{
	struct Case
	{
		const char *what;
		TileAnimationParams anim;
		v2u32 size;
	};
	const Case cases[] = {
		{"aspect_w 0", vertical_frames(0, 16, 1.0f), {16, 128}},
		{"aspect_h 0", vertical_frames(16, 0, 1.0f), {16, 128}},
		{"frame height below 1", vertical_frames(16, 1, 1.0f), {8, 128}},
		{"frame count 0", vertical_frames(16, 16, 1.0f), {16, 8}},
		{"empty texture", vertical_frames(16, 16, 1.0f), {0, 0}},
		{"frames_w 0", sheet_2d(0, 2, 1.0f), {64, 32}},
		{"frames_h 0", sheet_2d(4, 0, 1.0f), {64, 32}},
		{"negative frames", sheet_2d(-4, 2, 1.0f), {64, 32}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		int count = -1, length_ms = -1;
		v2u32 frame_size(1, 1);
		c.anim.determineParams(c.size, &count, &length_ms, &frame_size);
		EXPECT_EQ(count, 0);
		EXPECT_EQ(modifier(c.anim, c.size, 3), "");
		const v2f coords = c.anim.getTextureCoords(c.size, 3);
		EXPECT_EQ(coords.X, coords.X) << "NaN";
		EXPECT_EQ(coords.Y, coords.Y) << "NaN";
	}
}

TEST(TileAnimation, HugeLengthsSaturate)
{
	int length_ms = 0;
	vertical_frames(16, 16, 1e30f).determineParams({16, 32}, nullptr, &length_ms, nullptr);
	EXPECT_EQ(length_ms, INT_MAX);
	sheet_2d(1, 1, -1e30f).determineParams({16, 16}, nullptr, &length_ms, nullptr);
	EXPECT_EQ(length_ms, INT_MIN);
}
