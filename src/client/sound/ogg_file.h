// Ogg Vorbis files, on disk or in memory (files a server sent), turned into
// 16-bit PCM in OpenAL buffers. libvorbisfile does the decoding; this is how
// the sound thread drives it: the in-memory data source, the checks that
// decide whether a file can be used at all, and the decoding of a range of
// samples into one buffer.
//
// A sample is one sample frame: one 16-bit value per channel. Sound files
// come from servers, so every size here is checked before it becomes an
// allocation: a crafted header must not make the sound thread take
// gigabytes or end the process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <AL/al.h>
#include <vorbis/vorbisfile.h>

#include "base/system/types.h"
#include "client/sound/al_helpers.h"

namespace sound
{

// Rates above this are refused: no real sound file needs more, and the
// buffer sizes follow from the rate.
constexpr s32 k_max_sound_sample_rate = 192000;
// The most PCM bytes one buffer may take. A whole sound (3 s at most) and a
// stream piece (under 3 s) at the highest rate in stereo stay well inside.
constexpr size_t k_max_sound_buffer_bytes = 8 * 1024 * 1024;

// The whole encoded file, read through the decoder's callbacks without
// another copy.
struct OggVorbisBufferSource
{
	std::string buf;
	size_t cur_offset = 0;

	static size_t read_func(void *ptr, size_t size, size_t nmemb, void *datasource) noexcept;
	// 0 on success; -1, position unchanged, for a target outside 0..size.
	static int seek_func(void *datasource, ogg_int64_t offset, int whence) noexcept;
	// Destroys the source.
	static int close_func(void *datasource) noexcept;
	static long tell_func(void *datasource) noexcept;

	static const ov_callbacks s_ov_callbacks;
};

struct OggFileDecodeInfo
{
	std::string name_for_logging;
	bool is_stereo = false;
	ALenum format = AL_FORMAT_MONO16;
	size_t bytes_per_sample = 2;
	s32 freq = 0;
	u32 length_samples = 0;
	f32 length_seconds = 0.0f;
};

// One open decoder handle, cleared when it goes if it was opened.
class RAIIOggFile
{
public:
	RAIIOggFile() = default;
	~RAIIOggFile();
	RAIIOggFile(const RAIIOggFile &) = delete;
	RAIIOggFile &operator=(const RAIIOggFile &) = delete;

	OggVorbis_File *get() { return &m_file; }
	// After a successful open: the handle must be cleared (which also
	// closes its data source).
	void setNeedsClear() { m_needs_clear = true; }

	// The file's format and length, or nothing (with one warning line) when
	// the sound cannot be used: not seekable, neither mono nor stereo,
	// channels or rate changing between chained streams, a rate out of
	// range, no samples, or more than fit a sample count.
	std::optional<OggFileDecodeInfo> getDecodeInfo(const std::string &filename_for_logging);

	// Samples pcm_start (included) to pcm_end (excluded) in a new buffer;
	// a buffer holding 0 when decoding failed (logged).
	RAIIALSoundBuffer loadBuffer(const OggFileDecodeInfo &decode_info, u32 pcm_start, u32 pcm_end);

private:
	bool m_needs_clear = false;
	OggVorbis_File m_file{};
};

// Sees every PCM byte run that loadBuffer hands to OpenAL, on the thread
// that decodes; for tests that compare the decoding with a reference
// decoder. Empty: nothing is called.
void set_pcm_observer(std::function<void(std::string_view pcm)> observer);

} // namespace sound
