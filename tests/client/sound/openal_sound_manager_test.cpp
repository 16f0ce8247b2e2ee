// The sound thread's state over a real device on OpenAL Soft's null backend:
// a new manager's timers and tables, what its destruction releases, its
// report of what plays (ages counted on a clock the test sets), loading,
// groups and play requests with their repairs and failures, the handling of
// messages and the step, and the loop's end.
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "client/sound/openal_sound_manager.h"
#include "client/sound/sound_singleton.h"
#include "tests/client/sound/fake_sound_data.h"
#include "tests/client/sound/sound_test_support.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace sound
{
// The manager's private tables, for the tests only.
struct OpenALSoundManagerTestAccess
{
	static auto &playing(OpenALSoundManager &m) { return m.m_playing_sounds; }
	static f32 sweepIn(const OpenALSoundManager &m) { return m.m_time_until_dead_sweep; }
	static f32 cycleLeft(const OpenALSoundManager &m) { return m.m_stream_cycle_time_left; }
	static auto &opened(OpenALSoundManager &m) { return m.m_opened_sounds; }
	static auto &unopened(OpenALSoundManager &m) { return m.m_unopened_sounds; }
	static auto &groups(OpenALSoundManager &m) { return m.m_groups; }
	static auto &fading(OpenALSoundManager &m) { return m.m_fading_sounds; }
	static auto &streamsThis(OpenALSoundManager &m) { return m.m_streams_this_cycle; }
	static auto &streamsNext(OpenALSoundManager &m) { return m.m_streams_next_cycle; }
	static void setCycleLeft(OpenALSoundManager &m, f32 left) { m.m_stream_cycle_time_left = left; }
	static void loadFile(OpenALSoundManager &m, const std::string &name, const std::string &path)
	{
		m.loadSoundFileNoCheck(name, path);
	}
	static void addToGroup(OpenALSoundManager &m, const std::string &sound, const std::string &group)
	{
		m.addSoundToGroup(sound, group);
	}
	static std::string pick(OpenALSoundManager &m, const std::string &group)
	{
		return m.getLoadedSoundNameFromGroup(group);
	}
	static void play(OpenALSoundManager &m, int id, const SoundSpec &spec,
			const std::optional<std::pair<v3f, v3f>> &pos_vel = std::nullopt)
	{
		m.playSoundGeneric(id, spec.name, spec.loop, spec.gain, spec.fade, spec.pitch,
				spec.use_local_fallback, spec.start_time, pos_vel);
	}
	static void handle(OpenALSoundManager &m, SoundManagerMsgToMgr msg) { m.handleMessage(std::move(msg)); }
	static void step(OpenALSoundManager &m, f32 dtime) { m.step(dtime); }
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
	const vxtest::ScopedEnv m_drivers{"ALSOFT_DRIVERS", "null"};
	void SetUp() override
	{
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

	// A file sound under name, in a group of the same name.
	void addFileSound(OpenALSoundManager &mgr, const std::string &name, const std::string &path)
	{
		OpenALSoundManagerTestAccess::loadFile(mgr, name, path);
		OpenALSoundManagerTestAccess::addToGroup(mgr, name, name);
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

// The ids the thread reported removed so far (no thread runs: the test
// reads the queue itself), and whether it said it stopped.
struct SoundThreadReplies
{
	std::vector<s32> removed;
	int stopped = 0;
};

SoundThreadReplies take_replies(OpenALSoundManager &mgr)
{
	SoundThreadReplies replies;
	for (;;) {
		SoundManagerMsgToProxy msg = mgr.m_queue_to_proxy.pop_frontNoEx(0);
		if (auto *r = std::get_if<sound_manager_messages_to_proxy::ReportRemovedSound>(&msg))
			replies.removed.push_back(r->id);
		else if (std::holds_alternative<sound_manager_messages_to_proxy::Stopped>(msg))
			++replies.stopped;
		else
			break;
	}
	return replies;
}

ALint source_state(ALuint source)
{
	ALint state = 0;
	alGetSourcei(source, AL_SOURCE_STATE, &state);
	return state;
}

f32 source_gain(ALuint source)
{
	ALfloat gain = -1.0f;
	alGetSourcef(source, AL_GAIN, &gain);
	return gain;
}

struct PlayFailureCase
{
	const char *what;
	SoundSpec spec;
	bool positional;
	LogLevel level;
	// Empty: nothing at any level from the play itself.
	std::string line;
	bool reported;
};

TEST_F(OpenALManagerTest, PlayRequestsAreRepairedOrReportedAsTheTableSays)
{
	const std::string mono = SoundFixtures::get().make(22050, 1, "1");
	const std::string stereo = SoundFixtures::get().make(22050, 2, "1");
	auto with = [](SoundSpec spec, auto &&change) {
		change(spec);
		return spec;
	};
	SoundSpec tone("tone");
	tone.use_local_fallback = false;
	const PlayFailureCase cases[] = {
		{"empty name", with(tone, [](SoundSpec &s) { s.name = ""; }), false, LL_INFO, "", true},
		{"unknown name", with(tone, [](SoundSpec &s) { s.name = "nothing"; }), false, LL_INFO,
				"OpenALSoundManager: \"nothing\" not found.", true},
		{"pitch 0", with(tone, [](SoundSpec &s) { s.pitch = 0.0f; }), false, LL_WARNING,
				"OpenALSoundManager::playSoundGeneric: Illegal pitch value: 0", false},
		{"pitch -1", with(tone, [](SoundSpec &s) { s.pitch = -1.0f; }), false, LL_WARNING,
				"OpenALSoundManager::playSoundGeneric: Illegal pitch value: -1", false},
		{"pitch NaN", with(tone, [](SoundSpec &s) { s.pitch = NAN; }), false, LL_WARNING,
				"OpenALSoundManager::playSoundGeneric: Illegal pitch value: nan", false},
		{"start +inf", with(tone, [](SoundSpec &s) { s.start_time = INFINITY; }), false, LL_WARNING,
				"OpenALSoundManager::playSoundGeneric: Illegal start_time value: inf", false},
		{"positional stereo", SoundSpec("wide"), true, LL_WARNING,
				"OpenALSoundManager::createPlayingSound: Creating positional stereo sound \"wide\".",
				false},
		{"positional mono", tone, true, LL_WARNING, "", false},
	};

	int id = 1;
	for (const PlayFailureCase &c : cases) {
		SCOPED_TRACE(c.what);
		auto mgr = makeManager();
		addFileSound(*mgr, "tone", mono);
		addFileSound(*mgr, "wide", stereo);
		LogCapture at_level(c.level);
		LogCapture errors(LL_ERROR);
		std::optional<std::pair<v3f, v3f>> pos_vel;
		if (c.positional)
			pos_vel = std::make_pair(v3f(1, 2, 3), v3f(0, 0, 0));
		// Twice: a once-per-name warning must not come back.
		for (int round = 0; round < 2; ++round) {
			OpenALSoundManagerTestAccess::play(*mgr, ++id, c.spec, pos_vel);
			const SoundThreadReplies replies = take_replies(*mgr);
			EXPECT_EQ(replies.removed, c.reported ? std::vector<s32>{id} : std::vector<s32>{});
			auto &playing = OpenALSoundManagerTestAccess::playing(*mgr);
			ASSERT_EQ(playing.count(id), c.reported ? 0u : 1u);
			if (!c.reported) {
				const ALuint source = playing[id]->getSourceId();
				EXPECT_EQ(source_state(source), AL_PLAYING);
				ALfloat pitch = 0.0f;
				alGetSourcef(source, AL_PITCH, &pitch);
				EXPECT_FLOAT_EQ(pitch, 1.0f);
			}
		}
		// The stereo warning and the missing-name report come once a name.
		const bool once = c.positional || c.line.find("not found") != std::string::npos;
		const size_t expected_lines = c.line.empty() ? 0 : (once ? 1 : 2);
		if (c.line.empty()) {
			EXPECT_EQ(at_level.count("OpenALSoundManager::"), 0u);
			EXPECT_EQ(at_level.count("not found"), 0u);
		} else {
			EXPECT_EQ(at_level.count(c.line), expected_lines) << ::testing::PrintToString(at_level.lines());
		}
		EXPECT_TRUE(errors.lines().empty());
	}
}

TEST_F(OpenALManagerTest, GainsThatAreNoNumbersOrNegativePlaySilent)
{
	const std::string mono = SoundFixtures::get().make(22050, 1, "1");
	auto mgr = makeManager();
	addFileSound(*mgr, "tone", mono);
	const f32 gains[] = {-0.5f, NAN, INFINITY};
	int id = 0;
	for (f32 gain : gains) {
		SCOPED_TRACE(gain);
		SoundSpec spec("tone", gain);
		OpenALSoundManagerTestAccess::play(*mgr, ++id, spec);
		auto &playing = OpenALSoundManagerTestAccess::playing(*mgr);
		ASSERT_EQ(playing.count(id), 1u);
		EXPECT_EQ(source_gain(playing[id]->getSourceId()), 0.0f);
	}
	EXPECT_TRUE(take_replies(*mgr).removed.empty());
}

TEST_F(OpenALManagerTest, WithoutSourcesEveryPlayIsReportedAndTheTableIsRateLimited)
{
	const std::string mono = SoundFixtures::get().make(22050, 1, "1");
	auto mgr = makeManager();
	addFileSound(*mgr, "tone", mono);
	OpenALSoundManagerTestAccess::play(*mgr, 1, SoundSpec("tone"));
	// Take every source the device has left.
	std::vector<ALuint> hoard;
	for (;;) {
		ALuint source = 0;
		alGenSources(1, &source);
		if (alGetError() != AL_NO_ERROR)
			break;
		hoard.push_back(source);
		ASSERT_LT(hoard.size(), 100000u) << "the device never ran out of sources";
	}

	LogCapture warnings(LL_WARNING);
	for (int id = 2; id <= 4; ++id)
		OpenALSoundManagerTestAccess::play(*mgr, id, SoundSpec("tone"));
	EXPECT_EQ(take_replies(*mgr).removed, (std::vector<s32>{2, 3, 4}));
	EXPECT_EQ(warnings.count("[OpenAL Error] createPlayingSound (alGenSources): out of memory"), 3u)
			<< ::testing::PrintToString(warnings.lines());
	// The clock of the report stands still: one table for the three.
	EXPECT_EQ(warnings.count("OpenALSoundManager: There are 1 playing sounds:"), 1u);
	EXPECT_EQ(warnings.count("1 | 0 s | tone"), 1u);
	g_manager_test_now += 10;
	OpenALSoundManagerTestAccess::play(*mgr, 5, SoundSpec("tone"));
	EXPECT_EQ(warnings.count("There are 1 playing sounds:"), 2u);
	EXPECT_EQ(OpenALSoundManagerTestAccess::playing(*mgr).size(), 1u);

	alDeleteSources((ALsizei)hoard.size(), hoard.data());
	OpenALSoundManagerTestAccess::play(*mgr, 6, SoundSpec("tone"));
	EXPECT_EQ(OpenALSoundManagerTestAccess::playing(*mgr).count(6), 1u);
}

TEST_F(OpenALManagerTest, GroupPicksFollowTheListWithDuplicates)
{
	auto mgr = makeManager();
	OpenALSoundManagerTestAccess::opened(*mgr)["a"] = named("a");
	OpenALSoundManagerTestAccess::opened(*mgr)["b"] = named("b");
	OpenALSoundManagerTestAccess::addToGroup(*mgr, "a", "g");
	OpenALSoundManagerTestAccess::addToGroup(*mgr, "a", "g");
	OpenALSoundManagerTestAccess::addToGroup(*mgr, "b", "g");
	const int draws = 3000;
	int a = 0;
	for (int i = 0; i < draws; ++i) {
		const std::string picked = OpenALSoundManagerTestAccess::pick(*mgr, "g");
		ASSERT_TRUE(picked == "a" || picked == "b") << picked;
		a += picked == "a";
	}
	const double expect_a = draws * 2.0 / 3.0, expect_b = draws / 3.0;
	const double chi2 = std::pow(a - expect_a, 2) / expect_a + std::pow((draws - a) - expect_b, 2) / expect_b;
	// One degree of freedom, p = 0.001.
	EXPECT_LT(chi2, 10.83) << a << " of " << draws << " picks were a";
	EXPECT_EQ(OpenALSoundManagerTestAccess::pick(*mgr, "no such group"), "");
}

TEST_F(OpenALManagerTest, UndecodableOnlyMemberIsDroppedOnceAndNeverReadAgain)
{
	TempDir dir;
	dir.write("bad.1.ogg", "this is no Ogg Vorbis file at all");
	auto mgr = makeManager();
	OpenALSoundManagerTestAccess::loadFile(*mgr, "bad.1", dir.file("bad.1.ogg"));
	OpenALSoundManagerTestAccess::addToGroup(*mgr, "bad.1", "bad");
	SoundSpec spec("bad");
	spec.use_local_fallback = false;

	LogCapture info(LL_INFO);
	LogCapture warnings(LL_WARNING);
	OpenALSoundManagerTestAccess::play(*mgr, 1, spec);
	EXPECT_EQ(take_replies(*mgr).removed, std::vector<s32>{1});
	EXPECT_EQ(info.count("OpenALSoundManager: \"bad\" not found."), 1u);
	const size_t data_warnings = warnings.lines().size();
	EXPECT_GE(data_warnings, 1u);
	EXPECT_TRUE(OpenALSoundManagerTestAccess::groups(*mgr)["bad"].empty());

	// A good file in its place now would play if anything read it.
	std::filesystem::copy_file(SoundFixtures::get().make(22050, 1, "1"), dir.file("bad.1.ogg"),
			std::filesystem::copy_options::overwrite_existing);
	OpenALSoundManagerTestAccess::play(*mgr, 2, spec);
	EXPECT_EQ(take_replies(*mgr).removed, std::vector<s32>{2});
	// Reported once, however often it is asked for.
	EXPECT_EQ(info.count("OpenALSoundManager: \"bad\" not found."), 1u);
	EXPECT_EQ(warnings.lines().size(), data_warnings);
	EXPECT_TRUE(OpenALSoundManagerTestAccess::playing(*mgr).empty());
}

// Sound data that disappears: the group pick opens a name before it is
// chosen and keeps what it opened, so a play only ever starts from data in
// hand. A registered file deleted before its first play is dropped at the
// pick like undecodable data ("not found", reported once); one deleted after
// it was opened still plays. The "disappeared" error has no way in.
TEST_F(OpenALManagerTest, FilesThatDisappearFromDiskAreDroppedOnlyBeforeTheirFirstPlay)
{
	TempDir dir;
	const std::string mono = SoundFixtures::get().make(22050, 1, "1");
	std::filesystem::copy_file(mono, dir.file("gone.ogg"));
	std::filesystem::copy_file(mono, dir.file("kept.ogg"));
	auto mgr = makeManager();
	addFileSound(*mgr, "gone", dir.file("gone.ogg"));
	addFileSound(*mgr, "kept", dir.file("kept.ogg"));
	SoundSpec gone("gone"), kept("kept");
	gone.use_local_fallback = kept.use_local_fallback = false;

	LogCapture info(LL_INFO);
	LogCapture errors(LL_ERROR);
	std::filesystem::remove(dir.file("gone.ogg"));
	OpenALSoundManagerTestAccess::play(*mgr, 1, gone);
	EXPECT_EQ(take_replies(*mgr).removed, std::vector<s32>{1});
	EXPECT_EQ(info.count("OpenALSoundManager: \"gone\" not found."), 1u);
	EXPECT_TRUE(OpenALSoundManagerTestAccess::groups(*mgr)["gone"].empty());

	OpenALSoundManagerTestAccess::play(*mgr, 2, kept);
	std::filesystem::remove(dir.file("kept.ogg"));
	OpenALSoundManagerTestAccess::play(*mgr, 3, kept);
	EXPECT_TRUE(take_replies(*mgr).removed.empty());
	auto &playing = OpenALSoundManagerTestAccess::playing(*mgr);
	ASSERT_EQ(playing.count(3), 1u);
	EXPECT_EQ(source_state(playing[3]->getSourceId()), AL_PLAYING);
	EXPECT_TRUE(errors.lines().empty()) << errors.lines().front();
}

// Candidate files of a folder the test chooses, and how often it was asked.
class FolderFallbackPaths : public SoundFallbackPathProvider
{
public:
	explicit FolderFallbackPaths(std::string folder, int *asked) : m_folder(std::move(folder)), m_asked(asked) {}

protected:
	void addThePaths(const std::string &name, std::vector<std::string> &paths) override
	{
		++*m_asked;
		addAllAlternatives(m_folder + "/" + name, paths);
	}

private:
	std::string m_folder;
	int *m_asked;
};

TEST_F(OpenALManagerTest, LocalFallbackRegistersFilesUnderTheirPathsOnce)
{
	TempDir dir;
	int asked = 0;
	auto mgr = std::make_unique<OpenALSoundManager>(m_device.get(),
			std::make_unique<FolderFallbackPaths>(dir.path(), &asked));
	const std::string mono = SoundFixtures::get().make(22050, 1, "1");
	// ".ogg" is a folder, ".1.ogg" missing, ".2.ogg" a sound.
	std::filesystem::create_directory(dir.file("step.ogg"));
	std::filesystem::copy_file(mono, dir.file("step.2.ogg"));

	SoundSpec no_fallback("step");
	no_fallback.use_local_fallback = false;
	OpenALSoundManagerTestAccess::play(*mgr, 1, no_fallback);
	EXPECT_EQ(asked, 0) << "a play without fallback looked on disk";
	EXPECT_EQ(take_replies(*mgr).removed, std::vector<s32>{1});

	LogCapture warnings(LL_WARNING);
	LogCapture errors(LL_ERROR);
	OpenALSoundManagerTestAccess::play(*mgr, 2, SoundSpec("step"));
	EXPECT_EQ(asked, 1);
	EXPECT_TRUE(take_replies(*mgr).removed.empty());
	EXPECT_EQ(OpenALSoundManagerTestAccess::groups(*mgr)["step"],
			std::vector<std::string>{dir.file("step.2.ogg")});
	EXPECT_EQ(OpenALSoundManagerTestAccess::opened(*mgr).count(dir.file("step.2.ogg")), 1u);
	EXPECT_EQ(OpenALSoundManagerTestAccess::playing(*mgr)[2]->getLoggingName(), dir.file("step.2.ogg"));

	// The second play finds the group; the provider is not asked again.
	OpenALSoundManagerTestAccess::play(*mgr, 3, SoundSpec("step"));
	EXPECT_EQ(OpenALSoundManagerTestAccess::playing(*mgr).count(3), 1u);
	EXPECT_TRUE(warnings.lines().empty());
	EXPECT_TRUE(errors.lines().empty());

	// A name with no file: searched once, then never again, and reported
	// missing once.
	LogCapture info(LL_INFO);
	OpenALSoundManagerTestAccess::play(*mgr, 4, SoundSpec("absent"));
	OpenALSoundManagerTestAccess::play(*mgr, 5, SoundSpec("absent"));
	EXPECT_EQ(take_replies(*mgr).removed, (std::vector<s32>{4, 5}));
	EXPECT_EQ(info.count("OpenALSoundManager: \"absent\" not found."), 1u);
}

TEST_F(OpenALManagerTest, FadeInStartsSilentWithOneFade)
{
	const std::string mono = SoundFixtures::get().make(22050, 1, "1");
	auto mgr = makeManager();
	addFileSound(*mgr, "tone", mono);
	SoundSpec spec("tone", 0.8f, false, 2.0f);
	OpenALSoundManagerTestAccess::play(*mgr, 1, spec);
	auto &playing = OpenALSoundManagerTestAccess::playing(*mgr);
	ASSERT_EQ(playing.count(1), 1u);
	const ALuint source = playing[1]->getSourceId();
	EXPECT_EQ(source_gain(source), 0.0f);
	ASSERT_EQ(OpenALSoundManagerTestAccess::fading(*mgr).size(), 1u);

	// A second fade of the same sound changes it, it is not listed again;
	// step 0 and unknown ids change nothing.
	OpenALSoundManagerTestAccess::handle(*mgr, sound_manager_messages_to_mgr::FadeSound{1, 2.0f, 0.8f});
	OpenALSoundManagerTestAccess::handle(*mgr, sound_manager_messages_to_mgr::FadeSound{1, 0.0f, 0.1f});
	OpenALSoundManagerTestAccess::handle(*mgr, sound_manager_messages_to_mgr::FadeSound{99, 1.0f, 0.1f});
	EXPECT_EQ(OpenALSoundManagerTestAccess::fading(*mgr).size(), 1u);

	OpenALSoundManagerTestAccess::step(*mgr, 0.2f);
	EXPECT_NEAR(source_gain(source), 0.4f, 1e-4);
	OpenALSoundManagerTestAccess::step(*mgr, 0.3f);
	EXPECT_NEAR(source_gain(source), 0.8f, 1e-4);
	EXPECT_TRUE(OpenALSoundManagerTestAccess::fading(*mgr).empty());
}

TEST_F(OpenALManagerTest, StreamRefillsAreSpreadOverTheCycle)
{
	auto mgr = makeManager();
	// Nine streams with pieces to queue, all due in this cycle.
	std::vector<std::shared_ptr<PlayingSound>> sounds;
	auto fill = [&] {
		sounds.clear();
		OpenALSoundManagerTestAccess::streamsThis(*mgr).clear();
		OpenALSoundManagerTestAccess::streamsNext(*mgr).clear();
		for (int i = 0; i < 9; ++i) {
			ALuint source = 0;
			alGenSources(1, &source);
			auto data = std::make_shared<FakeSoundData>(
					std::vector<u32>{800, 1600, 2400, 3200, 4000, 80000}, true);
			sounds.push_back(std::make_shared<PlayingSound>(source, data, true, 1.0f, 1.0f, 0.0f,
					std::nullopt, ALExtensions(nullptr)));
			OpenALSoundManagerTestAccess::streamsThis(*mgr).push_back(sounds.back());
		}
		OpenALSoundManagerTestAccess::setCycleLeft(*mgr, 0.3f);
	};

	fill();
	OpenALSoundManagerTestAccess::step(*mgr, 0.016f);
	EXPECT_EQ(OpenALSoundManagerTestAccess::streamsThis(*mgr).size(), 8u);
	EXPECT_EQ(OpenALSoundManagerTestAccess::streamsNext(*mgr).size(), 1u);
	EXPECT_NEAR(OpenALSoundManagerTestAccess::cycleLeft(*mgr), 0.284f, 1e-6);

	// A step past the cycle's end refills all, then the lists swap.
	fill();
	OpenALSoundManagerTestAccess::step(*mgr, 0.31f);
	EXPECT_EQ(OpenALSoundManagerTestAccess::streamsThis(*mgr).size(), 9u);
	EXPECT_TRUE(OpenALSoundManagerTestAccess::streamsNext(*mgr).empty());
	EXPECT_FLOAT_EQ(OpenALSoundManagerTestAccess::cycleLeft(*mgr), 0.3f);

	// Streams whose sound is gone are dropped as they come up.
	fill();
	sounds.clear();
	OpenALSoundManagerTestAccess::step(*mgr, 0.31f);
	EXPECT_TRUE(OpenALSoundManagerTestAccess::streamsThis(*mgr).empty());
}

TEST_F(OpenALManagerTest, PauseResumeAndStopTouchOnlyWhatTheySay)
{
	namespace msg = sound_manager_messages_to_mgr;
	const std::string mono = SoundFixtures::get().make(22050, 1, "1");
	auto mgr = makeManager();
	addFileSound(*mgr, "tone", mono);
	SoundSpec looped("tone", 1.0f, true);
	auto &playing = OpenALSoundManagerTestAccess::playing(*mgr);

	OpenALSoundManagerTestAccess::handle(*mgr, msg::PlaySound{1, looped});
	OpenALSoundManagerTestAccess::handle(*mgr, msg::PlaySound{2, looped});
	OpenALSoundManagerTestAccess::handle(*mgr, msg::PauseAll{});
	OpenALSoundManagerTestAccess::handle(*mgr, msg::PlaySound{3, looped});
	const ALuint s1 = playing[1]->getSourceId(), s2 = playing[2]->getSourceId(),
			s3 = playing[3]->getSourceId();
	EXPECT_EQ(source_state(s1), AL_PAUSED);
	EXPECT_EQ(source_state(s3), AL_PLAYING);
	// Sound 2 stops while paused: resuming must not bring it back.
	alSourceStop(s2);
	OpenALSoundManagerTestAccess::handle(*mgr, msg::ResumeAll{});
	EXPECT_EQ(source_state(s1), AL_PLAYING);
	EXPECT_EQ(source_state(s2), AL_STOPPED);
	EXPECT_EQ(source_state(s3), AL_PLAYING);

	// A stop reports a playing id once; a stop of an id that is not
	// playing (never was, or already reported) reports nothing.
	OpenALSoundManagerTestAccess::handle(*mgr, msg::StopSound{1});
	OpenALSoundManagerTestAccess::handle(*mgr, msg::StopSound{1});
	OpenALSoundManagerTestAccess::handle(*mgr, msg::StopSound{77});
	EXPECT_EQ(take_replies(*mgr).removed, std::vector<s32>{1});
	EXPECT_FALSE(alIsSource(s1));

	// The sweep reports the one that stopped by itself, after 2 s.
	LogCapture verbose(LL_VERBOSE);
	OpenALSoundManagerTestAccess::step(*mgr, 1.9f);
	EXPECT_TRUE(take_replies(*mgr).removed.empty());
	OpenALSoundManagerTestAccess::step(*mgr, 0.2f);
	EXPECT_EQ(take_replies(*mgr).removed, std::vector<s32>{2});
	EXPECT_TRUE(verbose.contains(
			"OpenALSoundManager::step(): 2 playing sounds, 0 unopen sounds, 1 open sounds and 1 sound groups loaded."));
	EXPECT_TRUE(verbose.contains("OpenALSoundManager::step(): Deleted 1 dead playing sounds."));
	EXPECT_FLOAT_EQ(OpenALSoundManagerTestAccess::sweepIn(*mgr), 2.0f);
}

TEST_F(OpenALManagerTest, ASecondPlayOfAPlayingIdKeepsTheFirstSound)
{
	namespace msg = sound_manager_messages_to_mgr;
	const std::string mono = SoundFixtures::get().make(22050, 1, "1");
	auto mgr = makeManager();
	addFileSound(*mgr, "tone", mono);
	auto &playing = OpenALSoundManagerTestAccess::playing(*mgr);
	OpenALSoundManagerTestAccess::handle(*mgr, msg::PlaySound{4, SoundSpec("tone", 1.0f, true)});
	const ALuint first = playing[4]->getSourceId();
	OpenALSoundManagerTestAccess::handle(*mgr, msg::PlaySound{4, SoundSpec("tone", 1.0f, true)});
	EXPECT_EQ(playing.size(), 1u);
	EXPECT_EQ(playing[4]->getSourceId(), first);
	OpenALSoundManagerTestAccess::handle(*mgr, msg::StopSound{4});
	EXPECT_EQ(take_replies(*mgr).removed, std::vector<s32>{4});
}

TEST_F(OpenALManagerTest, ListenerAndPositionsGoToOpenALWithXNegated)
{
	namespace msg = sound_manager_messages_to_mgr;
	const std::string mono = SoundFixtures::get().make(22050, 1, "1");
	auto mgr = makeManager();
	addFileSound(*mgr, "tone", mono);
	OpenALSoundManagerTestAccess::handle(*mgr,
			msg::UpdateListener{v3f(1, 2, 3), v3f(4, 5, 6), v3f(0.5f, 0, 1), v3f(0.25f, 1, 0)});
	ALfloat pos[3], vel[3], orientation[6];
	alGetListenerfv(AL_POSITION, pos);
	alGetListenerfv(AL_VELOCITY, vel);
	alGetListenerfv(AL_ORIENTATION, orientation);
	EXPECT_EQ(std::vector<f32>(pos, pos + 3), (std::vector<f32>{-1, 2, 3}));
	EXPECT_EQ(std::vector<f32>(vel, vel + 3), (std::vector<f32>{-4, 5, 6}));
	EXPECT_EQ(std::vector<f32>(orientation, orientation + 6),
			(std::vector<f32>{-0.5f, 0, 1, -0.25f, 1, 0}));

	OpenALSoundManagerTestAccess::handle(*mgr, msg::PlaySoundAt{1, SoundSpec("tone"), v3f(7, 8, 9), v3f()});
	const ALuint source = OpenALSoundManagerTestAccess::playing(*mgr)[1]->getSourceId();
	alGetSourcefv(source, AL_POSITION, pos);
	EXPECT_EQ(std::vector<f32>(pos, pos + 3), (std::vector<f32>{-7, 8, 9}));
	OpenALSoundManagerTestAccess::handle(*mgr, msg::UpdateSoundPosVel{1, v3f(-2, 0, 1), v3f()});
	alGetSourcefv(source, AL_POSITION, pos);
	EXPECT_EQ(std::vector<f32>(pos, pos + 3), (std::vector<f32>{2, 0, 1}));
	// NaN from a server never reaches OpenAL.
	OpenALSoundManagerTestAccess::handle(*mgr, msg::UpdateSoundPosVel{1, v3f(NAN, 0, 1), v3f()});
	alGetSourcefv(source, AL_POSITION, pos);
	EXPECT_TRUE(std::isfinite(pos[0]) && std::isfinite(pos[1]) && std::isfinite(pos[2]));
	OpenALSoundManagerTestAccess::handle(*mgr, msg::SetListenerGain{0.25f});
	ALfloat gain = 0.0f;
	alGetListenerf(AL_GAIN, &gain);
	EXPECT_FLOAT_EQ(gain, 0.25f);
}

TEST_F(OpenALManagerTest, PleaseStopEndsTheLoopBeforeLaterMessages)
{
	namespace msg = sound_manager_messages_to_mgr;
	auto mgr = makeManager();
	mgr->m_queue_to_mgr.push_back(msg::PlaySound{1, SoundSpec("")});
	mgr->m_queue_to_mgr.push_back(msg::PleaseStop{});
	mgr->m_queue_to_mgr.push_back(msg::PlaySound{2, SoundSpec("")});
	mgr->m_queue_to_mgr.push_back(msg::StopSound{3});
	ASSERT_TRUE(mgr->start());
	ASSERT_TRUE(wait_until([&] { return !mgr->isRunning() && !mgr->m_queue_to_proxy.empty(); }));
	mgr->wait();
	const SoundThreadReplies replies = take_replies(*mgr);
	EXPECT_EQ(replies.removed, std::vector<s32>{1});
	EXPECT_EQ(replies.stopped, 1);
	EXPECT_EQ(mgr->m_queue_to_mgr.size(), 2u);
}
