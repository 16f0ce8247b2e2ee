// The sounds of the player's own actions, driven through the real game event
// bus with node definitions that have and lack dug sounds; the sound
// manager writes down what it is asked to play.
#include <gtest/gtest.h>

#include "client/core/game_events.h"
#include "client/core/sound_maker.h"
#include "tests/support/recording_sounds.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

// Outside the anonymous namespace: the test classes derive from it, and
// the tests may be compiled in a batch.
class SoundMakerTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ContentFeatures unknown;
		unknown.name = "unknown";
		unknown.sound_dug = SoundSpec("unknown_dug");
		m_ndef->set("unknown", std::move(unknown));
		ContentFeatures stone;
		stone.name = "test:stone";
		stone.sound_dug = SoundSpec("stone_dug", 0.7f);
		m_stone = m_ndef->set(stone.name, std::move(stone));
		ContentFeatures silent;
		silent.name = "test:silent";
		m_silent = m_ndef->set(silent.name, std::move(silent));
		m_maker.registerReceiver(&m_bus);
	}

	void put(GameEventType type) { m_bus.put(new SimpleTriggerEvent(type)); }

	// The names asked for since the last call, in order.
	std::vector<std::string> played()
	{
		std::vector<std::string> names;
		for (const RecordedSoundCall &call : m_sounds.calls) {
			EXPECT_EQ(call.what, "play");
			EXPECT_EQ(call.id, 0);
			names.push_back(call.spec.name);
		}
		m_sounds.calls.clear();
		return names;
	}

	std::unique_ptr<NodeDefManager> m_ndef = createNodeDefManager();
	RecordingSounds m_sounds;
	EventManager m_bus;
	SoundMaker m_maker{&m_sounds, m_ndef.get()};
	content_t m_stone = 0;
	content_t m_silent = 0;
	SoundSpec m_step{"footstep"};
};

using SoundMakerNames = std::vector<std::string>;

TEST_F(SoundMakerTest, FootstepsAreSpacedByTheirTimer)
{
	m_maker.update(0.0f, true, m_step);
	put(GAME_EVENT_VIEW_BOBBING_STEP);
	EXPECT_EQ(played(), SoundMakerNames{"footstep"});
	m_maker.update(0.02f, true, m_step);
	put(GAME_EVENT_VIEW_BOBBING_STEP);
	EXPECT_EQ(played(), SoundMakerNames{});
	m_maker.update(0.02f, true, m_step);
	// Landing counts as a step.
	put(GAME_EVENT_PLAYER_REGAIN_GROUND);
	EXPECT_EQ(played(), SoundMakerNames{"footstep"});
}

TEST_F(SoundMakerTest, WithoutFootstepSoundsTheTimersStandStill)
{
	m_maker.update(0.0f, false, m_step);
	put(GAME_EVENT_VIEW_BOBBING_STEP);
	put(GAME_EVENT_PLAYER_JUMP);
	put(GAME_EVENT_PLAYER_JUMP);
	// The step armed its timer without a sound; only the first jump sounds.
	EXPECT_EQ(played(), SoundMakerNames{"player_jump"});
	for (int i = 0; i < 20; ++i)
		m_maker.update(0.1f, false, m_step);
	put(GAME_EVENT_VIEW_BOBBING_STEP);
	put(GAME_EVENT_PLAYER_JUMP);
	EXPECT_EQ(played(), SoundMakerNames{});

	m_maker.update(0.2f, true, m_step);
	put(GAME_EVENT_VIEW_BOBBING_STEP);
	put(GAME_EVENT_PLAYER_JUMP);
	EXPECT_EQ(played(), (SoundMakerNames{"footstep", "player_jump"}));
}

TEST_F(SoundMakerTest, AnEmptyStepSoundNeitherPlaysNorArmsTheTimer)
{
	m_maker.update(0.0f, true, SoundSpec());
	put(GAME_EVENT_VIEW_BOBBING_STEP);
	EXPECT_EQ(played(), SoundMakerNames{});
	// Had the timer been armed, this step in the same frame would be quiet.
	m_maker.update(0.0f, true, m_step);
	put(GAME_EVENT_VIEW_BOBBING_STEP);
	EXPECT_EQ(played(), SoundMakerNames{"footstep"});
}

TEST_F(SoundMakerTest, EventsPlayTheirSounds)
{
	struct EventSoundCase
	{
		ZmEvent *event;
		SoundMakerNames names;
		f32 gain;
	};
	m_maker.m_player_leftpunch_sound = SoundSpec("dig_crumbly");
	m_maker.m_player_leftpunch_sound2 = SoundSpec("tool_use");
	m_maker.m_player_rightpunch_sound = SoundSpec("place");
	const content_t undefined = 1234;
	const EventSoundCase cases[] = {
		{new SimpleTriggerEvent(GAME_EVENT_PLAYER_DAMAGE), {"player_damage"}, 0.5f},
		{new SimpleTriggerEvent(GAME_EVENT_PLAYER_FALLING_DAMAGE), {"player_falling_damage"}, 0.5f},
		{new SimpleTriggerEvent(GAME_EVENT_CAMERA_PUNCH_LEFT), {"dig_crumbly", "tool_use"}, 1.0f},
		{new SimpleTriggerEvent(GAME_EVENT_CAMERA_PUNCH_RIGHT), {"place"}, 1.0f},
		{new NodeDugEvent(v3s16(1, 2, 3), MapNode(m_stone)), {"stone_dug"}, 0.7f},
		{new NodeDugEvent(v3s16(1, 2, 3), MapNode(m_silent)), {""}, 1.0f},
		{new NodeDugEvent(v3s16(0, 0, 0), MapNode(undefined)), {"unknown_dug"}, 1.0f},
		// A bare trigger of the dug type names no node: nothing plays.
		{new SimpleTriggerEvent(GAME_EVENT_NODE_DUG), {}, 1.0f},
	};
	for (const EventSoundCase &c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c.names));
		m_bus.put(c.event);
		for (const RecordedSoundCall &call : m_sounds.calls)
			EXPECT_FLOAT_EQ(call.spec.gain, c.gain);
		EXPECT_EQ(played(), c.names);
	}
}

TEST_F(SoundMakerTest, EmptyPunchSoundsStillSendTwoRequestsThatEndAtOnce)
{
	// The game empties both when nothing is pointed at.
	put(GAME_EVENT_CAMERA_PUNCH_LEFT);
	EXPECT_EQ(played(), (SoundMakerNames{"", ""}));

	// Without a device every sound ends as it is asked for.
	InspectableSounds dummy;
	SoundMaker maker(&dummy, m_ndef.get());
	EventManager bus;
	maker.registerReceiver(&bus);
	bus.put(new SimpleTriggerEvent(GAME_EVENT_CAMERA_PUNCH_LEFT));
	EXPECT_EQ(dummy.liveIds(), 0u);
}
