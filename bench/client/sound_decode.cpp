// The sound thread's hot paths: Ogg Vorbis decoded into OpenAL buffers
// (beside libvorbisfile decoding alone, the floor for any wrapper), buffer
// lookups in a stream of many runs, and sound id allocation with many ids
// live. OpenAL runs on OpenAL Soft's null backend; the sound files are made
// by sox when the program starts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>

#include "bench/support/bench_dir.h"
#include "client/sound/ogg_file.h"
#include "client/sound/sound_data.h"
#include "client/sound/sound_manager.h"

namespace
{

struct SoundBenchSetup
{
	SoundBenchSetup()
	{
		setenv("ALSOFT_DRIVERS", "null", 1);
		device = alcOpenDevice(nullptr);
		context = device ? alcCreateContext(device, nullptr) : nullptr;
		if (context)
			alcMakeContextCurrent(context);
		for (int channels : {1, 2}) {
			const std::string path = dir.path() + "/tone" + std::to_string(channels) + ".ogg";
			const std::string cmd = "sox -n -r 44100 -c " + std::to_string(channels) + " " + path +
					" synth 3 sine 440 2>/dev/null";
			if (std::system(cmd.c_str()) == 0)
				files.push_back(path);
		}
	}
	~SoundBenchSetup()
	{
		alcMakeContextCurrent(nullptr);
		if (context)
			alcDestroyContext(context);
		if (device)
			alcCloseDevice(device);
	}
	bool ok() const { return context && files.size() == 2; }

	BenchDir dir;
	ALCdevice *device = nullptr;
	ALCcontext *context = nullptr;
	std::vector<std::string> files; // mono, stereo
};

SoundBenchSetup &setup()
{
	static SoundBenchSetup s;
	return s;
}

std::unique_ptr<sound::RAIIOggFile> open_tone(const std::string &path)
{
	auto file = std::make_unique<sound::RAIIOggFile>();
	if (ov_fopen(path.c_str(), file->get()) != 0)
		return nullptr;
	file->setNeedsClear();
	return file;
}

// The whole 3-s file into one buffer, as a short sound is opened.
void BM_DecodeToBuffer(benchmark::State &state)
{
	if (!setup().ok()) {
		state.SkipWithError("no OpenAL null device or no sox");
		return;
	}
	auto file = open_tone(setup().files[state.range(0) - 1]);
	const auto info = file->getDecodeInfo("tone");
	size_t bytes = 0;
	for (auto _ : state) {
		sound::RAIIALSoundBuffer buffer = file->loadBuffer(*info, 0, info->length_samples);
		benchmark::DoNotOptimize(buffer.get());
		bytes += info->length_samples * info->bytes_per_sample;
	}
	state.SetBytesProcessed((int64_t)bytes);
	state.SetLabel(state.range(0) == 1 ? "mono" : "stereo");
}
BENCHMARK(BM_DecodeToBuffer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// libvorbisfile alone over the same file: seek to the start and ov_read
// into a reused array, no checks and no OpenAL.
void BM_DecodePlainVorbisfile(benchmark::State &state)
{
	if (!setup().ok()) {
		state.SkipWithError("no OpenAL null device or no sox");
		return;
	}
	auto file = open_tone(setup().files[state.range(0) - 1]);
	OggVorbis_File *vf = file->get();
	const size_t size = (size_t)ov_pcm_total(vf, -1) * 2 * (size_t)ov_info(vf, 0)->channels;
	std::vector<char> pcm(size);
	size_t bytes = 0;
	for (auto _ : state) {
		ov_pcm_seek(vf, 0);
		size_t filled = 0;
		int bitstream = 0;
		while (filled < size) {
			const long r = ov_read(vf, pcm.data() + filled, (int)(size - filled), 0, 2, 1, &bitstream);
			if (r <= 0)
				break;
			filled += (size_t)r;
		}
		benchmark::DoNotOptimize(pcm.data());
		bytes += filled;
	}
	state.SetBytesProcessed((int64_t)bytes);
	state.SetLabel(state.range(0) == 1 ? "mono" : "stereo");
}
BENCHMARK(BM_DecodePlainVorbisfile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A stream holding 100 separate runs (a claimed 100 samples per second
// over the file's own samples, pieces 10 s apart), asked for decoded
// offsets all over it.
void BM_StreamLookup(benchmark::State &state)
{
	if (!setup().ok()) {
		state.SkipWithError("no OpenAL null device or no sox");
		return;
	}
	auto file = open_tone(setup().files[0]);
	auto info = file->getDecodeInfo("stream");
	info->freq = 100;
	info->length_samples = 100000;
	info->length_seconds = 1000.0f;
	sound::SoundDataOpenStream stream(std::move(file), *info);
	for (u32 i = 0; i < 100; i++)
		stream.getOrLoadBufferAt(i * 1000);
	if (stream.getRuns().size() != 100) {
		state.SkipWithError("the stream did not make 100 runs");
		return;
	}
	u32 step = 0;
	for (auto _ : state) {
		// Spread over the runs and within each piece.
		const u32 offset = (step * 7919u) % 100 * 1000 + step % 100;
		benchmark::DoNotOptimize(stream.getOrLoadBufferAt(offset));
		step++;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamLookup);

// One allocateId and one freeId with 10,000 other ids live.
void BM_AllocateAndFreeId(benchmark::State &state)
{
	DummySoundManager sounds;
	for (int i = 0; i < 10000; i++)
		sounds.allocateId(1);
	for (auto _ : state) {
		const s32 id = sounds.allocateId(2);
		sounds.freeId(id, 2);
		benchmark::DoNotOptimize(id);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AllocateAndFreeId);

} // namespace

BENCHMARK_MAIN();
