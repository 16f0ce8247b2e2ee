#include "client/sound/sound_data.h"

#include <algorithm>

#include "base/system/log.h"

namespace sound
{

namespace
{

// Sounds up to this long are decoded whole.
constexpr f32 k_whole_sound_max_seconds = 3.0f;
// The shortest stream piece, in seconds of samples.
constexpr f32 k_stream_piece_min_seconds = 1.0f;

} // namespace

/*
	Unopened data
*/

std::shared_ptr<ISoundDataOpen> SoundDataUnopenFile::open(const std::string &sound_name,
		HeldBytesAccount *account, bool *no_room) &&
{
	auto oggfile = std::make_unique<RAIIOggFile>();
	// ov_fopen opens in binary mode.
	if (ov_fopen(m_path.c_str(), oggfile->get()) != 0) {
		warningstream << "Audio: Error opening " << m_path << " for decoding" << std::endl;
		return nullptr;
	}
	oggfile->setNeedsClear();
	// Without room the path stays here for the next try.
	return ISoundDataOpen::fromOggFile(std::move(oggfile), sound_name, account, no_room);
}

std::shared_ptr<ISoundDataOpen> SoundDataUnopenBuffer::open(const std::string &sound_name,
		HeldBytesAccount *account, bool *no_room) &&
{
	auto *source = new OggVorbisBufferSource();
	source->buf = std::move(m_buffer);
	auto oggfile = std::make_unique<RAIIOggFile>();
	if (ov_open_callbacks(source, oggfile->get(), nullptr, 0, OggVorbisBufferSource::s_ov_callbacks) != 0) {
		// A failed open leaves the source to its caller.
		delete source;
		warningstream << "Audio: Error opening " << sound_name << " for decoding" << std::endl;
		return nullptr;
	}
	// From here the handle owns the source: clearing it closes the source.
	oggfile->setNeedsClear();
	bool refused = false;
	std::shared_ptr<ISoundDataOpen> data =
			ISoundDataOpen::fromOggFile(std::move(oggfile), sound_name, account, &refused);
	if (refused) {
		// Take the encoded bytes back before the handle closes the source:
		// they are all a later try has.
		m_buffer = std::move(source->buf);
		if (no_room)
			*no_room = true;
	}
	return data;
}

/*
	Opened data
*/

std::shared_ptr<ISoundDataOpen> ISoundDataOpen::fromOggFile(std::unique_ptr<RAIIOggFile> &&oggfile,
		const std::string &filename_for_logging, HeldBytesAccount *account, bool *no_room)
{
	const std::optional<OggFileDecodeInfo> info = oggfile->getDecodeInfo(filename_for_logging);
	if (!info) {
		warningstream << "Audio: Error decoding " << filename_for_logging << std::endl;
		return nullptr;
	}
	if (info->length_seconds <= k_whole_sound_max_seconds) {
		HeldBytes held;
		if (account) {
			held = HeldBytes::take(*account, (u64)info->length_samples * info->bytes_per_sample);
			if (!held) {
				if (no_room)
					*no_room = true;
				return nullptr;
			}
		}
		return std::make_shared<SoundDataOpenBuffer>(std::move(oggfile), *info, std::move(held));
	}
	// Longer, or a length that is not a number.
	return std::make_shared<SoundDataOpenStream>(std::move(oggfile), *info, account);
}

SoundDataOpenBuffer::SoundDataOpenBuffer(std::unique_ptr<RAIIOggFile> oggfile,
		const OggFileDecodeInfo &decode_info, HeldBytes held) :
		ISoundDataOpen(decode_info), m_held(std::move(held))
{
	m_buffer = oggfile->loadBuffer(m_decode_info, 0, m_decode_info.length_samples);
	if (m_buffer.get() == 0) {
		warningstream << "SoundDataOpenBuffer: Failed to load sound \"" << m_decode_info.name_for_logging
				<< "\"" << std::endl;
		m_held.reset();
	}
	// oggfile goes here: only the buffer is kept.
}

std::tuple<ALuint, u32, u32> SoundDataOpenBuffer::getOrLoadBufferAt(u32 offset)
{
	const u32 length = m_decode_info.length_samples;
	if (offset >= length)
		return {0, length, 0};
	return {m_buffer.get(), length, offset};
}

SoundDataOpenStream::SoundDataOpenStream(std::unique_ptr<RAIIOggFile> oggfile,
		const OggFileDecodeInfo &decode_info, HeldBytesAccount *account) :
		ISoundDataOpen(decode_info), m_oggfile(std::move(oggfile)), m_account(account)
{
}

bool SoundDataOpenStream::releaseDecoded()
{
	if (m_runs.empty())
		return false;
	m_runs.clear();
	return true;
}

std::tuple<ALuint, u32, u32> SoundDataOpenStream::getOrLoadBufferAt(u32 offset)
{
	const u32 length = m_decode_info.length_samples;
	if (offset >= length)
		return {0, length, 0};

	// The run at or before offset (the last whose start <= offset).
	auto after = std::upper_bound(m_runs.begin(), m_runs.end(), offset,
			[](u32 o, const ContiguousBuffers &run) { return o < run.start; });
	ContiguousBuffers *run = after == m_runs.begin() ? nullptr : &*std::prev(after);

	if (run) {
		auto &buffers = run->buffers;
		auto hit = std::upper_bound(buffers.begin(), buffers.end(), offset,
				[](u32 o, const SoundBufferUntil &b) { return o < b.end; });
		if (hit != buffers.end()) {
			const u32 begin = hit == buffers.begin() ? run->start : std::prev(hit)->end;
			return {hit->buffer.get(), hit->end, offset - begin};
		}
	}

	// Nothing decoded here yet: choose the piece. It is at least a second
	// long where the sound allows, and fills a gap of less than a second
	// on either side rather than leave a sliver to decode later.
	const u32 prev_end = run ? run->buffers.back().end : 0;
	const u32 next_start = after != m_runs.end() ? after->start : length;
	const u32 min_len = (u32)((f32)m_decode_info.freq * k_stream_piece_min_seconds);

	u32 load_start = offset;
	// offset < next_start <= length, so no overflow past u32 below.
	u32 load_end = (u64)offset + min_len > next_start ? next_start : offset + min_len;
	if (load_end == next_start && next_start - offset < min_len)
		load_start = std::max(prev_end, next_start < min_len ? 0u : next_start - min_len);
	if (load_start - prev_end < min_len)
		load_start = prev_end;
	if (next_start - load_end < min_len)
		load_end = next_start;

	HeldBytes held;
	if (m_account) {
		held = HeldBytes::take(*m_account, pcmBytes(load_start, load_end));
		if (!held) {
			// Nothing is entered: the range is tried again the next time
			// it is asked for, when the account may have room.
			if (!m_no_room_logged) {
				warningstream << "Audio: no room left for the decoded sound \""
						<< m_decode_info.name_for_logging << "\": a part of it is not played"
						<< std::endl;
				m_no_room_logged = true;
			}
			return {0, load_end, offset - load_start};
		}
	}
	RAIIALSoundBuffer buffer = m_oggfile->loadBuffer(m_decode_info, load_start, load_end);
	const ALuint buffer_name = buffer.get();
	if (buffer_name == 0)
		held.reset();

	// Append to the run behind, or start a run of its own before the next.
	size_t receiver;
	if (run && load_start == prev_end) {
		run->buffers.push_back({load_end, std::move(buffer), std::move(held)});
		receiver = (size_t)(run - m_runs.data());
	} else {
		ContiguousBuffers fresh{load_start, {}};
		fresh.buffers.push_back({load_end, std::move(buffer), std::move(held)});
		after = m_runs.insert(after, std::move(fresh));
		receiver = (size_t)(after - m_runs.begin());
	}

	// Touching the next run: the two become one.
	const size_t next = receiver + 1;
	if (next < m_runs.size() && m_runs[next].start == load_end) {
		auto &into = m_runs[receiver].buffers;
		auto &from = m_runs[next].buffers;
		into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
		m_runs.erase(m_runs.begin() + next);
	}

	return {buffer_name, load_end, offset - load_start};
}

} // namespace sound
