// Registered sounds opened: short ones decoded whole, long ones streamed in
// pieces of at least a second that join into runs.
#include <gtest/gtest.h>

#include <stdexcept>

#include "client/sound/sound_data.h"
#include "tests/client/sound/sound_test_support.h"
#include "tests/support/log_capture.h"

using namespace vxtest;
using namespace sound;

namespace
{

using BufferAt = std::tuple<ALuint, u32, u32>;

std::unique_ptr<RAIIOggFile> open_file(const std::string &path)
{
	auto file = std::make_unique<RAIIOggFile>();
	if (ov_fopen(path.c_str(), file->get()) != 0)
		return nullptr;
	file->setNeedsClear();
	return file;
}

// Sample positions of each run, as (start, end of each buffer...).
std::vector<std::vector<u32>> run_layout(const SoundDataOpenStream &stream)
{
	std::vector<std::vector<u32>> layout;
	for (const auto &run : stream.getRuns()) {
		std::vector<u32> row{run.start};
		for (const auto &b : run.buffers)
			row.push_back(b.end);
		layout.push_back(row);
	}
	return layout;
}

class SoundData : public WithNullAudio
{
protected:
	SoundFixtures &files = SoundFixtures::get();

	// A stream over a real file that claims another rate and length, so
	// that the piece arithmetic can be followed in round numbers: the
	// samples decoded are the file's own.
	std::shared_ptr<SoundDataOpenStream> scaled_stream(s32 freq, u32 length_samples)
	{
		auto file = open_file(files.make(44100, 1, "2"));
		if (!file)
			throw std::runtime_error("the two-second file did not open");
		auto info = file->getDecodeInfo("scaled");
		if (!info)
			throw std::runtime_error("the two-second file did not decode");
		info->freq = freq;
		info->length_samples = length_samples;
		info->length_seconds = (f32)length_samples / freq;
		return std::make_shared<SoundDataOpenStream>(std::move(file), *info);
	}
};

} // namespace

// Up to 3.0 s a sound is one buffer; from disk or from memory alike.
TEST_F(SoundData, ShortSoundsAreWholeLongOnesStreamed)
{
	struct LengthCase
	{
		const char *seconds;
		bool streaming;
		u32 length;
	};
	for (const LengthCase &c : {LengthCase{"3", false, 132300}, LengthCase{"3.01", true, 132741}}) {
		const std::string path = files.make(44100, 1, c.seconds);
		for (bool in_memory : {false, true}) {
			SCOPED_TRACE(std::string(c.seconds) + (in_memory ? " s from memory" : " s from disk"));
			std::shared_ptr<ISoundDataOpen> data = in_memory
					? SoundDataUnopenBuffer(read_file(path)).open("tone")
					: SoundDataUnopenFile(path).open("tone");
			ASSERT_NE(data, nullptr);
			EXPECT_EQ(data->isStreaming(), c.streaming);
			EXPECT_EQ(data->getDecodeInfo().name_for_logging, "tone");
			EXPECT_EQ(data->getDecodeInfo().length_samples, c.length);

			const auto [buffer, end, in_buffer] = data->getOrLoadBufferAt(1000);
			ASSERT_NE(buffer, 0u);
			ALint bytes = 0;
			alGetBufferi(buffer, AL_SIZE, &bytes);
			if (c.streaming) {
				// One second from the request, and the shorter gap before it.
				EXPECT_EQ(end, 45100u);
				EXPECT_EQ(in_buffer, 1000u);
				EXPECT_EQ(bytes, 45100 * 2);
			} else {
				EXPECT_EQ(end, c.length);
				EXPECT_EQ(in_buffer, 1000u);
				EXPECT_EQ(bytes, (ALint)c.length * 2);
				// Every offset shares the one buffer.
				EXPECT_EQ(data->getOrLoadBufferAt(0), (BufferAt{buffer, c.length, 0}));
			}
			EXPECT_EQ(data->getOrLoadBufferAt(c.length), (BufferAt{0, c.length, 0}));
		}
	}
}

// A 10-second stream at 100 samples per second: one second is 100 samples.
TEST_F(SoundData, StreamPiecesJoinIntoRuns)
{
	struct Request
	{
		u32 offset;
		u32 end;       // expected end of the buffer
		u32 in_buffer; // expected offset inside it
		std::vector<std::vector<u32>> runs_after;
	};
	struct RunCase
	{
		const char *what;
		std::vector<Request> requests;
	};
	const std::vector<RunCase> cases = {
		{"pieces appended to one run",
			{{0, 100, 0, {{0, 100}}},
				{100, 200, 0, {{0, 100, 200}}},
				{50, 100, 50, {{0, 100, 200}}},
				{199, 200, 99, {{0, 100, 200}}}}},
		{"a piece between two runs fills both short gaps and merges them",
			{{300, 400, 0, {{300, 400}}},
				{0, 100, 0, {{0, 100}, {300, 400}}},
				{150, 300, 50, {{0, 100, 300, 400}}},
				{350, 400, 50, {{0, 100, 300, 400}}}}},
		{"a piece near the end reaches back to stay a second long",
			{{950, 1000, 50, {{900, 1000}}}}},
		{"a gap of less than a second behind is filled",
			{{0, 100, 0, {{0, 100}}}, {150, 250, 50, {{0, 100, 250}}}}},
		{"a gap ahead of less than a second is filled",
			{{500, 600, 0, {{500, 600}}}, {350, 500, 0, {{350, 500, 600}}}}},
		{"a piece squeezed by the run ahead reaches back, not past the run behind",
			{{0, 100, 0, {{0, 100}}},
				{250, 350, 0, {{0, 100}, {250, 350}}},
				{230, 250, 130, {{0, 100, 250, 350}}}}},
		{"at or past the length", {{1000, 1000, 0, {}}, {5000, 1000, 0, {}}}},
	};
	for (const RunCase &c : cases) {
		SCOPED_TRACE(c.what);
		auto stream = scaled_stream(100, 1000);
		ASSERT_TRUE(stream->isStreaming());
		for (const Request &r : c.requests) {
			SCOPED_TRACE("request at " + std::to_string(r.offset));
			const auto [buffer, end, in_buffer] = stream->getOrLoadBufferAt(r.offset);
			EXPECT_EQ(end, r.end);
			EXPECT_EQ(in_buffer, r.in_buffer);
			EXPECT_EQ(buffer != 0, r.offset < 1000);
			EXPECT_EQ(run_layout(*stream), r.runs_after);
		}
	}
}

// Whether a request decodes is seen in the PCM handed to OpenAL.
TEST_F(SoundData, DecodedStretchesAreNotDecodedAgain)
{
	auto stream = scaled_stream(100, 1000);
	std::vector<size_t> decoded;
	set_pcm_observer([&](std::string_view pcm) { decoded.push_back(pcm.size()); });
	const ALuint first = std::get<0>(stream->getOrLoadBufferAt(300));
	stream->getOrLoadBufferAt(0);
	stream->getOrLoadBufferAt(150);
	EXPECT_EQ(decoded, (std::vector<size_t>{200, 200, 400}));
	for (u32 offset : {0u, 99u, 100u, 299u, 300u, 399u})
		stream->getOrLoadBufferAt(offset);
	EXPECT_EQ(decoded.size(), 3u);
	EXPECT_EQ(std::get<0>(stream->getOrLoadBufferAt(350)), first);
	set_pcm_observer(nullptr);
}

// A piece that failed stays failed: buffer 0 again, no second attempt.
TEST_F(SoundData, FailedPieceAnswersBufferZeroWithoutANewDecode)
{
	// The real file ends at 88200 samples; the stream claims 400000.
	auto stream = scaled_stream(44100, 400000);
	LogCapture warnings(LL_WARNING);
	EXPECT_EQ(stream->getOrLoadBufferAt(200000), (BufferAt{0, 244100, 0}));
	EXPECT_EQ(warnings.count("Audio: Error decoding"), 1u);
	EXPECT_EQ(stream->getOrLoadBufferAt(200000), (BufferAt{0, 244100, 0}));
	EXPECT_EQ(stream->getOrLoadBufferAt(244099), (BufferAt{0, 244100, 44099}));
	EXPECT_EQ(warnings.count("Audio: Error decoding"), 1u);
	// The decodable part still decodes.
	EXPECT_NE(std::get<0>(stream->getOrLoadBufferAt(0)), 0u);
}

TEST_F(SoundData, WholeSoundThatFailsAnswersBufferZero)
{
	auto file = open_file(files.make(44100, 1, "1"));
	ASSERT_NE(file, nullptr);
	auto info = file->getDecodeInfo("short");
	ASSERT_TRUE(info);
	// Claims more samples than the file holds.
	info->length_samples = 88200;
	LogCapture warnings(LL_WARNING);
	SoundDataOpenBuffer data(std::move(file), *info);
	EXPECT_TRUE(warnings.contains("SoundDataOpenBuffer: Failed to load sound \"short\""));
	EXPECT_EQ(data.getOrLoadBufferAt(0), (BufferAt{0, 88200, 0}));
	EXPECT_EQ(data.getOrLoadBufferAt(88199), (BufferAt{0, 88200, 88199}));
	EXPECT_EQ(data.getOrLoadBufferAt(88200), (BufferAt{0, 88200, 0}));
}

TEST_F(SoundData, UnopenableSoundsGiveNothing)
{
	struct OpenCase
	{
		const char *what;
		std::function<std::shared_ptr<ISoundDataOpen>()> open;
		std::vector<std::string> warnings;
	};
	const std::string missing = files.path("missing.ogg");
	const std::string six = files.make(44100, 6, "1");
	const std::vector<OpenCase> cases = {
		{"a missing file", [&] { return SoundDataUnopenFile(missing).open("gone"); },
			{"Audio: Error opening " + missing + " for decoding"}},
		{"bytes that are no Ogg file", [&] { return SoundDataUnopenBuffer("not ogg at all").open("junk"); },
			{"Audio: Error opening junk for decoding"}},
		{"no bytes", [&] { return SoundDataUnopenBuffer("").open("empty"); },
			{"Audio: Error opening empty for decoding"}},
		{"six channels", [&] { return SoundDataUnopenBuffer(read_file(six)).open("six"); },
			{"Audio: Can't decode. Sound is neither mono nor stereo: six", "Audio: Error decoding six"}},
	};
	for (const OpenCase &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture warnings(LL_WARNING);
		EXPECT_EQ(c.open(), nullptr);
		EXPECT_EQ(warnings.lines(), c.warnings);
	}
}
