// What the sound tests share: an OpenAL context on OpenAL Soft's null
// backend (no audio hardware; set in this process's environment only), Ogg
// Vorbis files made by sox for the run, and the reference decoder oggdec.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

// One device and context, current for as long as the object lives.
class NullAudioContext
{
public:
	const vxtest::ScopedEnv m_drivers{"ALSOFT_DRIVERS", "null"};
	NullAudioContext()
	{
		m_device = alcOpenDevice(nullptr);
		if (m_device)
			m_context = alcCreateContext(m_device, nullptr);
		if (m_context)
			alcMakeContextCurrent(m_context);
		alGetError();
	}
	~NullAudioContext()
	{
		alcMakeContextCurrent(nullptr);
		if (m_context)
			alcDestroyContext(m_context);
		if (m_device)
			alcCloseDevice(m_device);
	}
	NullAudioContext(const NullAudioContext &) = delete;
	NullAudioContext &operator=(const NullAudioContext &) = delete;

	bool ok() const { return m_context != nullptr; }
	ALCdevice *device() const { return m_device; }

private:
	ALCdevice *m_device = nullptr;
	ALCcontext *m_context = nullptr;
};

// A test with an OpenAL context current.
class WithNullAudio : public ::testing::Test
{
protected:
	void SetUp() override { ASSERT_TRUE(m_audio.ok()) << "no OpenAL context on the null backend"; }
	NullAudioContext m_audio;
};

// Ogg Vorbis files made once per test program by sox and kept in a
// temporary folder until it ends. Every file has a stream serial number of
// its own, so any of them can be chained.
class SoundFixtures
{
public:
	static SoundFixtures &get()
	{
		static SoundFixtures fixtures;
		return fixtures;
	}

	// rate in Hz, channels, seconds as sox reads them ("2", "3.01"), and
	// a sox signal at 440 Hz ("sine", "square", "whitenoise" ...).
	std::string make(int rate, int channels, const std::string &seconds,
			const std::string &signal = "sine")
	{
		const std::string name = std::to_string(rate) + "_" + std::to_string(channels) + "_" + seconds +
				"_" + signal + ".ogg";
		auto found = m_made.find(name);
		if (found != m_made.end())
			return found->second;
		const std::string path = m_dir.file(name);
		const ProcessResult r = run_process("/usr/bin/sox",
				{"-n", "-r", std::to_string(rate), "-c", std::to_string(channels), path, "synth",
						seconds, signal, "440"});
		EXPECT_TRUE(r.exited && r.exit_status == 0) << "sox failed: " << r.err;
		m_made[name] = path;
		return path;
	}

	// The files one after another: a chained Ogg file.
	std::string chain(const std::string &name, const std::vector<std::string> &parts)
	{
		std::string bytes;
		for (const std::string &p : parts)
			bytes += read_file(p);
		m_dir.write(name, bytes);
		return m_dir.file(name);
	}

	std::string path(const std::string &name) const { return m_dir.file(name); }

private:
	TempDir m_dir;
	std::map<std::string, std::string> m_made;
};

// The reference decoder's 16-bit signed little-endian samples.
inline std::string oggdec_pcm(const std::string &path)
{
	const ProcessResult r = run_process("/usr/bin/oggdec", {"-Q", "-R", "-o", "-", path});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << "oggdec failed: " << r.err;
	return r.out;
}

} // namespace vxtest
