#include "client/sound/al_helpers.h"

#include <set>
#include <string>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/string.h"

namespace sound
{

namespace
{

constexpr const char *k_direct_channels_remix = "AL_SOFT_direct_channels_remix";

// Leading and trailing characters of the C isspace set.
std::string trim_isspace(const std::string &text)
{
	const char *blanks = " \t\n\v\f\r";
	const size_t first = text.find_first_not_of(blanks);
	if (first == std::string::npos)
		return "";
	const size_t last = text.find_last_not_of(blanks);
	return text.substr(first, last - first + 1);
}

} // namespace

const char *al_error_text(ALenum error)
{
	switch (error) {
	case AL_INVALID_NAME:
		return "invalid name";
	case AL_INVALID_ENUM:
		return "invalid enum";
	case AL_INVALID_VALUE:
		return "invalid value";
	case AL_INVALID_OPERATION:
		return "invalid operation";
	case AL_OUT_OF_MEMORY:
		return "out of memory";
	default:
		return "<unknown OpenAL error>";
	}
}

ALenum warn_if_al_error(const char *desc)
{
	const ALenum error = alGetError();
	if (error == AL_NO_ERROR)
		return error;
	warningstream << "[OpenAL Error] " << (desc ? desc : "(null)") << ": " << al_error_text(error)
			<< std::endl;
	return error;
}

RAIIALSoundBuffer &RAIIALSoundBuffer::operator=(RAIIALSoundBuffer &&other) noexcept
{
	if (&other != this)
		reset(other.release());
	return *this;
}

ALuint RAIIALSoundBuffer::release() noexcept
{
	const ALuint buffer = m_buffer;
	m_buffer = 0;
	return buffer;
}

void RAIIALSoundBuffer::reset(ALuint new_buffer) noexcept
{
	if (m_buffer != 0) {
		alDeleteBuffers(1, &m_buffer);
		warn_if_al_error("Failed to free sound buffer");
	}
	m_buffer = new_buffer;
}

RAIIALSoundBuffer RAIIALSoundBuffer::generate() noexcept
{
	ALuint buffer = 0;
	alGenBuffers(1, &buffer);
	return RAIIALSoundBuffer(buffer);
}

ALExtensions::ALExtensions(const ALCdevice *device)
{
	(void)device;
	std::set<std::string> blacklisted;
	for (const std::string &piece : str_split(g_settings->get("sound_extensions_blacklist"), ','))
		blacklisted.insert(trim_isspace(piece));

	if (blacklisted.count(k_direct_channels_remix) != 0)
		infostream << "ALExtensions: Blacklisted: " << k_direct_channels_remix << std::endl;
	infostream << "ALExtensions: Not compiled with: " << k_direct_channels_remix << std::endl;
}

} // namespace sound
