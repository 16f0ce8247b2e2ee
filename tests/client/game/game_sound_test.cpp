// The game's sound over OpenAL Soft's null backend and without a device:
// which manager the game gets, and a dug node raised on the game's bus by
// the client side reaching the sound thread through the sound maker.
#include <cstdlib>

#include <gtest/gtest.h>

#include "client/game/game_sound.h"
#include "client/sound/proxy_sound_manager.h"
#include "client/sound/sound_singleton.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

// Outside the anonymous namespace: the test classes derive from it, and
// the tests may be compiled in a batch.
class GameSoundTest : public ::testing::Test
{
protected:
	void TearDown() override { g_sound_manager_singleton.reset(); }
	GlobalSettings m_settings;
};

TEST_F(GameSoundTest, WithoutADeviceTheGamePlaysSilently)
{
	g_sound_manager_singleton.reset();
	GameSound game_sound;
	EXPECT_FALSE(game_sound.audible());
	ASSERT_NE(dynamic_cast<DummySoundManager *>(game_sound.sound()), nullptr);
	std::unique_ptr<NodeDefManager> ndef = createNodeDefManager();
	game_sound.startSoundMaker(ndef.get());
	const s32 id = game_sound.sound()->allocateId(2);
	game_sound.sound()->playSound(id, SoundSpec("anything"));
	game_sound.step(0.016f, true, true, SoundSpec("footstep"));
	EXPECT_EQ(game_sound.sound()->takeRemovedSounds(), std::vector<s32>{id});
}

TEST_F(GameSoundTest, ADugNodeOnTheGamesBusReachesTheSoundThread)
{
	const ScopedEnv drivers("ALSOFT_DRIVERS", "null");
	g_sound_manager_singleton = createSoundManagerSingleton();
	ASSERT_TRUE(g_sound_manager_singleton);

	TempDir dir;
	const std::string ogg = dir.file("stone_dug.ogg");
	const ProcessResult made = run_process("/usr/bin/sox",
			{"-n", "-r", "22050", "-c", "1", ogg, "synth", "0.3", "sine", "440"});
	ASSERT_TRUE(made.exited && made.exit_status == 0) << made.err;

	std::unique_ptr<NodeDefManager> ndef = createNodeDefManager();
	ContentFeatures stone;
	stone.name = "test:stone";
	stone.sound_dug = SoundSpec("stone_dug");
	const content_t stone_id = ndef->set(stone.name, std::move(stone));

	LogCapture info(LL_INFO);
	{
		GameSound game_sound;
		EXPECT_TRUE(game_sound.audible());
		ASSERT_NE(dynamic_cast<sound::ProxySoundManager *>(game_sound.sound()), nullptr);
		// As the client's media loader registers a received sound.
		ASSERT_TRUE(game_sound.sound()->loadSoundFile("stone_dug", ogg));
		game_sound.sound()->addSoundToGroup("stone_dug", "stone_dug");
		game_sound.startSoundMaker(ndef.get());

		// The client environment puts its events on the bus it was given.
		ZmEventManager *client_events = game_sound.events();
		client_events->put(new NodeDugEvent(v3s16(0, 0, 0), MapNode(stone_id)));
		EXPECT_TRUE(wait_until([&] {
			game_sound.step(0.016f, true, true, SoundSpec());
			return info.contains("OpenALSoundManager: Creating playing sound \"stone_dug\"");
		}));
		// The sound ends by itself and its id comes back within a sweep.
		EXPECT_TRUE(wait_until([&] {
			game_sound.step(0.016f, true, true, SoundSpec());
			return !game_sound.sound()->takeRemovedSounds().empty();
		}));
	}
	EXPECT_TRUE(info.contains("Audio: Deinitializing..."));
}
