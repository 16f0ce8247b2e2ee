// The arithmetic of pointing, digging and placing against worked tables:
// reach from hostile item metadata, crack stages and dig delays, the param2
// of every placement rule, attachment, the player's column, the pulsing
// selection colour and bounded info texts.
#include "play/game_interact_rules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/text/string.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/items/tool.h"

namespace
{

TEST(GameInteractRules, ReachFromItemMetadataIsFiniteAndBounded)
{
	std::unique_ptr<IWritableItemDefManager> idef(createItemDefManager());
	struct Case
	{
		const char *range;
		f32 reach;
	};
	// "-1" and "nan" are not a range of the item's own: the hand's 4 holds.
	const Case cases[] = {{"nan", 4.0f}, {"inf", k_max_pointing_reach},
			{"1e30", k_max_pointing_reach}, {"-1", 4.0f}, {"abc", 0.0f}, {"7.5", 7.5f},
			{"0", 0.0f}};
	for (const Case &c : cases) {
		ItemStack wielded;
		wielded.name = "x:tool";
		wielded.count = 1;
		wielded.metadata.setString("range", c.range);
		const f32 reach = bounded_reach(getToolRange(wielded, ItemStack(), idef.get()));
		EXPECT_TRUE(std::isfinite(reach)) << c.range;
		EXPECT_FLOAT_EQ(reach, c.reach) << c.range;
	}
	EXPECT_EQ(bounded_reach(NAN), 0.0f);
	EXPECT_EQ(bounded_reach(-INFINITY), 0.0f);
}

TEST(GameInteractRules, DigTimeNeededFromHostileParameters)
{
	struct Case
	{
		bool diggable;
		f32 time;
		f32 needed;
	};
	const Case cases[] = {{true, 0.2f, 0.2f}, {true, 0.0f, 0.0f}, {true, -3.0f, 0.0f},
			{true, NAN, k_not_diggable_time}, {true, INFINITY, k_not_diggable_time},
			{true, 1e20f, k_not_diggable_time}, {false, 0.5f, k_not_diggable_time}};
	for (const Case &c : cases) {
		DigParams p;
		p.diggable = c.diggable;
		p.time = c.time;
		EXPECT_EQ(dig_time_needed_for(p), c.needed) << c.time;
	}
}

TEST(GameInteractRules, CrackStagesTruncateAndReachTheCount)
{
	struct Case
	{
		u32 stages;
		f32 dig_time;
		f32 needed;
		bool instant;
		u16 stage;
	};
	const Case cases[] = {
		{5, 0.0f, 1.0f, false, 0},
		{5, 0.19f, 1.0f, false, 0},
		{5, 0.21f, 1.0f, false, 1},
		{5, 0.99f, 1.0f, false, 4},
		{5, 1.0f, 1.0f, false, 5},
		{6, 0.5f, 1.0f, false, 3},
		{6, 0.33f, 2.0f, false, 0},
		{6, 0.34f, 2.0f, false, 1},
		{6, 1.99f, 2.0f, false, 5},
		{6, 2.5f, 2.0f, false, 7},
		// Instant digs and a needed time of 0 jump to the end, never divide.
		{5, 0.0f, 0.0f, true, 5},
		{6, 0.0f, 0.0f, false, 6},
		{5, 1e30f, 1e-30f, false, 65535},
	};
	for (const Case &c : cases)
		EXPECT_EQ(crack_stage_for(c.dig_time, c.needed, c.stages, c.instant), c.stage)
				<< c.stages << " stages, " << c.dig_time << " of " << c.needed;
}

TEST(GameInteractRules, DigDelayAfterACompletedDig)
{
	struct Case
	{
		f32 needed;
		u32 stages;
		bool instant;
		f32 repeat;
		f32 delay;
	};
	const Case cases[] = {
		{0.0f, 5, true, 0.0f, 0.15f},
		{10.0f, 5, false, 0.0f, 0.3f},
		{0.2f, 5, false, 1.0f, 0.8f},
		{0.5f, 5, false, 0.0f, 0.1f},
		{0.0f, 5, true, 0.5f, 0.5f},
		{10.0f, 5, false, 2.0f, 0.3f},
	};
	for (const Case &c : cases)
		EXPECT_NEAR(dig_delay_after(c.needed, c.stages, c.instant, c.repeat), c.delay, 1e-6f)
				<< c.needed << " s, repeat " << c.repeat;
}

TEST(GameInteractRules, WallmountedParam2)
{
	const v3s16 above(0, 1, 0);
	const v3f far_player(50.0f, 10.0f, 0.0f);
	struct Case
	{
		const char *what;
		v3s16 under;
		v3s16 above;
		bool rotate;
		NodeDrawType drawtype;
		v3f player;
		u8 param2;
	};
	const Case cases[] = {
		{"floor", {0, 0, 0}, {0, 1, 0}, false, NDT_NORMAL, far_player, 1},
		{"ceiling", {0, 2, 0}, {0, 1, 0}, false, NDT_NORMAL, far_player, 0},
		{"+X face of a wall", {0, 0, 0}, {1, 0, 0}, false, NDT_NORMAL, far_player, 3},
		{"-X face", {1, 0, 0}, {0, 0, 0}, false, NDT_NORMAL, far_player, 2},
		{"+Z face", {0, 0, 0}, {0, 0, 1}, false, NDT_NORMAL, far_player, 5},
		{"-Z face", {0, 0, 1}, {0, 0, 0}, false, NDT_NORMAL, far_player, 4},
		// q = above - player: (-5, 0) for the player at x = 5 nodes.
		{"floor, rotated (|q.X| > |q.Z|)", {0, 0, 0}, {0, 1, 0}, true, NDT_NORMAL, far_player, 7},
		{"ceiling, rotated", {0, 2, 0}, {0, 1, 0}, true, NDT_NORMAL, far_player, 6},
		{"floor, not rotated (along Z)", {0, 0, 0}, {0, 1, 0}, true, NDT_NORMAL,
			{0.0f, 10.0f, 50.0f}, 1},
		{"sign on a floor along Z", {0, 0, 0}, {0, 1, 0}, true, NDT_SIGNLIKE,
			{0.0f, 10.0f, 50.0f}, 7},
		// Torches: rotated in the quadrants q.X < 0, q.Z > 0 and the other
		// way round, inverted on a floor.
		{"torch on a floor, q (-5, 5)", {0, 0, 0}, {0, 1, 0}, true, NDT_TORCHLIKE,
			{50.0f, 10.0f, -50.0f}, 1},
		{"torch on a floor, q (-5, -5)", {0, 0, 0}, {0, 1, 0}, true, NDT_TORCHLIKE,
			{50.0f, 10.0f, 50.0f}, 7},
		{"torch on a ceiling, q (-5, 5)", {0, 2, 0}, {0, 1, 0}, true, NDT_TORCHLIKE,
			{50.0f, 10.0f, -50.0f}, 6},
	};
	(void)above;
	for (const Case &c : cases)
		EXPECT_EQ(wallmounted_place_param2(c.under, c.above, c.rotate, c.drawtype, c.player),
				c.param2)
				<< c.what;
}

TEST(GameInteractRules, FacedirParam2FromThePlayersQuadrant)
{
	const v3s16 under(0, 0, 0);
	struct Case
	{
		v3f player; // world units
		u8 param2;
	};
	// d = under - player node.
	const Case cases[] = {
		{{-30.0f, 0.0f, 0.0f}, 1},  // player west: d.X > 0
		{{30.0f, 0.0f, 0.0f}, 3},   // player east
		{{0.0f, 0.0f, -30.0f}, 0},  // player south: d.Z > 0
		{{0.0f, 0.0f, 30.0f}, 2},   // player north
		{{-30.0f, 0.0f, 30.0f}, 2}, // a tie goes to Z
		{{-44.0f, 0.0f, 26.0f}, 1}, // -4.4 rounds to -4, 2.6 to 3
		{{4.9f, 0.0f, -4.9f}, 0},   // the player's own node: Z, d.Z = 0
	};
	for (const Case &c : cases)
		EXPECT_EQ(facedir_place_param2(under, c.player), c.param2)
				<< c.player.X << "," << c.player.Z;
}

TEST(GameInteractRules, ColouredParam2KeepsTheRotationBits)
{
	struct Case
	{
		ContentParamType2 type;
		u8 param2;
		const char *palette_index;
		u8 result;
	};
	const Case cases[] = {
		{CPT2_COLOR, 0, "77", 77},
		{CPT2_COLORED_FACEDIR, 3, "0xff", 3},          // leading number: 0
		{CPT2_COLORED_FACEDIR, 3, "255", 0xe0 | 3},
		{CPT2_COLORED_FACEDIR, 0x1f, "64", 0x40 | 0x1f},
		{CPT2_COLORED_WALLMOUNTED, 5, "255", 0xf8 | 5},
		{CPT2_COLORED_WALLMOUNTED, 1, "16", 0x10 | 1},
		{CPT2_COLORED_4DIR, 2, "255", 0xfc | 2},
		{CPT2_COLORED_4DIR, 3, "8", 8 | 3},
		// Hostile texts: the leading number's low 8 bits.
		{CPT2_COLOR, 9, "abc", 0},
		{CPT2_COLOR, 9, "-5", 251},
		{CPT2_COLOR, 9, "300", 44},
		{CPT2_COLOR, 9, "99999999999999999999999", 0xff},
		{CPT2_COLORED_FACEDIR, 2, "-5", (251 & 0xe0) | 2},
		// No index, or a type without a palette: param2 stays.
		{CPT2_COLOR, 9, "", 9},
		{CPT2_FACEDIR, 2, "255", 2},
	};
	for (const Case &c : cases)
		EXPECT_EQ(coloured_place_param2(c.type, c.param2, c.palette_index), c.result)
				<< (int)c.type << " \"" << c.palette_index << "\"";
}

TEST(GameInteractRules, FacedirDirectionsAndAttachmentSupport)
{
	EXPECT_EQ(facedir_direction(0), v3s16(0, 0, 1));
	EXPECT_EQ(facedir_direction(1), v3s16(1, 0, 0));
	EXPECT_EQ(facedir_direction(2), v3s16(0, 0, -1));
	EXPECT_EQ(facedir_direction(3), v3s16(-1, 0, 0));
	EXPECT_EQ(facedir_direction(4), v3s16(0, -1, 0));
	EXPECT_EQ(facedir_direction(8), v3s16(0, 1, 0));
	// Every facedir turns to a unit vector.
	for (u8 fd = 0; fd < 24; ++fd) {
		const v3s16 d = facedir_direction(fd);
		EXPECT_EQ(std::abs(d.X) + std::abs(d.Y) + std::abs(d.Z), 1) << (int)fd;
	}

	const v3s16 p(10, 20, 30);
	struct Case
	{
		int attached;
		ContentParamType2 type;
		u8 facedir;
		v3s16 wall_dir;
		v3s16 support;
	};
	const Case cases[] = {
		{1, CPT2_WALLMOUNTED, 0, {1, 0, 0}, {11, 20, 30}},
		{1, CPT2_COLORED_WALLMOUNTED, 0, {0, 1, 0}, {10, 21, 30}},
		{1, CPT2_NONE, 0, {0, 1, 0}, {10, 19, 30}},
		{2, CPT2_FACEDIR, 1, {}, {11, 20, 30}},
		{2, CPT2_4DIR, 2, {}, {10, 20, 29}},
		{2, CPT2_NONE, 1, {}, {10, 20, 30}},
		{3, CPT2_WALLMOUNTED, 0, {1, 0, 0}, {10, 19, 30}},
		{4, CPT2_NONE, 0, {}, {10, 21, 30}},
		{7, CPT2_NONE, 0, {}, {10, 19, 30}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(attachment_support(c.attached, c.type, p, c.facedir, c.wall_dir), c.support)
				<< c.attached << " " << (int)c.type;
}

TEST(GameInteractRules, BuildWhereYouStandUsesThePlayersHeight)
{
	const v3s16 standing(0, 0, 0);
	struct Case
	{
		v3s16 above;
		f32 height;
		bool inside;
	};
	const Case cases[] = {
		{{0, 1, 0}, 17.0f, true},   // feet
		{{0, 2, 0}, 17.0f, true},   // head: ceil(1.7) = 2
		{{0, 3, 0}, 17.0f, false},  // above the head
		{{0, 3, 0}, 25.0f, true},   // a taller player
		{{0, 0, 0}, 17.0f, false},  // the standing node itself
		{{1, 1, 0}, 17.0f, false},  // beside
		{{0, 1, 0}, 0.0f, true},    // no height is one node
		{{0, 2, 0}, 0.0f, false},
		{{0, 2, 0}, NAN, false},    // a box that is not a number: one node
	};
	for (const Case &c : cases)
		EXPECT_EQ(inside_player_column(c.above, standing, c.height), c.inside)
				<< c.above.Y << " height " << c.height;
}

TEST(GameInteractRules, SelectionColourPulses)
{
	// At t = 0 the phase is -pi/2: red x 0.72, green x 0.8, blue x 0.88.
	EXPECT_EQ(pulsed_selection_colour(video::SColor(200, 255, 255, 255), 0),
			video::SColor(200, 184, 204, 224));
	// A quarter later (1250 ms) the phase is 0: red 0.8, green 0.88, blue 0.8.
	EXPECT_EQ(pulsed_selection_colour(video::SColor(255, 255, 255, 255), 1250),
			video::SColor(255, 204, 224, 204));
	// The period is five seconds.
	EXPECT_EQ(pulsed_selection_colour(video::SColor(255, 100, 150, 200), 5000 * 7 + 300),
			pulsed_selection_colour(video::SColor(255, 100, 150, 200), 300));
}

TEST(GameInteractRules, InfoTextIsPlainAndBounded)
{
	// Colour escapes and translation markup are gone.
	EXPECT_EQ(shown_info_text("\x1b(c@#ff0000)Chest\x1b(c@#ffffff) of \x1b(T@mod)gold\x1b" "E",
			          nullptr),
			L"Chest of gold");
	// A megabyte shows as at most the bound.
	const std::string huge(1 << 20, 'x');
	EXPECT_EQ(shown_info_text(huge, nullptr).size(), k_max_info_text);
	const std::string escapes = [] {
		std::string s;
		for (int i = 0; i < 100000; ++i)
			s += "\x1b(c@#123456)y";
		return s;
	}();
	const std::wstring shown = shown_info_text(escapes, nullptr);
	EXPECT_LE(shown.size(), k_max_info_text);
	EXPECT_EQ(shown.find(L'\x1b'), std::wstring::npos);
	// Invalid UTF-8 comes out as text, not raw bytes.
	const std::wstring bad = shown_info_text("ok \xff\xfe\xc3 end", nullptr);
	EXPECT_EQ(bad.substr(0, 3), L"ok ");
	for (wchar_t c : bad)
		EXPECT_TRUE(c < 0xd800 || c > 0xdfff);
}

} // namespace
