#include "client/sound/playing_sound.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/system/log.h"
#include "base/system/porting.h"

namespace sound
{

namespace
{

// Positional sounds sound quieter than relative ones at the same gain.
constexpr f32 k_positional_gain_factor = 3.0f;
constexpr f32 k_positional_gain_read_factor = 0.33333334f;
// Buffers a stream keeps queued per unit of pitch, a little over 0.7 so
// that pitch 1 with one buffer left queues exactly one more.
constexpr f32 k_stream_buffers_per_pitch = 0.70000005f;
// alSourceUnqueueBuffers takes at most this many names per call here.
constexpr ALint k_unqueue_batch = 8;

std::atomic<u64 (*)()> g_sound_time_source{nullptr};

} // namespace

u64 sound_time_s()
{
	if (u64 (*source)() = g_sound_time_source.load(std::memory_order_relaxed))
		return source();
	return porting::getTimeS();
}

void set_sound_time_source(u64 (*source)())
{
	g_sound_time_source.store(source, std::memory_order_relaxed);
}

PlayingSound::PlayingSound(ALuint source_id, std::shared_ptr<ISoundDataOpen> data, bool loop,
		f32 volume, f32 pitch, f32 start_time, const std::optional<std::pair<v3f, v3f>> &pos_vel,
		const ALExtensions &exts) :
	m_source_id(source_id),
	m_data(std::move(data)),
	m_looping(loop),
	m_is_positional(pos_vel.has_value()),
	m_creation_time(sound_time_s())
{
	// Play requests come from servers: OpenAL wants a positive pitch and a
	// finite, non-negative gain, and offsets must stay numbers.
	if (!std::isfinite(pitch) || pitch <= 0.0f)
		pitch = 1.0f;
	if (!std::isfinite(volume) || volume < 0.0f)
		volume = 0.0f;
	if (!std::isfinite(start_time))
		start_time = 0.0f;

	if (!m_data) {
		// Nothing to play: the source stops as soon as it is started.
		return;
	}
	const OggFileDecodeInfo &info = m_data->getDecodeInfo();
	const f32 len_s = info.length_seconds;
	const f32 len = (f32)info.length_samples;

	// The first sample to play; the start time wraps for looping sounds
	// and counts back from the end when negative.
	u32 start_pos = 0;
	if (len_s > 0.0f && len > 0.0f) {
		f32 t;
		if (m_looping) {
			t = start_time - std::floor(start_time / len_s) * len_s;
		} else if (start_time < 0.0f) {
			t = std::max(start_time + len_s, 0.0f);
		} else if (start_time >= len_s) {
			// Starts past its end: never sounds, dead once started.
			m_next_sample_pos = info.length_samples;
			return;
		} else {
			t = start_time;
		}
		const f32 pos = std::min(len, std::max(0.0f, t / len_s * len));
		start_pos = (u32)pos;
		if (m_looping && start_pos >= info.length_samples)
			start_pos = 0;
	}

	if (m_data->isStreaming()) {
		const auto [buffer, end, offset] = m_data->getOrLoadBufferAt(start_pos);
		if (buffer != 0 && end > start_pos) {
			m_next_sample_pos = end;
			alSourceQueueBuffers(m_source_id, 1, &buffer);
			alSourcei(m_source_id, AL_SAMPLE_OFFSET, (ALint)offset);
			m_stopped_means_dead = false;
			warn_if_al_error("when creating streaming sound");
			stepStream(true);
		} else {
			// A failed decode: a silent source that stops and dies rather
			// than a stream refilled with nothing forever.
			m_next_sample_pos = info.length_samples;
		}
	} else {
		const auto [buffer, end, offset] = m_data->getOrLoadBufferAt(start_pos);
		m_next_sample_pos = end;
		alSourcei(m_source_id, AL_BUFFER, (ALint)buffer);
		alSourcei(m_source_id, AL_SAMPLE_OFFSET, (ALint)offset);
		alSourcei(m_source_id, AL_LOOPING, m_looping ? AL_TRUE : AL_FALSE);
		warn_if_al_error("when creating non-streaming sound");
	}

	if (pos_vel) {
		updatePosVel(pos_vel->first, pos_vel->second);
	} else {
		alSourcei(m_source_id, AL_SOURCE_RELATIVE, AL_TRUE);
		alSource3f(m_source_id, AL_POSITION, 0.0f, 0.0f, 0.0f);
		alSource3f(m_source_id, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
		warn_if_al_error("PlayingSound::PlayingSound at making position-less");
	}
	setGainFromVolume(volume);
	alSourcef(m_source_id, AL_PITCH, pitch);

	if (m_data->isStreaming() && !m_stopped_means_dead)
		stepStream(true);
}

PlayingSound::~PlayingSound() noexcept
{
	alDeleteSources(1, &m_source_id);
}

ALint PlayingSound::sourceState() const
{
	ALint state = AL_STOPPED;
	alGetSourcei(m_source_id, AL_SOURCE_STATE, &state);
	return state;
}

void PlayingSound::setGainFromVolume(f32 volume)
{
	alSourcef(m_source_id, AL_GAIN, m_is_positional ? volume * k_positional_gain_factor : volume);
}

f32 PlayingSound::readVolume() const
{
	ALfloat gain = 0.0f;
	alGetSourcef(m_source_id, AL_GAIN, &gain);
	return m_is_positional ? gain * k_positional_gain_read_factor : gain;
}

bool PlayingSound::stepStream(bool force)
{
	if (isDead())
		return false;
	if (!m_data || !m_data->isStreaming() || m_stopped_means_dead)
		return false;

	ALint processed = 0;
	alGetSourcei(m_source_id, AL_BUFFERS_PROCESSED, &processed);
	if (!force && processed <= 0)
		return true;

	// The data object keeps owning the buffers; the names are dropped.
	ALuint unqueued[k_unqueue_batch];
	while (processed > 0) {
		const ALint n = std::min(processed, k_unqueue_batch);
		alSourceUnqueueBuffers(m_source_id, n, unqueued);
		processed -= n;
	}

	ALfloat pitch = 1.0f;
	alGetSourcef(m_source_id, AL_PITCH, &pitch);
	ALint queued = 0;
	alGetSourcei(m_source_id, AL_BUFFERS_QUEUED, &queued);
	if (!std::isfinite(pitch))
		pitch = 1.0f;

	const f32 wanted = std::max(0.0f, pitch * k_stream_buffers_per_pitch - (f32)std::max(queued - 1, 0));
	const int n = (int)std::ceil(wanted);
	if (n < 1)
		return true;

	const u32 length = m_data->getDecodeInfo().length_samples;
	for (int i = 0; i < n; ++i) {
		if (m_next_sample_pos >= length) {
			if (!m_looping) {
				m_stopped_means_dead = true;
				return false;
			}
			m_next_sample_pos = 0;
		}
		const auto [buffer, end, offset] = m_data->getOrLoadBufferAt(m_next_sample_pos);
		if (buffer == 0 || end <= m_next_sample_pos) {
			// Undecodable data (or a piece that does not advance): end the
			// sound once what is queued has played, instead of queueing
			// nothing again and again.
			m_stopped_means_dead = true;
			return false;
		}
		m_next_sample_pos = end;
		alSourceQueueBuffers(m_source_id, 1, &buffer);

		if (sourceState() == AL_STOPPED) {
			alSourcePlay(m_source_id);
			warningstream << "PlayingSound::stepStream: Sound queue ran empty for \""
					<< m_data->getDecodeInfo().name_for_logging << "\"" << std::endl;
		}
	}
	return true;
}

bool PlayingSound::fade(f32 step, f32 target_gain)
{
	const bool was_fading = m_fade_state.has_value();
	const f32 current = readVolume();
	// A target that is no number fades out; a step that is none fades at
	// once (doFade stops at the target), so neither reaches OpenAL.
	f32 target = std::isnan(target_gain) ? 0.0f : std::max(target_gain, 0.0f);
	if (std::isinf(target))
		target = current;
	f32 magnitude = std::isnan(step) ? INFINITY : std::fabs(step);
	step = current < target ? magnitude : -magnitude;
	m_fade_state = std::make_pair(step, target);
	return !was_fading;
}

bool PlayingSound::doFade(f32 dtime)
{
	if (!m_fade_state)
		return false;
	if (isDead())
		return false;
	if (sourceState() == AL_PAUSED)
		return true;

	const auto [step, target] = *m_fade_state;
	const f32 current = readVolume();
	f32 g = current + step * (std::isfinite(dtime) ? dtime : 0.0f);
	if ((step < 0.0f && g < target) || (step >= 0.0f && g > target) || std::isnan(g))
		g = target;

	if (g <= 0.0f) {
		m_stopped_means_dead = true;
		alSourceStop(m_source_id);
		m_fade_state.reset();
		return false;
	}
	setGainFromVolume(g);
	if (g == target) {
		m_fade_state.reset();
		return false;
	}
	return true;
}

void PlayingSound::updatePosVel(const v3f &pos, const v3f &vel)
{
	alSourcei(m_source_id, AL_SOURCE_RELATIVE, AL_FALSE);
	alSource3f(m_source_id, AL_POSITION, pos.X, pos.Y, pos.Z);
	alSource3f(m_source_id, AL_VELOCITY, vel.X, vel.Y, vel.Z);
	alSourcef(m_source_id, AL_REFERENCE_DISTANCE, 1.0f);
	warn_if_al_error("PlayingSound::updatePosVel");
}

std::string PlayingSound::getLoggingName() const
{
	return m_data ? m_data->getDecodeInfo().name_for_logging : std::string("<no_data>");
}

bool PlayingSound::isDead() const
{
	return m_stopped_means_dead && sourceState() == AL_STOPPED;
}

void PlayingSound::play()
{
	alSourcePlay(m_source_id);
}

void PlayingSound::pause()
{
	alSourcePause(m_source_id);
}

void PlayingSound::resume()
{
	if (sourceState() == AL_PAUSED)
		alSourcePlay(m_source_id);
}

} // namespace sound
