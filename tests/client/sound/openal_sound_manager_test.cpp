// The sound thread's state over a real device on OpenAL Soft's null backend:
// a new manager's timers and tables, what its destruction releases, and its
// report of what plays (ages counted on a clock the test sets).
#include <cstdlib>

#include <gtest/gtest.h>

#include "client/sound/openal_sound_manager.h"
#include "client/sound/sound_singleton.h"
#include "tests/client/sound/fake_sound_data.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace sound
{
// The manager's private tables, for the tests only.
struct OpenALSoundManagerTestAccess
{
	static auto &playing(OpenALSoundManager &m) { return m.m_playing_sounds; }
	static f32 sweepIn(const OpenALSoundManager &m) { return m.m_time_until_dead_sweep; }
	static f32 cycleLeft(const OpenALSoundManager &m) { return m.m_stream_cycle_time_left; }
	static bool tablesEmpty(const OpenALSoundManager &m)
	{
		return m.m_unopened_sounds.empty() && m.m_opened_sounds.empty() && m.m_groups.empty() &&
				m.m_playing_sounds.empty() && m.m_streams_this_cycle.empty() &&
				m.m_streams_next_cycle.empty() && m.m_fading_sounds.empty() &&
				m.m_stereo_warned_names.empty();
	}
};
} // namespace sound

using namespace sound;

namespace
{

u64 g_manager_test_now = 1000;
u64 manager_test_clock()
{
	return g_manager_test_now;
}

class OpenALManagerTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		setenv("ALSOFT_DRIVERS", "null", 1);
		m_device = createSoundManagerSingleton();
		ASSERT_TRUE(m_device) << "no device on the null backend";
		g_manager_test_now = 1000;
		set_sound_time_source(&manager_test_clock);
	}
	void TearDown() override { set_sound_time_source(nullptr); }

	std::unique_ptr<OpenALSoundManager> makeManager()
	{
		return std::make_unique<OpenALSoundManager>(m_device.get(),
				std::make_unique<SoundFallbackPathProvider>());
	}

	// A sound of data, started at the test clock's current time.
	void addSound(OpenALSoundManager &mgr, int id, std::shared_ptr<ISoundDataOpen> data)
	{
		ALuint source = 0;
		alGenSources(1, &source);
		auto sound = std::make_shared<PlayingSound>(source, std::move(data), true, 1.0f, 1.0f, 0.0f,
				std::nullopt, ALExtensions(nullptr));
		sound->play();
		OpenALSoundManagerTestAccess::playing(mgr)[id] = sound;
	}

	std::shared_ptr<FakeSoundData> named(const std::string &name)
	{
		return std::make_shared<FakeSoundData>(std::vector<u32>{8000}, false, false, name);
	}

	GlobalSettings m_settings;
	std::shared_ptr<SoundManagerSingleton> m_device;
};

// The report's lines after the header.
std::vector<std::string> report_rows(const LogCapture &log)
{
	std::vector<std::string> lines = log.lines();
	EXPECT_GE(lines.size(), 3u);
	if (lines.size() < 3)
		return {};
	return std::vector<std::string>(lines.begin() + 3, lines.end());
}

} // namespace

TEST_F(OpenALManagerTest, NewManagerHasItsTimersAndAnUnheldFirstReport)
{
	LogCapture info(LL_INFO);
	auto mgr = makeManager();
	EXPECT_TRUE(info.contains("Audio: Initialized: OpenAL"));
	EXPECT_FLOAT_EQ(OpenALSoundManagerTestAccess::sweepIn(*mgr), 2.0f);
	EXPECT_FLOAT_EQ(OpenALSoundManagerTestAccess::cycleLeft(*mgr), 0.3f);
	EXPECT_TRUE(OpenALSoundManagerTestAccess::tablesEmpty(*mgr));
	EXPECT_EQ(mgr->getName(), "OpenALSoundManager");

	LogCapture warnings(LL_WARNING);
	mgr->printPlayingSounds(true);
	EXPECT_EQ(warnings.count("There are 0 playing sounds:"), 1u);
}

TEST_F(OpenALManagerTest, DestroyingDeletesSourcesAndReportsNothing)
{
	auto mgr = makeManager();
	addSound(*mgr, 1, named("a"));
	addSound(*mgr, 2, named("b"));
	std::vector<ALuint> sources;
	for (auto &[id, sound] : OpenALSoundManagerTestAccess::playing(*mgr))
		sources.push_back(sound->getSourceId());
	for (ALuint s : sources)
		EXPECT_TRUE(alIsSource(s));
	EXPECT_TRUE(mgr->m_queue_to_proxy.empty());

	LogCapture info(LL_INFO);
	mgr.reset();
	for (ALuint s : sources)
		EXPECT_FALSE(alIsSource(s));
	EXPECT_TRUE(info.contains("Audio: Deinitializing..."));
	EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(OpenALManagerTest, ReportWithoutSoundsIsItsHeader)
{
	auto mgr = makeManager();
	LogCapture warnings(LL_WARNING);
	mgr->printPlayingSounds(false);
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"OpenALSoundManager: There are 0 playing sounds:",
			"count | age (oldest) | name",
			"------|--------------|---------"}));
}

TEST_F(OpenALManagerTest, ReportGroupsByNameOldestFirst)
{
	auto mgr = makeManager();
	auto water = named("water");
	// Three instances of one sound, started 20, 12 and 5 seconds before
	// the report.
	g_manager_test_now = 1000;
	addSound(*mgr, 1, water);
	g_manager_test_now = 1008;
	addSound(*mgr, 2, water);
	g_manager_test_now = 1015;
	addSound(*mgr, 3, water);
	// Equal ages: more instances first.
	addSound(*mgr, 4, named("wind"));
	addSound(*mgr, 5, named("wind"));
	addSound(*mgr, 6, named("fire"));
	addSound(*mgr, 7, nullptr);
	g_manager_test_now = 1017;
	addSound(*mgr, 8, named("a_new_one"));
	g_manager_test_now = 1020;

	LogCapture warnings(LL_WARNING);
	mgr->printPlayingSounds(false);
	EXPECT_TRUE(warnings.contains("There are 8 playing sounds:"));
	const std::vector<std::string> rows = report_rows(warnings);
	ASSERT_EQ(rows.size(), 5u);
	EXPECT_EQ(rows[0], "3 | 20 s | water");
	EXPECT_EQ(rows[1], "2 | 5 s | wind");
	// fire and <no_data> share age and count: either order.
	EXPECT_TRUE((rows[2] == "1 | 5 s | fire" && rows[3] == "1 | 5 s | <no_data>") ||
			(rows[3] == "1 | 5 s | fire" && rows[2] == "1 | 5 s | <no_data>"));
	EXPECT_EQ(rows[4], "1 | 3 s | a_new_one");
}

TEST_F(OpenALManagerTest, RateLimitedReportsAtMostEveryTenSeconds)
{
	auto mgr = makeManager();
	LogCapture warnings(LL_WARNING);
	auto reports = [&] { return warnings.count("playing sounds:"); };

	mgr->printPlayingSounds(true);
	EXPECT_EQ(reports(), 1u);
	g_manager_test_now += 2;
	// Forced reports neither wait nor delay the next limited one.
	mgr->printPlayingSounds(false);
	EXPECT_EQ(reports(), 2u);
	g_manager_test_now += 2;
	mgr->printPlayingSounds(true);
	EXPECT_EQ(reports(), 2u);
	g_manager_test_now += 6;
	mgr->printPlayingSounds(true);
	EXPECT_EQ(reports(), 3u);
	g_manager_test_now += 9;
	mgr->printPlayingSounds(true);
	EXPECT_EQ(reports(), 3u);
}

TEST_F(OpenALManagerTest, TheLoopSaysItIsNotThereYet)
{
	auto mgr = makeManager();
	LogCapture errors(LL_ERROR);
	ASSERT_TRUE(mgr->start());
	SoundManagerMsgToProxy reply = mgr->m_queue_to_proxy.pop_frontNoEx(60000);
	EXPECT_TRUE(std::holds_alternative<sound_manager_messages_to_proxy::Stopped>(reply));
	mgr->wait();
	EXPECT_TRUE(errors.contains("not available yet"));
}
