// Ogg Vorbis files checked and decoded into OpenAL buffers: real files made
// by sox, the reference decoder oggdec, OpenAL Soft's null backend.
#include <gtest/gtest.h>

#include "client/sound/ogg_file.h"
#include "tests/client/sound/sound_test_support.h"
#include "tests/support/log_capture.h"

using namespace vxtest;
using sound::OggFileDecodeInfo;
using sound::OggVorbisBufferSource;
using sound::RAIIOggFile;

namespace
{

// Seeks made through the in-memory callbacks, counted.
int g_counted_seeks = 0;

int counting_seek(void *datasource, ogg_int64_t offset, int whence)
{
	g_counted_seeks++;
	return OggVorbisBufferSource::seek_func(datasource, offset, whence);
}

const ov_callbacks k_counting_callbacks = {
	&OggVorbisBufferSource::read_func,
	&counting_seek,
	&OggVorbisBufferSource::close_func,
	&OggVorbisBufferSource::tell_func,
};

// The file's bytes opened from memory, as a server's file would be.
std::unique_ptr<RAIIOggFile> open_in_memory(const std::string &bytes,
		const ov_callbacks &callbacks = OggVorbisBufferSource::s_ov_callbacks)
{
	auto *source = new OggVorbisBufferSource();
	source->buf = bytes;
	auto file = std::make_unique<RAIIOggFile>();
	if (ov_open_callbacks(source, file->get(), nullptr, 0, callbacks) != 0) {
		delete source;
		return nullptr;
	}
	file->setNeedsClear();
	return file;
}

// Captures what loadBuffer hands to OpenAL while it exists.
class PcmCapture
{
public:
	PcmCapture()
	{
		sound::set_pcm_observer([this](std::string_view pcm) { runs.emplace_back(pcm); });
	}
	~PcmCapture() { sound::set_pcm_observer(nullptr); }
	std::vector<std::string> runs;
};

ALint buffer_bytes(ALuint buffer)
{
	ALint size = -1;
	alGetBufferi(buffer, AL_SIZE, &size);
	return size;
}

class OggDecoding : public WithNullAudio
{
protected:
	SoundFixtures &files = SoundFixtures::get();
};

struct DecodeInfoCase
{
	const char *what;
	std::string path;
	bool accepted;
	int channels;
	u32 length_samples;
	const char *warning; // the refusal's line, the sound's name appended
};

} // namespace

TEST_F(OggDecoding, DecodeInfoAcceptsMonoStereoAndEqualChains)
{
	const std::string mono1 = files.make(44100, 1, "1");
	const std::string stereo1 = files.make(44100, 2, "1");
	const std::string mono1_22k = files.make(22050, 1, "1");
	const std::vector<DecodeInfoCase> cases = {
		{"mono", files.make(44100, 1, "2"), true, 1, 88200, nullptr},
		{"stereo", files.make(44100, 2, "2"), true, 2, 88200, nullptr},
		{"three mono streams", files.chain("chain3.ogg",
			{mono1, files.make(44100, 1, "1", "square"), files.make(44100, 1, "1", "triangle")}), true, 1, 132300, nullptr},
		{"six channels", files.make(44100, 6, "1"), false, 0, 0,
			"Audio: Can't decode. Sound is neither mono nor stereo: "},
		{"mono then stereo", files.chain("mono_stereo.ogg", {mono1, stereo1}), false, 0, 0,
			"Audio: Can't decode. Channel count changes from 1 to 2: "},
		{"rate changes", files.chain("rates.ogg", {mono1, mono1_22k}), false, 0, 0,
			"Audio: Can't decode. Sample rate changes from 44100 to 22050: "},
	};
	for (const DecodeInfoCase &c : cases) {
		SCOPED_TRACE(c.what);
		// From disk and from memory alike.
		for (bool in_memory : {false, true}) {
			std::unique_ptr<RAIIOggFile> file;
			if (in_memory) {
				file = open_in_memory(read_file(c.path));
			} else {
				file = std::make_unique<RAIIOggFile>();
				ASSERT_EQ(ov_fopen(c.path.c_str(), file->get()), 0);
				file->setNeedsClear();
			}
			ASSERT_NE(file, nullptr);
			LogCapture warnings(LL_WARNING);
			const auto info = file->getDecodeInfo("the_sound");
			ASSERT_EQ(info.has_value(), c.accepted);
			if (!c.accepted) {
				EXPECT_EQ(warnings.lines(), (std::vector<std::string>{std::string(c.warning) + "the_sound"}));
				continue;
			}
			EXPECT_TRUE(warnings.lines().empty());
			EXPECT_EQ(info->name_for_logging, "the_sound");
			EXPECT_EQ(info->is_stereo, c.channels == 2);
			EXPECT_EQ(info->format, c.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
			EXPECT_EQ(info->bytes_per_sample, c.channels == 2 ? 4u : 2u);
			EXPECT_EQ(info->freq, 44100);
			EXPECT_EQ(info->length_samples, c.length_samples);
			EXPECT_FLOAT_EQ(info->length_seconds, c.length_samples / 44100.0f);
		}
	}
}

// What loadBuffer hands to OpenAL is, byte for byte, what oggdec makes of
// the same samples, wherever the range starts.
TEST_F(OggDecoding, PcmEqualsTheReferenceDecoder)
{
	for (int channels : {1, 2}) {
		SCOPED_TRACE(channels);
		const std::string path = files.make(44100, channels, "2");
		const std::string reference = oggdec_pcm(path);
		auto file = open_in_memory(read_file(path));
		ASSERT_NE(file, nullptr);
		const auto info = file->getDecodeInfo("sine");
		ASSERT_TRUE(info);
		const size_t bps = info->bytes_per_sample;
		ASSERT_EQ(reference.size(), info->length_samples * bps);

		const u32 len = info->length_samples;
		const std::vector<std::pair<u32, u32>> ranges = {
			{0, len}, {0, 1}, {1000, 5000}, {5000, 5001}, {44100, 60000}, {len - 100, len}, {3, 44103},
			// Back to the start after the end.
			{0, 4410},
		};
		for (const auto &[start, end] : ranges) {
			SCOPED_TRACE(std::to_string(start) + ".." + std::to_string(end));
			PcmCapture pcm;
			sound::RAIIALSoundBuffer buffer = file->loadBuffer(*info, start, end);
			ASSERT_NE(buffer.get(), 0u);
			ASSERT_EQ(pcm.runs.size(), 1u);
			EXPECT_TRUE(pcm.runs[0] == reference.substr(start * bps, (end - start) * bps))
					<< "decoded samples differ from oggdec's";
			EXPECT_EQ(buffer_bytes(buffer.get()), (ALint)((end - start) * bps));
		}
	}
}

// Decoding on from where the decoder stands needs no seek; anywhere else
// does.
TEST_F(OggDecoding, RequestAtTheCurrentPositionDoesNotSeek)
{
	auto file = open_in_memory(read_file(files.make(44100, 1, "2")), k_counting_callbacks);
	ASSERT_NE(file, nullptr);
	const auto info = file->getDecodeInfo("sine");
	ASSERT_TRUE(info);
	g_counted_seeks = 0;
	EXPECT_NE(file->loadBuffer(*info, 0, 1000).get(), 0u);
	EXPECT_NE(file->loadBuffer(*info, 1000, 30000).get(), 0u);
	EXPECT_EQ(g_counted_seeks, 0);
	EXPECT_NE(file->loadBuffer(*info, 60000, 61000).get(), 0u);
	EXPECT_GT(g_counted_seeks, 0);
}

TEST_F(OggDecoding, RangesThatCannotBeDecodedGiveNoBuffer)
{
	const std::string path = files.make(44100, 2, "1");
	auto file = open_in_memory(read_file(path));
	ASSERT_NE(file, nullptr);
	const auto info = file->getDecodeInfo("sine");
	ASSERT_TRUE(info);
	struct RangeCase
	{
		u32 start, end;
		const char *warning;
	};
	const std::vector<RangeCase> cases = {
		{44100, 44200, "Audio: Error decoding (EOF): sine"},
		{50000, 50100, "Audio: Error decoding (could not seek): sine"},
		{200, 100, "Audio: Error decoding (empty range): sine"},
		// More than any real piece needs: refused before any allocation.
		{0, 0xffffffffu, "Audio: Error decoding (buffer too large): sine"},
	};
	for (const RangeCase &c : cases) {
		SCOPED_TRACE(c.warning);
		LogCapture warnings(LL_WARNING);
		PcmCapture pcm;
		EXPECT_EQ(file->loadBuffer(*info, c.start, c.end).get(), 0u);
		EXPECT_TRUE(pcm.runs.empty());
		EXPECT_EQ(warnings.lines(), (std::vector<std::string>{c.warning}));
	}
	// The decoder is still usable afterwards.
	EXPECT_NE(file->loadBuffer(*info, 0, 100).get(), 0u);
}

TEST(OggMemorySource, SeekReadAndTell)
{
	struct SeekCase
	{
		ogg_int64_t offset;
		int whence;
		int result;
		size_t position; // afterwards; the start position is 40
	};
	const std::vector<SeekCase> cases = {
		{100, SEEK_SET, 0, 100},     // exactly the end
		{101, SEEK_SET, -1, 40},     // one past
		{-1, SEEK_SET, -1, 40},      // before the start
		{0, SEEK_SET, 0, 0},
		{-10, SEEK_END, 0, 90},
		{0, SEEK_END, 0, 100},
		{1, SEEK_END, -1, 40},
		{-101, SEEK_END, -1, 40},
		{60, SEEK_CUR, 0, 100},
		{61, SEEK_CUR, -1, 40},
		{-40, SEEK_CUR, 0, 0},
		{-41, SEEK_CUR, -1, 40},
		{INT64_MAX, SEEK_CUR, -1, 40},
		{INT64_MIN, SEEK_END, -1, 40},
		{0, 7, -1, 40},              // no such whence
	};
	for (const SeekCase &c : cases) {
		SCOPED_TRACE(std::to_string(c.offset) + " whence " + std::to_string(c.whence));
		OggVorbisBufferSource source;
		source.buf = std::string(100, 'x');
		source.cur_offset = 40;
		EXPECT_EQ(OggVorbisBufferSource::seek_func(&source, c.offset, c.whence), c.result);
		EXPECT_EQ(source.cur_offset, c.position);
		EXPECT_EQ(OggVorbisBufferSource::tell_func(&source), (long)c.position);
	}

	OggVorbisBufferSource source;
	for (int i = 0; i < 100; i++)
		source.buf.push_back((char)i);
	char out[128] = {};
	// Whole elements only: 3 elements of 16 bytes from 90 leave 10 bytes,
	// copied, but no whole element.
	source.cur_offset = 90;
	EXPECT_EQ(OggVorbisBufferSource::read_func(out, 16, 3, &source), 0u);
	EXPECT_EQ(source.cur_offset, 100u);
	EXPECT_EQ(out[0], 90);
	// At the end nothing is copied.
	out[0] = 0;
	EXPECT_EQ(OggVorbisBufferSource::read_func(out, 1, 64, &source), 0u);
	EXPECT_EQ(source.cur_offset, 100u);
	EXPECT_EQ(out[0], 0);
	source.cur_offset = 10;
	EXPECT_EQ(OggVorbisBufferSource::read_func(out, 4, 5, &source), 5u);
	EXPECT_EQ(source.cur_offset, 30u);
	EXPECT_EQ(out[19], 29);
	// A request whose byte count would wrap takes what is left.
	EXPECT_EQ(OggVorbisBufferSource::read_func(out, 2, SIZE_MAX, &source), 35u);
	EXPECT_EQ(source.cur_offset, 100u);
}
