// Registered sounds, first as unopened data (a path or the encoded bytes),
// opened the first time they are played. A short sound (3 s or less) is
// then decoded whole into one buffer that every play shares; a long one is
// streamed: decoded about a second at a time as playback needs it, every
// piece kept for later plays, touching pieces joined into runs so that a
// lookup stays two binary searches.
//
// Only the sound thread makes and queries these objects; nothing is locked.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/system/types.h"
#include "client/sound/al_helpers.h"
#include "client/sound/ogg_file.h"

namespace sound
{

class ISoundDataOpen;

class ISoundDataUnopen
{
public:
	virtual ~ISoundDataUnopen() = default;
	// Consumes the object (it may move its contents out); empty, with one
	// warning line, when the sound cannot be opened or decoded.
	virtual std::shared_ptr<ISoundDataOpen> open(const std::string &sound_name) && = 0;
};

class SoundDataUnopenFile final : public ISoundDataUnopen
{
public:
	explicit SoundDataUnopenFile(const std::string &path) : m_path(path) {}
	std::shared_ptr<ISoundDataOpen> open(const std::string &sound_name) && override;

private:
	std::string m_path;
};

class SoundDataUnopenBuffer final : public ISoundDataUnopen
{
public:
	explicit SoundDataUnopenBuffer(std::string &&buffer) : m_buffer(std::move(buffer)) {}
	std::shared_ptr<ISoundDataOpen> open(const std::string &sound_name) && override;

private:
	std::string m_buffer;
};

class ISoundDataOpen
{
public:
	explicit ISoundDataOpen(const OggFileDecodeInfo &decode_info) : m_decode_info(decode_info) {}
	virtual ~ISoundDataOpen() = default;

	const OggFileDecodeInfo &getDecodeInfo() const { return m_decode_info; }

	virtual bool isStreaming() const = 0;
	// The buffer that holds sample offset (0: none), the sample position
	// just past that buffer, and where offset lies inside it. At or past
	// the end of the sound: (0, length, 0).
	virtual std::tuple<ALuint, u32, u32> getOrLoadBufferAt(u32 offset) = 0;

	// Decodes the file's header and picks whole or streamed; empty, with
	// one warning line, when the file cannot be used.
	static std::shared_ptr<ISoundDataOpen> fromOggFile(std::unique_ptr<RAIIOggFile> oggfile,
			const std::string &filename_for_logging);

protected:
	OggFileDecodeInfo m_decode_info;
};

// A sound of 3 s or less, decoded whole when made. A failed decode leaves
// buffer 0 for every offset; the decoder is closed once the buffer exists.
class SoundDataOpenBuffer final : public ISoundDataOpen
{
public:
	SoundDataOpenBuffer(std::unique_ptr<RAIIOggFile> oggfile, const OggFileDecodeInfo &decode_info);

	bool isStreaming() const override { return false; }
	std::tuple<ALuint, u32, u32> getOrLoadBufferAt(u32 offset) override;

private:
	RAIIALSoundBuffer m_buffer;
};

class SoundDataOpenStream final : public ISoundDataOpen
{
public:
	struct SoundBufferUntil
	{
		u32 end;
		RAIIALSoundBuffer buffer;
	};
	// Decoded samples start .. the last buffer's end, without gaps. Runs
	// never overlap and never touch: touching runs are merged.
	struct ContiguousBuffers
	{
		u32 start;
		std::vector<SoundBufferUntil> buffers;
	};

	SoundDataOpenStream(std::unique_ptr<RAIIOggFile> oggfile, const OggFileDecodeInfo &decode_info);

	bool isStreaming() const override { return true; }
	// Decodes a new piece of at least a second when no run holds offset.
	// A piece that failed to decode stays as buffer 0: its range is not
	// tried again.
	std::tuple<ALuint, u32, u32> getOrLoadBufferAt(u32 offset) override;

	// Sorted by start.
	const std::vector<ContiguousBuffers> &getRuns() const { return m_runs; }

private:
	std::unique_ptr<RAIIOggFile> m_oggfile;
	std::vector<ContiguousBuffers> m_runs;
};

} // namespace sound
