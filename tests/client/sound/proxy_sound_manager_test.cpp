// The proxy sound manager with its real sound thread over OpenAL Soft's null
// backend: every test starts the thread and joins it, and the test polls
// step as a frame loop would. What the thread did is read back only through
// the proxy's own ends: removed ids, the queues, the log.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "client/sound/proxy_sound_manager.h"
#include "client/sound/sound_singleton.h"
#include "tests/client/sound/sound_test_support.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"
#include "world/common/sound_spec.h"

namespace sound
{
struct ProxySoundManagerTestAccess
{
	static OpenALSoundManager &thread(ProxySoundManager &p) { return p.m_sound_manager; }
	static bool idTaken(ProxySoundManager &p, s32 id) { return p.m_occupied_ids.count(id) > 0; }
	static size_t idsTaken(ProxySoundManager &p) { return p.m_occupied_ids.size(); }
	static void stopThread(ProxySoundManager &p) { p.stopThread(); }
};
} // namespace sound

using namespace sound;
using namespace vxtest;

// Outside the anonymous namespace: the test classes derive from it, and the
// sanitizer builds compile this file inside a batch.
class ProxySoundTest : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_drivers{"ALSOFT_DRIVERS", "null"};
	void SetUp() override
	{
		m_device = createSoundManagerSingleton();
		ASSERT_TRUE(m_device) << "no device on the null backend";
		m_proxy = std::make_unique<ProxySoundManager>(m_device.get(),
				std::make_unique<SoundFallbackPathProvider>());
	}
	void TearDown() override { m_proxy.reset(); }

	// Steps until id has been reported (or the patience runs out); every
	// id reported meanwhile is kept in m_removed.
	bool stepUntilRemoved(s32 id)
	{
		return wait_until([&] {
			m_proxy->step(0.016f);
			for (s32 removed : m_proxy->takeRemovedSounds())
				m_removed.push_back(removed);
			return std::count(m_removed.begin(), m_removed.end(), id) > 0;
		});
	}

	// Every message sent so far has been handled once this returns true:
	// a play of nothing is reported at once, in order.
	bool sync()
	{
		const s32 marker = m_proxy->allocateId(1);
		m_proxy->playSound(marker, SoundSpec(""));
		const bool ok = stepUntilRemoved(marker);
		m_removed.erase(std::remove(m_removed.begin(), m_removed.end(), marker), m_removed.end());
		return ok;
	}

	size_t timesRemoved(s32 id) const { return std::count(m_removed.begin(), m_removed.end(), id); }

	void loadTone(const std::string &name, const std::string &seconds = "1")
	{
		ASSERT_TRUE(m_proxy->loadSoundFile(name, SoundFixtures::get().make(22050, 1, seconds)));
		m_proxy->addSoundToGroup(name, name);
	}

	GlobalSettings m_settings;
	std::shared_ptr<SoundManagerSingleton> m_device;
	std::unique_ptr<ProxySoundManager> m_proxy;
	std::vector<s32> m_removed;
};

TEST_F(ProxySoundTest, LoadsRefuseKnownNamesAndPathsThatAreNoFiles)
{
	TempDir dir;
	const std::string tone = SoundFixtures::get().make(22050, 1, "1");
	std::filesystem::create_directory(dir.file("folder.ogg"));

	EXPECT_FALSE(m_proxy->loadSoundFile("a", dir.file("folder.ogg")));
	EXPECT_FALSE(m_proxy->loadSoundFile("a", dir.file("missing.ogg")));
	// Still unknown: a real file is taken under the name afterwards.
	EXPECT_TRUE(m_proxy->loadSoundFile("a", tone));
	EXPECT_FALSE(m_proxy->loadSoundFile("a", tone));
	std::string bytes = read_file(tone);
	EXPECT_FALSE(m_proxy->loadSoundData("a", std::move(bytes)));
	EXPECT_EQ(bytes, read_file(tone)) << "refused data was taken from the caller";
	EXPECT_TRUE(m_proxy->loadSoundData("b", std::move(bytes)));
	EXPECT_FALSE(m_proxy->loadSoundData("b", std::string("x")));

	// Both play: from the file and from memory.
	m_proxy->addSoundToGroup("a", "both");
	m_proxy->addSoundToGroup("b", "both");
	LogCapture info(LL_INFO);
	m_proxy->playSound(0, SoundSpec("both"));
	m_proxy->playSound(0, SoundSpec("both"));
	ASSERT_TRUE(sync());
	EXPECT_EQ(info.count("OpenALSoundManager: Creating playing sound"), 2u);
}

TEST_F(ProxySoundTest, IdZeroTakesAFreshIdThatTheReportFrees)
{
	m_proxy->playSound(0, SoundSpec("unknown"));
	// The first fresh id of a new manager is 1.
	EXPECT_TRUE(ProxySoundManagerTestAccess::idTaken(*m_proxy, 1));
	ASSERT_TRUE(stepUntilRemoved(1));
	EXPECT_FALSE(ProxySoundManagerTestAccess::idTaken(*m_proxy, 1));
	EXPECT_EQ(ProxySoundManagerTestAccess::idsTaken(*m_proxy), 0u);
}

TEST_F(ProxySoundTest, OneStepHandlesEveryQueuedReply)
{
	std::vector<s32> ids;
	for (int i = 0; i < 3; ++i)
		ids.push_back(m_proxy->allocateId(1));
	for (s32 id : ids)
		ProxySoundManagerTestAccess::thread(*m_proxy).m_queue_to_proxy.push_back(
				sound_manager_messages_to_proxy::ReportRemovedSound{id});
	m_proxy->step(0.0f);
	EXPECT_EQ(m_proxy->takeRemovedSounds(), ids);
	EXPECT_EQ(ProxySoundManagerTestAccess::idsTaken(*m_proxy), 0u);
	m_proxy->step(0.0f);
	EXPECT_TRUE(m_proxy->takeRemovedSounds().empty());
}

TEST_F(ProxySoundTest, EveryIdIsReportedExactlyOnce)
{
	loadTone("tone");
	// Held by the caller and the sound side.
	const s32 ended = m_proxy->allocateId(2);
	const s32 looped = m_proxy->allocateId(2);
	const s32 doubled = m_proxy->allocateId(2);
	m_proxy->playSound(ended, SoundSpec("no such sound"));
	m_proxy->playSound(looped, SoundSpec("tone", 1.0f, true));
	m_proxy->playSound(doubled, SoundSpec("tone", 1.0f, true));
	m_proxy->playSound(doubled, SoundSpec("tone", 1.0f, true));
	ASSERT_TRUE(stepUntilRemoved(ended));
	// Stopping what already ended reports nothing more; stopping what
	// plays reports it once, however often it is stopped.
	m_proxy->stopSound(ended);
	m_proxy->stopSound(looped);
	m_proxy->stopSound(looped);
	m_proxy->stopSound(doubled);
	m_proxy->stopSound(424242);
	ASSERT_TRUE(sync());
	EXPECT_EQ(timesRemoved(ended), 1u);
	EXPECT_EQ(timesRemoved(looped), 1u);
	EXPECT_EQ(timesRemoved(doubled), 1u);
	EXPECT_EQ(timesRemoved(424242), 0u);
	// The caller's owners are all that is left.
	for (s32 id : {ended, looped, doubled}) {
		EXPECT_TRUE(ProxySoundManagerTestAccess::idTaken(*m_proxy, id));
		m_proxy->freeId(id, 1);
	}
	EXPECT_EQ(ProxySoundManagerTestAccess::idsTaken(*m_proxy), 0u);
}

TEST_F(ProxySoundTest, ASoundThatEndsIsReportedByTheNextSweep)
{
	loadTone("short", "0.2");
	const s32 id = m_proxy->allocateId(1);
	const auto started = std::chrono::steady_clock::now();
	m_proxy->playSound(id, SoundSpec("short"));
	ASSERT_TRUE(stepUntilRemoved(id));
	const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
	EXPECT_GE(waited, 0.2);
	// The sound's 0.2 s, the 2-s sweep, a step, and slack for a loaded CI.
	EXPECT_LT(waited, 0.2 + 2.0 + 0.016 + 1.5);
}

TEST_F(ProxySoundTest, AFloodOfPlaysNeverBlocksTheCaller)
{
	const int flood = 100000;
	// Everything the process holds from malloc, every thread's arena.
	auto heap_in_use = [] { return (size_t)mallinfo2().uordblks; };
	size_t after_pushes = 0;
	auto play_flood = [&] {
		const auto started = std::chrono::steady_clock::now();
		for (int i = 0; i < flood; ++i)
			m_proxy->playSound(0, SoundSpec("nothing by this name"));
		const double took =
				std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
		after_pushes = heap_in_use();
		// Pushes only: far below what the thread needs to handle them.
		EXPECT_LT(took, 5.0);
		size_t reported = 0;
		ASSERT_TRUE(wait_until([&] {
			m_proxy->step(0.016f);
			reported += m_proxy->takeRemovedSounds().size();
			return reported == (size_t)flood;
		}, std::chrono::seconds(60)));
		EXPECT_EQ(ProxySoundManagerTestAccess::idsTaken(*m_proxy), 0u);
		EXPECT_TRUE(ProxySoundManagerTestAccess::thread(*m_proxy).m_queue_to_mgr.empty());
	};
	play_flood();

	// The first flood grew what keeps its capacity (the id table's
	// buckets, the queues' blocks); a second one, once handled and
	// reported, leaves the heap where the first left it: nothing is kept
	// per request. Anything kept per request takes at least malloc's
	// smallest chunk, 32 bytes, 3.2 MB over the flood; the bound is a
	// quarter of that, because the queues' block maps keep the capacity of
	// their longest backlog, which grows with how far the sound thread
	// falls behind: up to some 330 KB more when the second flood backs up
	// further than the first (286 KB more in a run on a loaded machine).
	// Sanitizer allocators keep their own books, which malloc's statistics
	// do not show.
	[[maybe_unused]] const size_t baseline = heap_in_use();
	play_flood();
#if !defined(VX_TEST_ASAN) && !defined(VX_TEST_TSAN)
	EXPECT_GT(after_pushes, baseline + 1024 * 1024) << "the flood is not measured";
	const size_t settled = heap_in_use();
	EXPECT_LT(settled, baseline + (size_t)flood * 8)
			<< "baseline " << baseline << ", after the pushes " << after_pushes
			<< ", after the reports " << settled;
#endif
}

TEST_F(ProxySoundTest, AThreadThatStoppedByItselfMakesStepThrow)
{
	ProxySoundManagerTestAccess::thread(*m_proxy).m_queue_to_mgr.push_back(
			sound_manager_messages_to_mgr::PleaseStop{});
	bool threw = false;
	ASSERT_TRUE(wait_until([&] {
		try {
			m_proxy->step(0.016f);
		} catch (const std::runtime_error &e) {
			EXPECT_STREQ(e.what(), "OpenALSoundManager stopped unexpectedly");
			threw = true;
		}
		return threw;
	}));
	// The destructor must not wait for a second Stopped.
	m_proxy.reset();
}

TEST_F(ProxySoundTest, DestroyingHandlesQueuedReportsAndJoinsTheThread)
{
	loadTone("tone");
	const s32 tone = m_proxy->allocateId(1);
	m_proxy->playSound(tone, SoundSpec("tone", 1.0f, true));
	// Fifty plays of nothing, never stepped for: their reports are still
	// queued (or not yet made) when the end comes.
	std::vector<s32> ended;
	for (int i = 0; i < 50; ++i) {
		ended.push_back(m_proxy->allocateId(1));
		m_proxy->playSound(ended.back(), SoundSpec(""));
	}
	LogCapture info(LL_INFO);
	const auto started = std::chrono::steady_clock::now();
	// What the destructor does, with the proxy still there to look at.
	ProxySoundManagerTestAccess::stopThread(*m_proxy);
	EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 10.0);
	// Every queued report was taken in and released its id; the looping
	// tone, deleted unreported with the thread, keeps its owner.
	std::vector<s32> reported = m_proxy->takeRemovedSounds();
	std::sort(reported.begin(), reported.end());
	EXPECT_EQ(reported, ended);
	EXPECT_EQ(ProxySoundManagerTestAccess::idsTaken(*m_proxy), 1u);
	EXPECT_TRUE(ProxySoundManagerTestAccess::idTaken(*m_proxy, tone));
	// The destructor after it neither waits for a second Stopped nor joins
	// twice.
	m_proxy.reset();
	EXPECT_TRUE(info.contains("Audio: Deinitializing..."));
}

TEST_F(ProxySoundTest, TheThreadIsNamedForPs)
{
	// The kernel keeps 15 bytes of a thread's name; the thread names
	// itself once it runs.
	EXPECT_TRUE(wait_until([] {
		for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
			std::ifstream comm(task.path() / "comm");
			std::string name;
			std::getline(comm, name);
			if (name == std::string("OpenALSoundManager").substr(0, 15))
				return true;
		}
		return false;
	}));
}
