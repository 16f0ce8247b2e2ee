// The process's sound device, each case in a child process with the OpenAL
// Soft backend it needs: no device at all, the null backend, and the wave
// writer, whose output file is read back as what a listener would hear.
// The child's device and context calls are recorded by a preloaded library.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/client/sound/sound_test_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

struct DeviceProbeRun
{
	ProcessResult result;
	// The recorded device and context calls, in order.
	std::vector<std::string> alc_calls;
};

std::vector<std::string> split_lines(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

std::string recorded_text(const std::string &path);

DeviceProbeRun run_device_probe(const std::vector<std::string> &args, std::map<std::string, std::string> env,
		const TempDir &dir, bool unset_drivers = false)
{
	DeviceProbeRun run;
	const std::string calls = dir.file("alc_calls.txt");
	std::remove(calls.c_str());
	ProcessOptions opts;
	opts.env = std::move(env);
	// The loader splits LD_PRELOAD at spaces and colons, and its search
	// path at colons; the checkout folder may hold either. The recorder is
	// preloaded by file name from a copy in the test's own folder.
	const std::string recorder = VX_AL_CALL_RECORDER;
	const std::string name = recorder.substr(recorder.rfind('/') + 1);
	std::filesystem::copy_file(recorder, dir.file(name),
			std::filesystem::copy_options::overwrite_existing);
	opts.env["LD_PRELOAD"] = name;
	std::string search = dir.path();
	if (const char *old_search = std::getenv("LD_LIBRARY_PATH"); old_search && *old_search)
		search += std::string(":") + old_search;
	opts.env["LD_LIBRARY_PATH"] = search;
	opts.env["VX_AL_CALL_LOG"] = calls;
	if (unset_drivers)
		opts.unset.push_back("ALSOFT_DRIVERS");
	run.result = run_process(VX_SOUND_DEVICE_PROBE, args, opts);
	run.alc_calls = split_lines(recorded_text(calls));
	return run;
}

std::string recorded_text(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

size_t lines_with(const std::string &text, const std::string &part)
{
	size_t n = 0;
	for (const std::string &line : split_lines(text))
		n += line.find(part) != std::string::npos;
	return n;
}

} // namespace

TEST(SoundDevice, UnknownBackendMeansNoDevice)
{
	// The way the tests select "no device": a backend name that does not
	// exist, never a missing library.
	TempDir dir;
	DeviceProbeRun run = run_device_probe({"raw-open"}, {{"ALSOFT_DRIVERS", "nonexistent"}}, dir);
	ASSERT_TRUE(run.result.exited && run.result.exit_status == 0) << run.result.err;
	EXPECT_NE(run.result.out.find("device: none"), std::string::npos) << run.result.out;
}

TEST(SoundDevice, NoDeviceGivesOneLineAndNoContext)
{
	TempDir dir;
	DeviceProbeRun run = run_device_probe({"open"}, {{"ALSOFT_DRIVERS", "nonexistent"}}, dir);
	ASSERT_TRUE(run.result.exited && run.result.exit_status == 0) << run.result.err;
	const std::string &out = run.result.out;
	EXPECT_EQ(lines_with(out, "Audio: Global Initialization:"), 1u) << out;
	EXPECT_EQ(lines_with(out, "Audio: Global Initialization: Failed to open device"), 1u) << out;
	EXPECT_EQ(lines_with(out, "singleton: none"), 1u) << out;
	EXPECT_EQ(run.alc_calls, (std::vector<std::string>{"alcOpenDevice"}));
}

TEST(SoundDevice, StartAndShutDownInOrder)
{
	TempDir dir;
	DeviceProbeRun run = run_device_probe({"open"}, {{"ALSOFT_DRIVERS", "null"}}, dir);
	ASSERT_TRUE(run.result.exited && run.result.exit_status == 0) << run.result.err;
	const std::string &out = run.result.out;
	const size_t up = out.find("Audio: Global Initialized: OpenAL ");
	const size_t down = out.find("Audio: Global Deinitialized.");
	ASSERT_NE(up, std::string::npos) << out;
	ASSERT_NE(down, std::string::npos) << out;
	EXPECT_LT(up, down);
	EXPECT_EQ(lines_with(out, "Audio: Global Deinitialized."), 1u);
	EXPECT_EQ(lines_with(out, "singleton: yes"), 1u);
	EXPECT_EQ(run.alc_calls, (std::vector<std::string>{"alcOpenDevice", "alcCreateContext",
			"alcMakeContextCurrent(context)", "alcMakeContextCurrent(null)", "alcDestroyContext",
			"alcCloseDevice"}));
}

namespace
{

// What the wave writer recorded of one sound.
struct WaveLevels
{
	std::map<std::string, double> v;
	double operator[](const std::string &k) const { return v.at(k); }
};

class WaveBackend : public ::testing::Test
{
protected:
	// Plays the 2-s 440 Hz tone into a WAV file of this test's own and
	// reads the file back.
	WaveLevels play(const std::string &gain, const std::string &start, bool loop, const std::string &seconds,
			const std::string &tone_seconds = "2")
	{
		const std::string wav = m_dir.file("out.wav");
		const std::string conf = m_dir.file("alsoft.conf");
		write_file(conf, "[general]\ndrivers=wave\nchannels=mono\nsample-type=int16\nfrequency=44100\n"
				"[wave]\nfile=" + wav + "\n");
		const std::string tone = tone_seconds == "sweep" ? sweep() : SoundFixtures::get().make(44100, 1, tone_seconds);
		DeviceProbeRun run = run_device_probe({"tone", tone, gain, start, loop ? "1" : "0", seconds},
				{{"ALSOFT_CONF", conf}}, m_dir, true);
		EXPECT_TRUE(run.result.exited && run.result.exit_status == 0) << run.result.out << run.result.err;
		m_last_out = run.result.out;
		const std::string script = source_dir() + "/tests/tools/wav_levels.py";
		ProcessResult levels = run_process("/usr/bin/python3", {script, wav});
		EXPECT_TRUE(levels.exited && levels.exit_status == 0) << levels.err;
		WaveLevels out;
		std::istringstream in(levels.out);
		for (std::string kv; in >> kv;) {
			const size_t eq = kv.find('=');
			out.v[kv.substr(0, eq)] = std::stod(kv.substr(eq + 1));
		}
		m_wav = wav;
		return out;
	}

	// 2 s rising linearly from 200 to 1000 Hz: the pitch heard first tells
	// where in the sound playing began (200 + 400 Hz per second).
	std::string sweep()
	{
		const std::string path = m_dir.file("sweep.ogg");
		ProcessResult r = run_process("/usr/bin/sox",
				{"-n", "-r", "44100", "-c", "1", path, "synth", "2", "sine", "200:1000"});
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		return path;
	}

	double sox_stat(const std::string &key)
	{
		ProcessResult r = run_process("/usr/bin/sox", {m_wav, "-n", "stat"});
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		for (const std::string &line : split_lines(r.err)) {
			if (line.rfind(key, 0) == 0)
				return std::stod(line.substr(line.find(':') + 1));
		}
		ADD_FAILURE() << "no " << key << " in " << r.err;
		return 0;
	}

	TempDir m_dir;
	std::string m_wav, m_last_out;
};

} // namespace

TEST_F(WaveBackend, ToneKeepsItsPitchAndFollowsTheGain)
{
	const WaveLevels full = play("1.0", "0", false, "2.5");
	ASSERT_GT(full["active_seconds"], 1.0) << m_last_out;
	EXPECT_NEAR(sox_stat("Rough   frequency"), 440, 5);
	EXPECT_NEAR(full["freq"], 440, 5);

	const WaveLevels half = play("0.5", "0", false, "2.5");
	EXPECT_NEAR(full["rms_db"] - half["rms_db"], 6.02, 1.0);
}

TEST_F(WaveBackend, StartTimesAsHeard)
{
	struct HeardStartCase
	{
		const char *what;
		const char *start;
		bool loop;
		// Seconds of tone heard; 0: silence.
		double heard;
	};
	const HeardStartCase cases[] = {
		{"from the start", "0", false, 2.0},
		{"half a second before the end", "-0.5", false, 0.5},
		{"past the end", "5", false, 0.0},
	};
	for (const HeardStartCase &c : cases) {
		SCOPED_TRACE(c.what);
		const WaveLevels heard = play("1.0", c.start, c.loop, "2.5");
		EXPECT_NEAR(heard["active_seconds"], c.heard, 0.1);
		EXPECT_NE(m_last_out.find("sound: dead"), std::string::npos) << m_last_out;
	}
}

TEST_F(WaveBackend, LoopingStreamPlaysOnWithoutGaps)
{
	// 4 s: streamed in pieces of about a second.
	const WaveLevels heard = play("1.0", "0", true, "6", "4");
	EXPECT_GT(heard["active_seconds"], 5.0);
	EXPECT_LT(heard["longest_gap"], 1.0);
	EXPECT_NE(m_last_out.find("sound: alive"), std::string::npos) << m_last_out;
}

TEST_F(WaveBackend, StartTimesAsHeardInASweep)
{
	struct SweepStartCase
	{
		const char *what;
		const char *start;
		bool loop;
		// Second of the sweep where playing began.
		double begins_at;
	};
	const SweepStartCase cases[] = {
		{"from the start", "0", false, 0.0},
		{"counted back from the end", "-0.5", false, 1.5},
		{"looping past the end wraps", "5", true, 1.0},
		{"looping, negative wraps from the end", "-0.5", true, 1.5},
	};
	for (const SweepStartCase &c : cases) {
		SCOPED_TRACE(c.what);
		const WaveLevels heard = play("1.0", c.start, c.loop, "0.6", "sweep");
		// The first 0.1 s spans 40 Hz of the sweep.
		EXPECT_NEAR(heard["head_freq"], 200 + 400 * c.begins_at + 20, 30) << m_last_out;
	}
}

TEST_F(WaveBackend, AFadedInSoundRisesOverItsFirstTenthsOfASecond)
{
	const std::string wav = m_dir.file("faded.wav");
	const std::string conf = m_dir.file("alsoft.conf");
	write_file(conf, "[general]\ndrivers=wave\nchannels=mono\nsample-type=int16\nfrequency=44100\n"
			"[wave]\nfile=" + wav + "\n");
	const std::string tone = SoundFixtures::get().make(44100, 1, "2");
	DeviceProbeRun run = run_device_probe({"proxy-fade", tone, "1.5"}, {{"ALSOFT_CONF", conf}}, m_dir, true);
	ASSERT_TRUE(run.result.exited && run.result.exit_status == 0) << run.result.out << run.result.err;

	ProcessResult levels = run_process("/usr/bin/python3", {source_dir() + "/tests/tools/wav_levels.py", wav});
	ASSERT_TRUE(levels.exited && levels.exit_status == 0) << levels.err;
	const size_t at = levels.out.find("active_start=");
	ASSERT_NE(at, std::string::npos) << levels.out;
	const double start = std::stod(levels.out.substr(at + 13));
	// RMS amplitude of 0.1 s beginning `from` seconds after the sound did.
	auto rms_from = [&](double from) {
		ProcessResult r = run_process("/usr/bin/sox",
				{wav, "-n", "trim", std::to_string(start + from), "0.1", "stat"});
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		for (const std::string &line : split_lines(r.err))
			if (line.rfind("RMS     amplitude", 0) == 0)
				return std::stod(line.substr(line.find(':') + 1));
		ADD_FAILURE() << r.err;
		return 0.0;
	};
	const double early = rms_from(0.0), middle = rms_from(0.25), settled = rms_from(0.6);
	// 2.0 per second towards 0.8: about 0.1 over the first window, 0.6
	// over the second, 0.8 from 0.4 s on.
	EXPECT_LT(early, 0.3 * settled) << early << " " << middle << " " << settled;
	EXPECT_GT(middle, 2.0 * early);
	EXPECT_LT(middle, settled);
	EXPECT_GT(middle, 0.5 * settled);
	// Full scale 0.8 of a sine: RMS 0.8 × 0.707 × the file's own level.
	EXPECT_GT(settled, 0.1);
}
