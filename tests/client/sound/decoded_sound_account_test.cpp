// Decoded sounds in the account of what a server makes the client hold,
// through a real sound manager and its thread on OpenAL Soft's null backend:
// a server's few kilobytes of Ogg become megabytes of samples that stay, so
// each decode is charged where it is made, refused past the account without
// stopping the other sounds, and given back when the manager goes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/system/held_bytes.h"
#include "client/sound/proxy_sound_manager.h"
#include "client/sound/sound_singleton.h"
#include "tests/client/sound/sound_test_support.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"
#include "world/common/sound_spec.h"

using namespace sound;
using namespace vxtest;

namespace
{

// What the rest of the game already holds in the account.
constexpr u64 k_held_elsewhere = 12345;

class DecodedSoundAccount : public ::testing::Test
{
protected:
	const ScopedEnv m_drivers{"ALSOFT_DRIVERS", "null"};
	void SetUp() override
	{
		m_device = createSoundManagerSingleton();
		ASSERT_TRUE(m_device) << "no device on the null backend";
		ASSERT_TRUE(m_account.tryCharge(k_held_elsewhere));
	}
	void TearDown() override
	{
		m_proxy.reset();
		set_pcm_observer({});
	}

	void start()
	{
		m_proxy = std::make_unique<ProxySoundManager>(m_device.get(),
				std::make_unique<SoundFallbackPathProvider>(), &m_account);
	}

	// The PCM bytes the file decodes into.
	u64 pcmBytes(const std::string &path)
	{
		std::shared_ptr<ISoundDataOpen> data = SoundDataUnopenFile(path).open("probe");
		EXPECT_TRUE(data);
		if (!data)
			return 0;
		return (u64)data->getDecodeInfo().length_samples * data->getDecodeInfo().bytes_per_sample;
	}

	// Every message sent so far has been handled once this returns.
	void sync()
	{
		const s32 marker = m_proxy->allocateId(1);
		m_proxy->playSound(marker, SoundSpec(""));
		ASSERT_TRUE(wait_until([&] {
			m_proxy->step(0.016f);
			std::vector<s32> removed = m_proxy->takeRemovedSounds();
			return std::find(removed.begin(), removed.end(), marker) != removed.end();
		}));
	}

	void playSilently(const std::string &name, f32 start_time = 0.0f, bool loop = false, s32 id = 0)
	{
		SoundSpec spec(name);
		spec.gain = 0.0f;
		spec.start_time = start_time;
		spec.loop = loop;
		m_proxy->playSound(id, spec);
	}

	GlobalSettings m_settings;
	std::shared_ptr<SoundManagerSingleton> m_device;
	HeldBytesAccount m_account{k_held_elsewhere};
	std::unique_ptr<ProxySoundManager> m_proxy;
};

} // namespace

TEST_F(DecodedSoundAccount, ShortSoundsPastTheAccountAreRefusedWhileTheOthersPlay)
{
	const std::string tone = SoundFixtures::get().make(22050, 1, "1");
	const u64 pcm = pcmBytes(tone);
	ASSERT_GT(pcm, read_file(tone).size()) << "decoding should take more than the file";
	constexpr int k_sounds = 8, k_room_for = 5;
	struct Case
	{
		const char *what;
		bool from_memory;
		s64 past_room; // bytes of room beside k_room_for sounds
		int fit;
	};
	const Case cases[] = {
		{"at the limit, sent by the server", true, 0, k_room_for},
		{"one byte short, sent by the server", true, -1, k_room_for - 1},
		{"at the limit, local files", false, 0, k_room_for},
		{"one byte short, local files", false, -1, k_room_for - 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		m_account.setLimit(k_held_elsewhere + k_room_for * pcm + c.past_room);
		start();
		for (int i = 0; i < k_sounds; ++i) {
			const std::string name = "s" + std::to_string(i);
			if (c.from_memory)
				ASSERT_TRUE(m_proxy->loadSoundData(name, read_file(tone)));
			else
				ASSERT_TRUE(m_proxy->loadSoundFile(name, tone));
			m_proxy->addSoundToGroup(name, name);
		}
		{
			LogCapture log(LL_INFO), warnings(LL_WARNING);
			for (int i = 0; i < k_sounds; ++i)
				playSilently("s" + std::to_string(i));
			sync();
			EXPECT_EQ(log.count("Creating playing sound"), (size_t)c.fit);
			EXPECT_EQ(warnings.count("no room left to decode"), (size_t)(k_sounds - c.fit));
			EXPECT_TRUE(warnings.contains("no room left to decode \"s" + std::to_string(c.fit) + "\""));
			EXPECT_EQ(m_account.held(), k_held_elsewhere + c.fit * pcm);
		}
		{
			// Played again: the decoded ones play without a new charge, the
			// refused ones stay refused and are not logged again.
			LogCapture log(LL_INFO), warnings(LL_WARNING);
			for (int i = 0; i < k_sounds; ++i)
				playSilently("s" + std::to_string(i));
			sync();
			EXPECT_EQ(log.count("Creating playing sound"), (size_t)c.fit);
			EXPECT_EQ(warnings.count("no room left to decode"), 0u);
			EXPECT_EQ(m_account.held(), k_held_elsewhere + c.fit * pcm);
		}
		{
			// A refused sound kept what it was sent: with room it plays.
			m_account.setLimit(k_held_elsewhere + k_sounds * pcm);
			LogCapture log(LL_INFO);
			playSilently("s" + std::to_string(k_sounds - 1));
			sync();
			EXPECT_TRUE(log.contains("Creating playing sound \"s" + std::to_string(k_sounds - 1) + "\""));
			EXPECT_EQ(m_account.held(), k_held_elsewhere + (c.fit + 1) * pcm);
		}
		m_proxy.reset();
		EXPECT_EQ(m_account.held(), k_held_elsewhere) << "the manager's sounds were not given back";
	}
}

TEST_F(DecodedSoundAccount, ALongSoundPlayedAtManyOffsetsStaysWithinTheAccount)
{
	const std::string long_tone = SoundFixtures::get().make(22050, 1, "20");
	const u64 second = 22050 * 2;
	std::atomic<u64> decoded{0};
	set_pcm_observer([&](std::string_view pcm) { decoded += pcm.size(); });
	const u64 room = 6 * second;
	m_account.setLimit(k_held_elsewhere + room);
	start();
	ASSERT_TRUE(m_proxy->loadSoundData("long", read_file(long_tone)));
	m_proxy->addSoundToGroup("long", "long");

	LogCapture log(LL_WARNING);
	std::vector<s32> ids;
	for (int start_s = 0; start_s < 20; start_s += 2) {
		ids.push_back(m_proxy->allocateId(1));
		playSilently("long", (f32)start_s, true, ids.back());
	}
	sync();
	// A few stream cycles: the looping sounds ask for their next pieces.
	std::this_thread::sleep_for(std::chrono::milliseconds(700));
	sync();

	EXPECT_GT(m_account.held(), k_held_elsewhere);
	EXPECT_LE(decoded.load(), room) << "decoded past the account";
	EXPECT_EQ(m_account.held() - k_held_elsewhere, decoded.load()) << "decoded samples not charged";
	EXPECT_EQ(log.count("no room left for the decoded sound \"long\""), 1u);

	for (s32 id : ids)
		m_proxy->stopSound(id);
	sync();
	m_proxy.reset();
	EXPECT_EQ(m_account.held(), k_held_elsewhere);
}

TEST_F(DecodedSoundAccount, AStreamNoSoundPlaysGivesWayToANewDecode)
{
	const std::string long_tone = SoundFixtures::get().make(22050, 1, "20");
	const std::string tone = SoundFixtures::get().make(22050, 1, "1");
	const u64 pcm = pcmBytes(tone);
	m_account.setLimit(k_held_elsewhere + 10 * pcm);
	start();
	ASSERT_TRUE(m_proxy->loadSoundData("music", read_file(long_tone)));
	m_proxy->addSoundToGroup("music", "music");
	ASSERT_TRUE(m_proxy->loadSoundData("click", read_file(tone)));
	m_proxy->addSoundToGroup("click", "click");

	const s32 music = m_proxy->allocateId(1);
	playSilently("music", 0.0f, false, music);
	sync();
	m_proxy->stopSound(music);
	sync();
	const u64 with_music = m_account.held();
	ASSERT_GT(with_music, k_held_elsewhere);
	// No room for the click beside the music's pieces, which nothing
	// plays now: they go, and the click plays.
	m_account.setLimit(with_music + pcm - 1);
	LogCapture log(LL_INFO), warnings(LL_WARNING);
	playSilently("click");
	sync();
	EXPECT_TRUE(log.contains("Creating playing sound \"click\""));
	EXPECT_FALSE(warnings.contains("no room left"));
	EXPECT_EQ(m_account.held(), k_held_elsewhere + pcm);

	// The music decodes again when it is played again.
	const s32 again = m_proxy->allocateId(1);
	playSilently("music", 0.0f, false, again);
	sync();
	EXPECT_GT(m_account.held(), k_held_elsewhere + pcm);
	m_proxy->stopSound(again);
	sync();
	m_proxy.reset();
	EXPECT_EQ(m_account.held(), k_held_elsewhere);
}
