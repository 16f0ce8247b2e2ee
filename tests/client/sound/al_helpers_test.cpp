// The OpenAL buffer wrapper, the error names and the extension record, on
// OpenAL Soft's null backend.
#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "client/sound/al_helpers.h"
#include "tests/client/sound/sound_test_support.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"

using namespace vxtest;
using sound::RAIIALSoundBuffer;

namespace
{

class AlBufferWrapper : public WithNullAudio
{
protected:
	static bool alive(ALuint buffer) { return buffer != 0 && alIsBuffer(buffer) == AL_TRUE; }
};

} // namespace

TEST_F(AlBufferWrapper, OwnsExactlyOneBuffer)
{
	LogCapture warnings(LL_WARNING);
	ALuint first_name, second_name;
	{
		RAIIALSoundBuffer first = RAIIALSoundBuffer::generate();
		RAIIALSoundBuffer second = RAIIALSoundBuffer::generate();
		first_name = first.get();
		second_name = second.get();
		ASSERT_TRUE(alive(first_name));
		ASSERT_TRUE(alive(second_name));

		// Moving into a wrapper that holds a buffer deletes that one first.
		second = std::move(first);
		EXPECT_EQ(first.get(), 0u);
		EXPECT_EQ(second.get(), first_name);
		EXPECT_FALSE(alive(second_name));
		EXPECT_TRUE(alive(first_name));

		// Self-assignment keeps the buffer.
		RAIIALSoundBuffer &same = second;
		second = std::move(same);
		EXPECT_TRUE(alive(first_name));

		// Move construction hands the name over.
		RAIIALSoundBuffer third(std::move(second));
		EXPECT_EQ(second.get(), 0u);
		EXPECT_EQ(third.get(), first_name);

		// Resets and destruction of an empty wrapper touch nothing.
		RAIIALSoundBuffer empty;
		empty.reset(0);
		first.reset(0);
	}
	// The one live buffer went with its wrapper.
	EXPECT_FALSE(alive(first_name));
	EXPECT_EQ(alGetError(), AL_NO_ERROR);
	EXPECT_TRUE(warnings.lines().empty());
}

// A buffer still queued on a source cannot be deleted: the refusal is
// logged and the wrapper forgets the name all the same.
TEST_F(AlBufferWrapper, RefusedDeleteIsLoggedAndForgotten)
{
	ALuint source = 0;
	alGenSources(1, &source);
	RAIIALSoundBuffer buffer = RAIIALSoundBuffer::generate();
	const ALuint name = buffer.get();
	const short silence[4] = {};
	alBufferData(name, AL_FORMAT_MONO16, silence, sizeof(silence), 44100);
	alSourceQueueBuffers(source, 1, &name);
	ASSERT_EQ(alGetError(), AL_NO_ERROR);

	LogCapture warnings(LL_WARNING);
	buffer.reset(0);
	EXPECT_EQ(buffer.get(), 0u);
	EXPECT_EQ(warnings.lines(),
			(std::vector<std::string>{"[OpenAL Error] Failed to free sound buffer: invalid operation"}));
	EXPECT_TRUE(alive(name));

	alDeleteSources(1, &source);
	alDeleteBuffers(1, &name);
	EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST(AlErrorNames, Table)
{
	const std::vector<std::pair<ALenum, const char *>> names = {
		{0xA001, "invalid name"},
		{0xA002, "invalid enum"},
		{0xA003, "invalid value"},
		{0xA004, "invalid operation"},
		{0xA005, "out of memory"},
		{0xA006, "<unknown OpenAL error>"},
		{0, "<unknown OpenAL error>"},
		{-1, "<unknown OpenAL error>"},
	};
	for (const auto &[code, text] : names)
		EXPECT_STREQ(sound::al_error_text(code), text) << std::hex << code;
}

TEST_F(AlBufferWrapper, ErrorCheckReadsTheStateOnce)
{
	LogCapture warnings(LL_WARNING);
	EXPECT_EQ(sound::warn_if_al_error("nothing went wrong"), AL_NO_ERROR);
	const ALuint never_made = 0x7fff1234;
	alDeleteBuffers(1, &never_made);
	EXPECT_EQ(sound::warn_if_al_error(nullptr), AL_INVALID_NAME);
	// Read and cleared: the next check sees nothing.
	EXPECT_EQ(sound::warn_if_al_error("again"), AL_NO_ERROR);
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{"[OpenAL Error] (null): invalid name"}));
}

TEST(AlExtensions, BlacklistIsLogged)
{
	const std::vector<std::pair<const char *, std::vector<std::string>>> cases = {
		{"", {"ALExtensions: Not compiled with: AL_SOFT_direct_channels_remix"}},
		{" \tAL_SOFT_direct_channels_remix \r\n, AL_EXT_other ",
			{"ALExtensions: Blacklisted: AL_SOFT_direct_channels_remix",
				"ALExtensions: Not compiled with: AL_SOFT_direct_channels_remix"}},
		// Names are whole pieces between commas.
		{"AL_SOFT_direct_channels_remix_v2,xAL_SOFT_direct_channels_remix",
			{"ALExtensions: Not compiled with: AL_SOFT_direct_channels_remix"}},
	};
	for (const auto &[blacklist, lines] : cases) {
		SCOPED_TRACE(blacklist);
		GlobalSettings settings;
		g_settings->set("sound_extensions_blacklist", blacklist);
		LogCapture info(LL_INFO);
		sound::ALExtensions extensions(nullptr);
		std::vector<std::string> got;
		for (const std::string &line : info.lines())
			if (line.rfind("ALExtensions: ", 0) == 0)
				got.push_back(line);
		EXPECT_EQ(got, lines);
	}
}
