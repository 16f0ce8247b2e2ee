// Sound files as a hostile or broken server could send them: every one is
// refused with a warning, or opens as a shorter sound, and never ends the
// process, hangs or allocates what a header field claims.
#include <gtest/gtest.h>

#include "client/sound/sound_data.h"
#include "tests/client/sound/ogg_pages.h"
#include "tests/client/sound/sound_test_support.h"
#include "tests/support/log_capture.h"

using namespace vxtest;
using namespace sound;

namespace
{

class OggBadInput : public WithNullAudio
{
protected:
	SoundFixtures &files = SoundFixtures::get();
};

// Opens the bytes as a received sound and plays it through from the
// start, as the sound thread would.
std::shared_ptr<ISoundDataOpen> open_and_decode(const std::string &bytes)
{
	std::shared_ptr<ISoundDataOpen> data = SoundDataUnopenBuffer(std::string(bytes)).open("received");
	if (!data)
		return data;
	const u32 length = data->getDecodeInfo().length_samples;
	u32 offset = 0;
	while (offset < length) {
		const u32 end = std::get<1>(data->getOrLoadBufferAt(offset));
		EXPECT_GT(end, offset);
		if (end <= offset)
			break;
		offset = end;
	}
	return data;
}

} // namespace

TEST_F(OggBadInput, HostileHeadersAreRefused)
{
	const std::string mono = read_file(files.make(44100, 1, "1"));
	const std::string stereo = read_file(files.make(44100, 2, "1"));
	const std::string mono_22k = read_file(files.make(22050, 1, "1"));
	// Two audio pages: the length comes from the last one's position.
	const std::string paged = read_file(files.make(22050, 1, "4"));
	struct HostileCase
	{
		const char *what;
		std::string bytes;
		const char *warning;
	};
	const std::vector<HostileCase> cases = {
		{"no bytes", "", "Audio: Error opening received for decoding"},
		{"garbage", std::string(5000, '\x5a'), "Audio: Error opening received for decoding"},
		{"more than 2 channels", read_file(files.make(8000, 6, "0.5")),
			"Audio: Can't decode. Sound is neither mono nor stereo: received"},
		{"channels change", mono + stereo, "Audio: Can't decode. Channel count changes from 1 to 2: received"},
		{"rate changes", mono + mono_22k, "Audio: Can't decode. Sample rate changes from 44100 to 22050: received"},
		// The decoder itself refuses a rate of 0.
		{"rate 0", ogg_with_sample_rate(mono, 0), "Audio: Error opening received for decoding"},
		{"rate 10^9", ogg_with_sample_rate(mono, 1000000000),
			"Audio: Can't decode. Sample rate 1000000000 is not supported: received"},
		{"rate just above the limit", ogg_with_sample_rate(mono, 192001),
			"Audio: Can't decode. Sample rate 192001 is not supported: received"},
		{"length near 2^63", ogg_with_last_granule(paged, 0x7ffffffffffffff0ULL),
			"Audio: Can't decode. Sound is too long: received"},
		{"length past the sample counter", ogg_with_last_granule(paged, 0x100000000ULL),
			"Audio: Can't decode. Sound is too long: received"},
	};
	for (const HostileCase &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture warnings(LL_WARNING);
		EXPECT_EQ(open_and_decode(c.bytes), nullptr);
		EXPECT_TRUE(warnings.contains(c.warning)) << "warnings: " << ::testing::PrintToString(warnings.lines());
	}
}

// A file cut after any page: the header pages alone hold no audio and are
// refused; a cut in the audio gives a shorter sound that plays to its end.
TEST_F(OggBadInput, TruncatedAtEveryPageBoundary)
{
	for (int channels : {1, 2}) {
		SCOPED_TRACE(channels);
		// Long enough to be streamed; noise makes many pages.
		const std::string whole = read_file(files.make(22050, channels, "4", "whitenoise"));
		const std::vector<size_t> pages = ogg_page_starts(whole);
		ASSERT_GT(pages.size(), 5u);
		ASSERT_EQ(pages.back(), whole.size());
		size_t refused = 0, opened = 0;
		for (size_t cut : pages) {
			SCOPED_TRACE("cut at " + std::to_string(cut));
			// Also one byte into the next page.
			for (size_t at : {cut, std::min(cut + 1, whole.size())}) {
				LogCapture warnings(LL_WARNING);
				auto data = open_and_decode(whole.substr(0, at));
				if (!data) {
					refused++;
					EXPECT_FALSE(warnings.lines().empty());
					continue;
				}
				opened++;
				EXPECT_LE(data->getDecodeInfo().length_samples, 4u * 22050);
			}
		}
		// The header pages alone and the empty file are refused; the
		// whole file opens.
		EXPECT_GE(refused, 3u);
		EXPECT_GE(opened, 2u);
	}
}
