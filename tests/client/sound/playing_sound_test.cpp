// One playing sound on OpenAL Soft's null backend: where it starts, how it
// fades, how a stream is fed, and that no bad value reaches OpenAL. The
// state checked is OpenAL's own, read back from the source.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "client/sound/playing_sound.h"
#include "tests/client/sound/fake_sound_data.h"
#include "tests/client/sound/sound_test_support.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

using namespace vxtest;
using namespace sound;

namespace
{

constexpr f32 k_play_nan = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 k_play_inf = std::numeric_limits<f32>::infinity();

class PlayingSoundTest : public WithNullAudio
{
protected:
	std::unique_ptr<PlayingSound> make(std::shared_ptr<ISoundDataOpen> data, bool loop, f32 volume,
			f32 pitch, f32 start_time, bool positional = false)
	{
		ALuint source = 0;
		alGenSources(1, &source);
		EXPECT_EQ(alGetError(), AL_NO_ERROR);
		std::optional<std::pair<v3f, v3f>> pos_vel;
		if (positional)
			pos_vel = std::make_pair(v3f(1, 2, 3), v3f(0, 0, 0));
		return std::make_unique<PlayingSound>(source, std::move(data), loop, volume, pitch,
				start_time, pos_vel, m_exts);
	}

	std::shared_ptr<ISoundDataOpen> ogg_tone(const std::string &seconds)
	{
		const std::string path = SoundFixtures::get().make(8000, 1, seconds);
		return SoundDataUnopenFile(path).open("tone" + seconds);
	}

	GlobalSettings m_settings;
	ALExtensions m_exts{nullptr};
};

f32 source_f(const PlayingSound &s, ALenum param)
{
	ALfloat v = -1;
	alGetSourcef(s.getSourceId(), param, &v);
	return v;
}

ALint source_i(const PlayingSound &s, ALenum param)
{
	ALint v = -1;
	alGetSourcei(s.getSourceId(), param, &v);
	return v;
}

// A stream whose first piece lasts 20 ms and every later one 2 s: once the
// first has played out, the queue stays put for as long as a test needs.
std::vector<u32> short_then_long_pieces()
{
	return {160, 16160, 32160, 48160, 64160, 80160};
}

struct StartTimeCase
{
	const char *what;
	bool loop;
	f32 start_time;
	// Seconds into the sound where it begins; negative: never sounds.
	f32 begins_at;
};

const StartTimeCase k_start_time_cases[] = {
	{"plain start", false, 0.5f, 0.5f},
	{"past the end, not looping", false, 5.0f, -1.0f},
	{"counted back from the end", false, -0.5f, 1.5f},
	{"looping past the end wraps", true, 5.0f, 1.0f},
	{"looping, negative wraps from the end", true, -0.5f, 1.5f},
	{"not a number starts at 0", false, k_play_nan, 0.0f},
	{"huge start, not looping", false, 1e30f, -1.0f},
	{"huge start, looping stays inside", true, 1e30f, 0.0f},
	{"minus infinity starts at 0", true, -k_play_inf, 0.0f},
};

} // namespace

TEST_F(PlayingSoundTest, StartTimesOfABufferSound)
{
	auto data = ogg_tone("2");
	ASSERT_TRUE(data);
	ASSERT_FALSE(data->isStreaming());
	for (const StartTimeCase &c : k_start_time_cases) {
		SCOPED_TRACE(c.what);
		auto sound = make(data, c.loop, 1.0f, 1.0f, c.start_time);
		sound->play();
		if (c.begins_at < 0) {
			EXPECT_TRUE(wait_until([&] { return sound->isDead(); }));
			continue;
		}
		sound->pause();
		ASSERT_EQ(source_i(*sound, AL_SOURCE_STATE), AL_PAUSED);
		const f32 at = source_i(*sound, AL_SAMPLE_OFFSET) / 8000.0f;
		// The mixer may have run a little before the pause.
		EXPECT_GE(at, c.begins_at - 0.001f);
		EXPECT_LE(at, c.begins_at + 0.15f);
		EXPECT_FALSE(sound->isDead());
	}
}

TEST_F(PlayingSoundTest, StartTimesOfAStream)
{
	// 4 s in pieces of one second.
	for (const StartTimeCase &c : k_start_time_cases) {
		SCOPED_TRACE(c.what);
		auto data = std::make_shared<FakeSoundData>(std::vector<u32>{8000, 16000, 24000, 32000}, true);
		const f32 len_s = 4.0f;
		f32 expected = c.begins_at;
		// The table's times are for a 2-s sound.
		if (c.start_time == 5.0f && c.loop)
			expected = 1.0f;
		else if (c.start_time == -0.5f)
			expected = len_s - 0.5f;
		auto sound = make(data, c.loop, 1.0f, 1.0f, c.start_time);
		if (c.begins_at < 0) {
			EXPECT_TRUE(data->requests.empty());
			sound->play();
			EXPECT_TRUE(wait_until([&] { return sound->isDead(); }));
			continue;
		}
		ASSERT_FALSE(data->requests.empty());
		EXPECT_EQ(data->requests.front(), (u32)(expected * 8000));
	}
}

TEST_F(PlayingSoundTest, GainPitchAndPlacement)
{
	auto data = ogg_tone("2");
	auto positional = make(data, true, 0.5f, 1.5f, 0.0f, true);
	EXPECT_FLOAT_EQ(source_f(*positional, AL_GAIN), 1.5f);
	EXPECT_FLOAT_EQ(source_f(*positional, AL_PITCH), 1.5f);
	EXPECT_EQ(source_i(*positional, AL_SOURCE_RELATIVE), AL_FALSE);
	EXPECT_FLOAT_EQ(source_f(*positional, AL_REFERENCE_DISTANCE), 1.0f);
	EXPECT_EQ(source_i(*positional, AL_LOOPING), AL_TRUE);

	auto relative = make(data, false, 0.5f, 1.0f, 0.0f);
	EXPECT_FLOAT_EQ(source_f(*relative, AL_GAIN), 0.5f);
	EXPECT_EQ(source_i(*relative, AL_SOURCE_RELATIVE), AL_TRUE);
	EXPECT_EQ(source_i(*relative, AL_LOOPING), AL_FALSE);
}

TEST_F(PlayingSoundTest, ValuesOpenALWouldRefuseAreReplaced)
{
	struct BadValueCase
	{
		f32 volume, pitch;
		f32 want_gain, want_pitch;
	};
	const BadValueCase cases[] = {
		{k_play_nan, 0.0f, 0.0f, 1.0f},
		{k_play_inf, -1.0f, 0.0f, 1.0f},
		{-0.5f, k_play_nan, 0.0f, 1.0f},
		{0.5f, k_play_inf, 0.5f, 1.0f},
	};
	auto data = ogg_tone("2");
	LogCapture warnings(LL_WARNING);
	for (const BadValueCase &c : cases) {
		auto sound = make(data, false, c.volume, c.pitch, 0.0f);
		EXPECT_FLOAT_EQ(source_f(*sound, AL_GAIN), c.want_gain);
		EXPECT_FLOAT_EQ(source_f(*sound, AL_PITCH), c.want_pitch);
	}
	EXPECT_FALSE(warnings.contains("[OpenAL Error]"));
}

TEST_F(PlayingSoundTest, FadeOutStopsAndKills)
{
	auto sound = make(ogg_tone("2"), true, 0.5f, 1.0f, 0.0f, true);
	sound->play();
	EXPECT_FLOAT_EQ(source_f(*sound, AL_GAIN), 1.5f);
	EXPECT_TRUE(sound->fade(-0.25f, 0.0f));
	EXPECT_TRUE(sound->doFade(1.0f));
	EXPECT_NEAR(source_f(*sound, AL_GAIN), 0.75f, 1e-5);
	EXPECT_FALSE(sound->doFade(1.0f));
	EXPECT_TRUE(wait_until([&] { return sound->isDead(); }));
	// Over: nothing more to fade.
	EXPECT_FALSE(sound->doFade(1.0f));
}

TEST_F(PlayingSoundTest, FadeTargetsAndReplacement)
{
	auto sound = make(ogg_tone("2"), true, 0.5f, 1.0f, 0.0f, true);
	sound->play();
	// A negative target is 0, and the step's sign follows the direction.
	EXPECT_TRUE(sound->fade(0.5f, -3.0f));
	EXPECT_TRUE(sound->doFade(0.5f));
	EXPECT_NEAR(source_f(*sound, AL_GAIN), 0.75f, 1e-5);

	// A second fade replaces step and target.
	EXPECT_FALSE(sound->fade(-1.0f, 0.35f));
	EXPECT_TRUE(sound->doFade(0.05f));
	EXPECT_NEAR(source_f(*sound, AL_GAIN), 0.9f, 1e-5);
	EXPECT_FALSE(sound->doFade(1.0f));
	EXPECT_NEAR(source_f(*sound, AL_GAIN), 1.05f, 1e-5);
	EXPECT_FALSE(sound->isDead());
}

TEST_F(PlayingSoundTest, PausedSoundKeepsItsGainWhileFading)
{
	auto sound = make(ogg_tone("2"), true, 0.5f, 1.0f, 0.0f, true);
	sound->play();
	sound->pause();
	ASSERT_EQ(source_i(*sound, AL_SOURCE_STATE), AL_PAUSED);
	sound->fade(-0.25f, 0.0f);
	EXPECT_TRUE(sound->doFade(1.0f));
	EXPECT_FLOAT_EQ(source_f(*sound, AL_GAIN), 1.5f);
	sound->resume();
	EXPECT_EQ(source_i(*sound, AL_SOURCE_STATE), AL_PLAYING);
}

TEST_F(PlayingSoundTest, FadeValuesThatAreNoNumbers)
{
	struct BadFadeCase
	{
		const char *what;
		f32 step, target, dtime;
		// Nominal volume afterwards; 0: faded out and stopped.
		f32 want_volume;
	};
	const BadFadeCase cases[] = {
		{"step not a number jumps to the target", k_play_nan, 0.2f, 0.016f, 0.2f},
		{"target not a number fades out", 1.0f, k_play_nan, 1.0f, 0.0f},
		{"infinite target keeps the gain", 1.0f, k_play_inf, 1.0f, 0.5f},
		{"infinite step jumps", k_play_inf, 0.8f, 0.016f, 0.8f},
		{"time not a number changes nothing", 0.1f, 0.8f, k_play_nan, 0.5f},
	};
	auto data = ogg_tone("2");
	LogCapture warnings(LL_WARNING);
	for (const BadFadeCase &c : cases) {
		SCOPED_TRACE(c.what);
		auto sound = make(data, true, 0.5f, 1.0f, 0.0f, true);
		sound->play();
		sound->fade(c.step, c.target);
		sound->doFade(c.dtime);
		const f32 gain = source_f(*sound, AL_GAIN);
		EXPECT_TRUE(std::isfinite(gain));
		if (c.want_volume == 0.0f)
			EXPECT_TRUE(wait_until([&] { return sound->isDead(); }));
		else
			EXPECT_NEAR(gain, c.want_volume * 3.0f, 1e-5);
	}
	EXPECT_FALSE(warnings.contains("[OpenAL Error]"));
}

TEST_F(PlayingSoundTest, StreamIsFedByItsPitch)
{
	struct StreamStepCase
	{
		const char *what;
		f32 pitch;
		// Let the short first piece play out first (one buffer processed).
		bool first_played;
		bool force;
		int queued_before;
		int added;
	};
	const StreamStepCase cases[] = {
		{"pitch 1, one queued", 1.0f, true, false, 1, 1},
		{"pitch 2, one queued", 2.0f, true, false, 1, 2},
		// Buffers per unit of pitch are a little over 0.7, not 1.
		{"pitch 1.3, one queued", 1.3f, true, false, 1, 1},
		{"pitch 1, two queued, forced", 1.0f, false, true, 2, 0},
		{"pitch 3, two queued, forced", 3.0f, false, true, 2, 2},
		{"nothing processed, not forced", 2.0f, false, false, 2, 0},
	};
	for (const StreamStepCase &c : cases) {
		SCOPED_TRACE(c.what);
		auto data = std::make_shared<FakeSoundData>(short_then_long_pieces(), true);
		auto sound = make(data, false, 1.0f, 1.0f, 0.0f);
		// Made at pitch 1: the first piece and one more.
		ASSERT_EQ(source_i(*sound, AL_BUFFERS_QUEUED), 2);
		if (c.first_played) {
			sound->play();
			ASSERT_TRUE(wait_until([&] { return source_i(*sound, AL_BUFFERS_PROCESSED) >= 1; }));
		}
		alSourcef(sound->getSourceId(), AL_PITCH, c.pitch);
		const size_t requests_before = data->requests.size();
		ASSERT_EQ(source_i(*sound, AL_BUFFERS_QUEUED) - source_i(*sound, AL_BUFFERS_PROCESSED),
				c.queued_before);
		EXPECT_TRUE(sound->stepStream(c.force));
		EXPECT_EQ(source_i(*sound, AL_BUFFERS_QUEUED), c.queued_before + c.added);
		EXPECT_EQ(data->requests.size() - requests_before, (size_t)c.added);
	}
}

TEST_F(PlayingSoundTest, NonLoopingStreamEndsAfterItsLastBuffer)
{
	auto data = std::make_shared<FakeSoundData>(std::vector<u32>{160, 320, 480}, true);
	auto sound = make(data, false, 1.0f, 1.0f, 0.0f);
	sound->play();
	bool still_streaming = true;
	ASSERT_TRUE(wait_until([&] { return !(still_streaming = sound->stepStream(false)); }));
	EXPECT_EQ(data->requests, (std::vector<u32>{0, 160, 320}));
	EXPECT_TRUE(wait_until([&] { return sound->isDead(); }));
	EXPECT_FALSE(sound->stepStream(true));
}

TEST_F(PlayingSoundTest, LoopingStreamStartsOverAtSampleZero)
{
	auto data = std::make_shared<FakeSoundData>(std::vector<u32>{160, 320, 480}, true);
	auto sound = make(data, true, 1.0f, 1.0f, 0.0f);
	sound->play();
	ASSERT_TRUE(wait_until([&] {
		EXPECT_TRUE(sound->stepStream(false));
		return data->requests.size() >= 5;
	}));
	EXPECT_EQ(std::vector<u32>(data->requests.begin(), data->requests.begin() + 5),
			(std::vector<u32>{0, 160, 320, 0, 160}));
	EXPECT_FALSE(sound->isDead());
}

TEST_F(PlayingSoundTest, DataWithoutBuffersGivesASilentSoundThatDies)
{
	for (bool streaming : {true, false}) {
		SCOPED_TRACE(streaming ? "stream" : "buffer");
		auto data = std::make_shared<FakeSoundData>(std::vector<u32>{8000, 16000, 24000, 32000},
				streaming, true);
		auto sound = make(data, true, 1.0f, 1.0f, 0.0f);
		sound->play();
		EXPECT_TRUE(wait_until([&] { return sound->isDead(); }));
		EXPECT_FALSE(sound->stepStream(true));
		// One look at the data, no refill loop.
		EXPECT_LE(data->requests.size(), 1u);
	}
}

TEST_F(PlayingSoundTest, SoundWithoutDataIsNamedAndDies)
{
	auto sound = make(nullptr, false, 1.0f, 1.0f, 0.0f);
	EXPECT_EQ(sound->getLoggingName(), "<no_data>");
	sound->play();
	EXPECT_TRUE(wait_until([&] { return sound->isDead(); }));
}

TEST_F(PlayingSoundTest, DestroyingDeletesTheSource)
{
	auto sound = make(ogg_tone("2"), true, 1.0f, 1.0f, 0.0f);
	const ALuint source = sound->getSourceId();
	sound->play();
	EXPECT_TRUE(alIsSource(source));
	sound.reset();
	EXPECT_FALSE(alIsSource(source));
}
