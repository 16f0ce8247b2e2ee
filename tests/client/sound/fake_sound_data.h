// Sound data with pieces of chosen lengths, for playing-sound tests and
// benchmarks that need exact control over where buffers begin and end: a
// 440 Hz tone at 8000 samples per second in real OpenAL buffers (made while
// a context is current), every request recorded.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <AL/al.h>

#include "client/sound/sound_data.h"

namespace vxtest
{

class FakeSoundData final : public sound::ISoundDataOpen
{
public:
	static constexpr s32 k_rate = 8000;

	// piece_ends: the end sample of each piece, ascending; the last one is
	// the length. no_buffers: answer buffer 0 everywhere, as failed
	// decodes do.
	FakeSoundData(const std::vector<u32> &piece_ends, bool streaming, bool no_buffers = false,
			const std::string &name = "fake_tone") :
		sound::ISoundDataOpen(make_info(piece_ends.back(), name)),
		m_ends(piece_ends),
		m_streaming(streaming)
	{
		u32 begin = 0;
		for (u32 end : m_ends) {
			ALuint buffer = 0;
			if (!no_buffers) {
				std::vector<s16> pcm(end - begin);
				for (u32 i = begin; i < end; ++i)
					pcm[i - begin] = (s16)(12000 * std::sin(2 * M_PI * 440.0 * i / k_rate));
				alGenBuffers(1, &buffer);
				alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), (ALsizei)(pcm.size() * 2), k_rate);
			}
			m_buffers.emplace_back(buffer);
			begin = end;
		}
	}

	bool isStreaming() const override { return m_streaming; }

	std::tuple<ALuint, u32, u32> getOrLoadBufferAt(u32 offset) override
	{
		requests.push_back(offset);
		const u32 length = m_ends.back();
		if (offset >= length)
			return {0, length, 0};
		const size_t i = std::upper_bound(m_ends.begin(), m_ends.end(), offset) - m_ends.begin();
		const u32 begin = i == 0 ? 0 : m_ends[i - 1];
		return {m_buffers[i].get(), m_ends[i], offset - begin};
	}

	// Every offset asked for, in order.
	std::vector<u32> requests;

private:
	static sound::OggFileDecodeInfo make_info(u32 length, const std::string &name)
	{
		sound::OggFileDecodeInfo info;
		info.name_for_logging = name;
		info.freq = k_rate;
		info.length_samples = length;
		info.length_seconds = (f32)length / k_rate;
		return info;
	}

	std::vector<u32> m_ends;
	std::vector<sound::RAIIALSoundBuffer> m_buffers;
	bool m_streaming;
};

} // namespace vxtest
