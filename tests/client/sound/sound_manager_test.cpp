// Sound ids with owner counts, the manager that plays nothing, and the
// volume settings mapped onto the master gain.
#include <climits>
#include <cmath>
#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "client/sound/sound_manager.h"
#include "tests/support/global_settings.h"
#include "tests/support/inspectable_sounds.h"
#include "world/common/sound_spec.h"

using namespace vxtest;

namespace
{

constexpr s32 k_highest_random_id = 2147483646;

// One step of an id scenario: allocate with n owners (expecting an id, or
// any random one when expect is 0), free, report, or check owners.
struct SoundIdStep
{
	enum Kind { ALLOCATE, FREE, REPORT, OWNERS } kind;
	s32 id;        // FREE, REPORT, OWNERS; ALLOCATE: the expected id, 0 for random
	u32 count;     // ALLOCATE, FREE: owners; OWNERS: the expected count
};

struct SoundIdCase
{
	const char *what;
	s32 start_next_id;
	std::vector<SoundIdStep> steps;
	std::vector<s32> removed; // what takeRemovedSounds hands out at the end
};

} // namespace

TEST(SoundIds, Table)
{
	using S = SoundIdStep;
	const std::vector<SoundIdCase> cases = {
		{"a fresh manager counts up", 1,
			{{S::ALLOCATE, 1, 1}, {S::ALLOCATE, 2, 1}, {S::ALLOCATE, 3, 2}, {S::OWNERS, 3, 2}}, {}},
		{"a freed id is not reused while the sequence goes on", 1,
			{{S::ALLOCATE, 1, 1}, {S::FREE, 1, 1}, {S::OWNERS, 1, 0}, {S::ALLOCATE, 2, 1}}, {}},
		{"freeing an unknown id changes nothing", 1,
			{{S::ALLOCATE, 1, 2}, {S::FREE, 77, 1}, {S::OWNERS, 1, 2}, {S::OWNERS, 77, 0}}, {}},
		{"two owners released at once free the id", 1,
			{{S::ALLOCATE, 1, 2}, {S::FREE, 1, 2}, {S::OWNERS, 1, 0}}, {}},
		{"releasing more owners than left frees the id", 1,
			{{S::ALLOCATE, 1, 1}, {S::FREE, 1, 2}, {S::OWNERS, 1, 0}}, {}},
		{"a reported id keeps its caller's owner", 1,
			{{S::ALLOCATE, 1, 2}, {S::REPORT, 1, 0}, {S::OWNERS, 1, 1}, {S::FREE, 1, 1},
				{S::OWNERS, 1, 0}},
			{1}},
		{"ids 0 and below are not reported", 1,
			{{S::ALLOCATE, 1, 2}, {S::REPORT, 0, 0}, {S::REPORT, -1, 0}, {S::REPORT, INT_MIN, 0},
				{S::OWNERS, 1, 2}},
			{}},
		{"an unknown id is still reported, in order", 1,
			{{S::ALLOCATE, 1, 1}, {S::REPORT, 9, 0}, {S::REPORT, 1, 0}, {S::OWNERS, 1, 0}}, {9, 1}},
		{"INT_MAX is never handed out", INT_MAX, {{S::ALLOCATE, 0, 1}}, {}},
	};
	for (const SoundIdCase &c : cases) {
		SCOPED_TRACE(c.what);
		InspectableSounds sounds;
		sounds.setNextId(c.start_next_id);
		for (const SoundIdStep &s : c.steps) {
			switch (s.kind) {
			case S::ALLOCATE: {
				const s32 got = sounds.allocateId(s.count);
				if (s.id != 0) {
					EXPECT_EQ(got, s.id);
				} else {
					EXPECT_GE(got, 1);
					EXPECT_LE(got, k_highest_random_id);
					EXPECT_EQ(sounds.nextId(), got + 1);
				}
				EXPECT_EQ(sounds.owners(got), s.count);
				break;
			}
			case S::FREE:
				sounds.freeId(s.id, s.count);
				break;
			case S::REPORT:
				sounds.reportRemovedSound(s.id);
				break;
			case S::OWNERS:
				EXPECT_EQ(sounds.owners(s.id), s.count) << "id " << s.id;
				break;
			}
		}
		EXPECT_EQ(sounds.takeRemovedSounds(), c.removed);
		EXPECT_TRUE(sounds.takeRemovedSounds().empty());
	}
}

// The candidate after an owned id is answered at random, not by stepping
// forward one by one, and the sequence then continues after the pick.
TEST(SoundIds, OwnedCandidateIsAnsweredWithARandomFreeId)
{
	InspectableSounds sounds;
	ASSERT_EQ(sounds.allocateId(1), 1);
	ASSERT_EQ(sounds.allocateId(1), 2);
	sounds.setNextId(1);
	const s32 picked = sounds.allocateId(1);
	EXPECT_NE(picked, 1);
	EXPECT_NE(picked, 2);
	// Stepping forward would have given 3.
	EXPECT_NE(picked, 3);
	EXPECT_EQ(sounds.owners(picked), 1u);
	EXPECT_EQ(sounds.allocateId(1), picked + 1);
}

// Every random pick lies in 1..2147483646 and the picks spread over the
// whole range (a modulo of a 31-bit value or a fixed fallback would not).
TEST(SoundIds, RandomPicksCoverTheWholeRange)
{
	InspectableSounds sounds;
	s32 lowest = INT_MAX, highest = 0;
	for (int i = 0; i < 2000; i++) {
		sounds.setNextId(INT_MAX);
		const s32 id = sounds.allocateId(1);
		ASSERT_GE(id, 1);
		ASSERT_LE(id, k_highest_random_id);
		lowest = std::min(lowest, id);
		highest = std::max(highest, id);
	}
	EXPECT_LT(lowest, k_highest_random_id / 100);
	EXPECT_GT(highest, k_highest_random_id / 100 * 99);
	EXPECT_EQ(sounds.liveIds(), 2000u);
}

TEST(DummySoundManager, PlayingEndsTheSoundAtOnce)
{
	InspectableSounds sounds;
	const s32 id = sounds.allocateId(2);
	ASSERT_EQ(id, 1);
	sounds.playSound(5, SoundSpec("dig"));
	sounds.playSoundAt(id, SoundSpec("dig"), v3f(1, 2, 3), v3f());
	// Id 0 is nobody's: nothing is allocated, nothing reported.
	sounds.playSound(0, SoundSpec("dig"));
	EXPECT_EQ(sounds.takeRemovedSounds(), (std::vector<s32>{5, 1}));
	EXPECT_EQ(sounds.owners(id), 1u);
	EXPECT_EQ(sounds.liveIds(), 1u);
	EXPECT_TRUE(sounds.loadSoundData("x", std::string("not ogg")));
	EXPECT_TRUE(sounds.loadSoundFile("y", "/nonexistent/y.ogg"));
}

namespace
{

struct VolumeCase
{
	const char *volume;       // sound_volume as stored
	const char *unfocused;    // sound_volume_unfocused
	const char *mute;
	bool window_active;
	f32 gain;                 // the master gain set
	const char *volume_after; // sound_volume afterwards
};

} // namespace

TEST(SoundVolumeControl, Table)
{
	const std::vector<VolumeCase> cases = {
		{"0.8", "1", "false", true, 0.8f, "0.8"},
		{"1.5", "1", "false", true, 1.0f, "1"},
		{"-2", "1", "false", true, 0.0f, "0"},
		{"0.5", "0.3", "false", false, 0.15f, "0.5"},
		// The unfocused factor applies only without the focus, and is
		// itself neither clamped nor stored back.
		{"0.5", "0.3", "false", true, 0.5f, "0.5"},
		{"0.5", "4", "false", false, 1.0f, "0.5"},
		{"0.5", "-1", "false", false, 0.0f, "0.5"},
		// Muted: the volume is not read, so not corrected either.
		{"1.5", "1", "true", true, 0.0f, "1.5"},
		{"abc", "1", "yes", true, 0.0f, "abc"},
		// Texts that are no number read as 0; one beyond float's range as
		// infinity, clamped and stored back.
		{"", "1", "false", true, 0.0f, ""},
		{"abc", "1", "false", true, 0.0f, "abc"},
		{"1e400", "1", "false", true, 1.0f, "1"},
		{"-1e400", "1", "false", true, 0.0f, "0"},
		{"nan", "1", "false", true, 0.0f, "0"},
		{"0.5", "nan", "false", false, 0.0f, "0.5"},
		{"0.5", "1e400", "false", false, 1.0f, "0.5"},
	};
	for (const VolumeCase &c : cases) {
		SCOPED_TRACE(std::string("volume \"") + c.volume + "\" unfocused \"" + c.unfocused + "\" mute " +
				c.mute + (c.window_active ? " active" : " inactive"));
		GlobalSettings settings;
		g_settings->set("sound_volume", c.volume);
		g_settings->set("sound_volume_unfocused", c.unfocused);
		g_settings->set("mute_sound", c.mute);
		InspectableSounds sounds;
		sound_volume_control(&sounds, c.window_active);
		ASSERT_TRUE(sounds.listener_gain.has_value());
		EXPECT_FALSE(std::isnan(*sounds.listener_gain));
		EXPECT_FLOAT_EQ(*sounds.listener_gain, c.gain);
		EXPECT_EQ(g_settings->get("sound_volume"), c.volume_after);
		EXPECT_EQ(g_settings->get("sound_volume_unfocused"), c.unfocused);
	}
}

// The defaults as shipped: 0.8, and 0.8 x 0.3 without the focus.
TEST(SoundVolumeControl, Defaults)
{
	GlobalSettings settings;
	InspectableSounds sounds;
	sound_volume_control(&sounds, true);
	EXPECT_FLOAT_EQ(*sounds.listener_gain, 0.8f);
	sound_volume_control(&sounds, false);
	EXPECT_FLOAT_EQ(*sounds.listener_gain, 0.24f);
	EXPECT_FALSE(g_settings->existsLocal("sound_volume"));
}
