// Small pieces every part of the sound thread uses when it talks to OpenAL:
// the error check, the owning wrapper of one buffer, and the record of the
// optional extensions in use. OpenAL errors are logged, never thrown: sound
// is never worth stopping the game for.
//
// OpenAL calls are made only on the sound thread while its context is
// current; alGetError reports that context's state, so a check must follow
// the calls it covers with no other OpenAL call in between.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include "base/system/types.h"

namespace sound
{

// The name of an OpenAL error code as the log lines write it.
const char *al_error_text(ALenum error);

// Reads and clears the error state once; logs "[OpenAL Error] <desc>: <name>"
// as a warning when there was one. Returns the code (0 for none).
ALenum warn_if_al_error(const char *desc);

// Owns one OpenAL buffer name (0: none). Deleting a buffer that OpenAL
// refuses (one still queued on a source) is logged and the name forgotten
// all the same: the wrapper never holds a name it cannot account for.
class RAIIALSoundBuffer final
{
public:
	RAIIALSoundBuffer() noexcept = default;
	explicit RAIIALSoundBuffer(ALuint buffer) noexcept : m_buffer(buffer) {}
	~RAIIALSoundBuffer() noexcept { reset(0); }

	RAIIALSoundBuffer(const RAIIALSoundBuffer &) = delete;
	RAIIALSoundBuffer &operator=(const RAIIALSoundBuffer &) = delete;
	RAIIALSoundBuffer(RAIIALSoundBuffer &&other) noexcept : m_buffer(other.release()) {}
	RAIIALSoundBuffer &operator=(RAIIALSoundBuffer &&other) noexcept;

	ALuint get() const noexcept { return m_buffer; }
	ALuint release() noexcept;
	void reset(ALuint new_buffer) noexcept;

	static RAIIALSoundBuffer generate() noexcept;

private:
	ALuint m_buffer = 0;
};

// The optional OpenAL extensions in use. This build supports none of the
// ones the sound code knows, so the record carries no flags; building it
// logs what the setting sound_extensions_blacklist asked for and what is
// not compiled in.
struct ALExtensions
{
	explicit ALExtensions(const ALCdevice *device);
};

} // namespace sound
