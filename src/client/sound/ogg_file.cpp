#include "client/sound/ogg_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "base/system/log.h"

namespace sound
{

namespace
{

std::function<void(std::string_view)> g_pcm_observer;

const char *ov_read_error_text(long result)
{
	switch (result) {
	case 0:
		return "EOF";
	case OV_HOLE:
		return "OV_HOLE";
	case OV_EBADLINK:
		return "OV_EBADLINK";
	case OV_EINVAL:
		return "OV_EINVAL";
	default:
		return "unknown error";
	}
}

} // namespace

void set_pcm_observer(std::function<void(std::string_view pcm)> observer)
{
	g_pcm_observer = std::move(observer);
}

/*
	The in-memory data source
*/

size_t OggVorbisBufferSource::read_func(void *ptr, size_t size, size_t nmemb, void *datasource) noexcept
{
	auto *s = (OggVorbisBufferSource *)datasource;
	if (size == 0 || s->cur_offset >= s->buf.size())
		return 0;
	const size_t left = s->buf.size() - s->cur_offset;
	// size * nmemb may wrap for absurd requests; nothing past the end is
	// wanted anyway.
	const size_t wanted = nmemb > left / size ? left : size * nmemb;
	std::memcpy(ptr, s->buf.data() + s->cur_offset, wanted);
	s->cur_offset += wanted;
	return wanted / size;
}

int OggVorbisBufferSource::seek_func(void *datasource, ogg_int64_t offset, int whence) noexcept
{
	auto *s = (OggVorbisBufferSource *)datasource;
	const s64 size = (s64)s->buf.size();
	s64 base;
	if (whence == SEEK_SET)
		base = 0;
	else if (whence == SEEK_CUR)
		base = (s64)s->cur_offset;
	else if (whence == SEEK_END)
		base = size;
	else
		return -1;
	// Both sides lie within 0..2^62 on any real machine, so the checks
	// below cannot overflow.
	if (offset < -base || offset > size - base)
		return -1;
	s->cur_offset = (size_t)(base + offset);
	return 0;
}

int OggVorbisBufferSource::close_func(void *datasource) noexcept
{
	delete (OggVorbisBufferSource *)datasource;
	return 0;
}

long OggVorbisBufferSource::tell_func(void *datasource) noexcept
{
	return (long)((OggVorbisBufferSource *)datasource)->cur_offset;
}

const ov_callbacks OggVorbisBufferSource::s_ov_callbacks = {
	&OggVorbisBufferSource::read_func,
	&OggVorbisBufferSource::seek_func,
	&OggVorbisBufferSource::close_func,
	&OggVorbisBufferSource::tell_func,
};

/*
	The decoder handle
*/

RAIIOggFile::~RAIIOggFile()
{
	if (m_needs_clear)
		ov_clear(&m_file);
}

std::optional<OggFileDecodeInfo> RAIIOggFile::getDecodeInfo(const std::string &filename_for_logging)
{
	OggFileDecodeInfo ret;
	ret.name_for_logging = filename_for_logging;
	const std::string &name = filename_for_logging;
	auto refuse = [&](const std::string &why) -> std::optional<OggFileDecodeInfo> {
		warningstream << "Audio: Can't decode. " << why << name << std::endl;
		return std::nullopt;
	};

	const long num_streams = ov_streams(&m_file);
	if (num_streams < 1)
		return refuse("Has not even one logical bitstream (but " + std::to_string(num_streams) + "): ");

	const vorbis_info *info0 = ov_info(&m_file, 0);
	if (!info0)
		return refuse("ov_info failed for: ");

	if (info0->channels == 1) {
		ret.is_stereo = false;
		ret.format = AL_FORMAT_MONO16;
		ret.bytes_per_sample = 2;
	} else if (info0->channels == 2) {
		ret.is_stereo = true;
		ret.format = AL_FORMAT_STEREO16;
		ret.bytes_per_sample = 4;
	} else {
		return refuse("Sound is neither mono nor stereo: ");
	}

	// Every buffer size follows from the rate: a rate of 0 would make
	// stream pieces empty, a huge one would make them huge.
	if (info0->rate < 1 || info0->rate > k_max_sound_sample_rate)
		return refuse("Sample rate " + std::to_string(info0->rate) + " is not supported: ");
	ret.freq = (s32)info0->rate;

	if (!ov_seekable(&m_file))
		return refuse("Sound is not seekable, can't get length: ");

	// Sample positions are u32: a longer sound (over a day at the highest
	// rate) would wrap rather than play.
	const ogg_int64_t total = ov_pcm_total(&m_file, -1);
	if (total <= 0)
		return refuse("Sound has no samples: ");
	if (total > (ogg_int64_t)std::numeric_limits<u32>::max())
		return refuse("Sound is too long: ");
	ret.length_samples = (u32)total;
	ret.length_seconds = (f32)ov_time_total(&m_file, -1);

	for (long i = 1; i < num_streams; i++) {
		const vorbis_info *info = ov_info(&m_file, (int)i);
		if (!info)
			return refuse("ov_info failed for: ");
		if (info->channels != info0->channels)
			return refuse("Channel count changes from " + std::to_string(info0->channels) + " to " +
					std::to_string(info->channels) + ": ");
		if (info->rate != info0->rate)
			return refuse("Sample rate changes from " + std::to_string(info0->rate) + " to " +
					std::to_string(info->rate) + ": ");
	}

	return ret;
}

RAIIALSoundBuffer RAIIOggFile::loadBuffer(const OggFileDecodeInfo &decode_info, u32 pcm_start, u32 pcm_end)
{
	const std::string &name = decode_info.name_for_logging;
	auto fail = [&](const char *why) {
		warningstream << "Audio: Error decoding (" << why << "): " << name << std::endl;
		return RAIIALSoundBuffer();
	};

	if (pcm_end < pcm_start)
		return fail("empty range");
	const size_t bytes_per_sample = decode_info.bytes_per_sample;
	const size_t size = (size_t)(pcm_end - pcm_start) * bytes_per_sample;
	if (size > k_max_sound_buffer_bytes)
		return fail("buffer too large");

	if (ov_pcm_tell(&m_file) != (ogg_int64_t)pcm_start && ov_pcm_seek(&m_file, pcm_start) != 0)
		return fail("could not seek");

	std::vector<char> pcm;
	try {
		pcm.resize(size);
	} catch (const std::bad_alloc &) {
		return fail("out of memory");
	}

	size_t expected = (size_t)pcm_start * bytes_per_sample;
	size_t filled = 0;
	while (filled < size) {
		int bitstream = 0;
		// ov_read takes an int length; it hands out at most one packet's
		// worth per call anyway.
		const int chunk = (int)std::min<size_t>(size - filled, 1 << 20);
		const long r = ov_read(&m_file, pcm.data() + filled, chunk, 0, 2, 1, &bitstream);
		if (r <= 0)
			return fail(ov_read_error_text(r));

		expected += (size_t)r;
		const ogg_int64_t at = ov_pcm_tell(&m_file);
		const size_t actual = at < 0 ? 0 : (size_t)at * bytes_per_sample;
		if (actual != expected) {
			infostream << "Audio: ov_read skipped " << (s64)actual - (s64)expected
					<< " bytes, re-seeking: " << name << std::endl;
			if (ov_pcm_seek(&m_file, (ogg_int64_t)(expected / bytes_per_sample)) != 0)
				return fail("could not seek");
		}
		filled += (size_t)r;
	}

	if (g_pcm_observer)
		g_pcm_observer(std::string_view(pcm.data(), size));

	RAIIALSoundBuffer buffer = RAIIALSoundBuffer::generate();
	alBufferData(buffer.get(), decode_info.format, pcm.data(), (ALsizei)size, decode_info.freq);
	const ALenum error = alGetError();
	if (error != AL_NO_ERROR)
		warningstream << "Audio: OpenAL error: " << al_error_text(error)
				<< "preparing sound buffer for sound \"" << name << "\"" << std::endl;
	return buffer;
}

} // namespace sound
