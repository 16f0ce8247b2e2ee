// Registered sounds, first as unopened data (a path or the encoded bytes),
// opened the first time they are played. A short sound (3 s or less) is
// then decoded whole into one buffer that every play shares; a long one is
// streamed: decoded about a second at a time as playback needs it, every
// piece kept for later plays, touching pieces joined into runs so that a
// lookup stays two binary searches.
//
// Decoded samples are what a server's few kilobytes of Ogg become in
// megabytes, and they stay: every buffer is charged to an account where it
// is decoded (when one is given) and given back when it goes. Without room
// the decode is refused and nothing is kept.
//
// Only the sound thread makes and queries these objects; nothing is locked.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/system/held_bytes.h"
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
	// warning line, when the sound cannot be opened or decoded. Decoded
	// samples are charged to account (none: not counted). When it has no
	// room for a whole sound the result is empty, *no_room is set, nothing
	// is logged and the object still holds what it held: a later open may
	// find room.
	virtual std::shared_ptr<ISoundDataOpen> open(const std::string &sound_name,
			HeldBytesAccount *account = nullptr, bool *no_room = nullptr) && = 0;
};

class SoundDataUnopenFile final : public ISoundDataUnopen
{
public:
	explicit SoundDataUnopenFile(const std::string &path) : m_path(path) {}
	std::shared_ptr<ISoundDataOpen> open(const std::string &sound_name,
			HeldBytesAccount *account = nullptr, bool *no_room = nullptr) && override;

private:
	std::string m_path;
};

class SoundDataUnopenBuffer final : public ISoundDataUnopen
{
public:
	explicit SoundDataUnopenBuffer(std::string &&buffer) : m_buffer(std::move(buffer)) {}
	std::shared_ptr<ISoundDataOpen> open(const std::string &sound_name,
			HeldBytesAccount *account = nullptr, bool *no_room = nullptr) && override;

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

	// Gives up the decoded samples it keeps only to save work, if it can
	// decode them again; whether there were any.
	virtual bool releaseDecoded() { return false; }

	// Decodes the file's header and picks whole or streamed; empty, with
	// one warning line, when the file cannot be used. Without room in
	// account for a whole sound: empty, *no_room set, and oggfile left to
	// the caller.
	static std::shared_ptr<ISoundDataOpen> fromOggFile(std::unique_ptr<RAIIOggFile> &&oggfile,
			const std::string &filename_for_logging, HeldBytesAccount *account = nullptr,
			bool *no_room = nullptr);

	// The PCM bytes of samples start .. end.
	u64 pcmBytes(u32 start, u32 end) const { return (u64)(end - start) * m_decode_info.bytes_per_sample; }

protected:
	OggFileDecodeInfo m_decode_info;
};

// A sound of 3 s or less, decoded whole when made. A failed decode leaves
// buffer 0 for every offset; the decoder is closed once the buffer exists.
// held: the charge for the whole buffer, taken before the decode.
class SoundDataOpenBuffer final : public ISoundDataOpen
{
public:
	SoundDataOpenBuffer(std::unique_ptr<RAIIOggFile> oggfile, const OggFileDecodeInfo &decode_info,
			HeldBytes held = {});

	bool isStreaming() const override { return false; }
	std::tuple<ALuint, u32, u32> getOrLoadBufferAt(u32 offset) override;

private:
	HeldBytes m_held;
	RAIIALSoundBuffer m_buffer;
};

class SoundDataOpenStream final : public ISoundDataOpen
{
public:
	struct SoundBufferUntil
	{
		u32 end;
		RAIIALSoundBuffer buffer;
		// Declared last: the buffer is deleted before its bytes are given
		// back.
		HeldBytes held;
	};
	// Decoded samples start .. the last buffer's end, without gaps. Runs
	// never overlap and never touch: touching runs are merged.
	struct ContiguousBuffers
	{
		u32 start;
		std::vector<SoundBufferUntil> buffers;
	};

	SoundDataOpenStream(std::unique_ptr<RAIIOggFile> oggfile, const OggFileDecodeInfo &decode_info,
			HeldBytesAccount *account = nullptr);

	bool isStreaming() const override { return true; }
	// Decodes a new piece of at least a second when no run holds offset.
	// A piece that failed to decode stays as buffer 0: its range is not
	// tried again. A piece the account has no room for is not decoded or
	// kept: buffer 0 this time, logged once, tried again when asked again.
	std::tuple<ALuint, u32, u32> getOrLoadBufferAt(u32 offset) override;
	// Every decoded piece goes; the decoder stays to make them again.
	bool releaseDecoded() override;

	// Sorted by start.
	const std::vector<ContiguousBuffers> &getRuns() const { return m_runs; }

private:
	std::unique_ptr<RAIIOggFile> m_oggfile;
	HeldBytesAccount *m_account;
	bool m_no_room_logged = false;
	std::vector<ContiguousBuffers> m_runs;
};

} // namespace sound
