// One sound that is playing: an OpenAL source and the data it plays from.
// The sound thread makes it right after generating the source, starts it,
// moves and fades it, keeps a streamed one fed and drops it once it is
// dead. Only the sound thread touches it.
//
// Coordinates are already in OpenAL's frame (the sound thread negates X)
// and in nodes. A positional sound's OpenAL gain is three times its
// nominal volume: every gain written is multiplied by 3, every gain read
// for fading divided by it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <AL/al.h>

#include "base/system/types.h"
#include "client/sound/al_helpers.h"
#include "client/sound/sound_data.h"

namespace sound
{

// Whole seconds of the monotonic clock: the age of sounds and the rate
// limit of the playing-sound report count in it.
u64 sound_time_s();
// Replaces the clock (tests age sounds without waiting); null restores the
// real one. Set it only while no sound thread runs.
void set_sound_time_source(u64 (*source)());

class PlayingSound final
{
public:
	// Sets up a freshly generated source; the caller starts it (play).
	// Values that OpenAL would refuse or that are not numbers are replaced
	// (see the constructor) so that no NaN or infinity reaches OpenAL.
	PlayingSound(ALuint source_id, std::shared_ptr<ISoundDataOpen> data, bool loop, f32 volume,
			f32 pitch, f32 start_time, const std::optional<std::pair<v3f, v3f>> &pos_vel,
			const ALExtensions &exts);
	~PlayingSound() noexcept;

	PlayingSound(const PlayingSound &) = delete;
	PlayingSound &operator=(const PlayingSound &) = delete;

	// Feeds a streamed sound with as many buffers as its pitch needs. True:
	// it still needs stream steps; false: it is dead or everything has been
	// queued. force: refill even when no buffer has been played out.
	bool stepStream(bool force = false);

	// Starts or changes a fade towards target_gain (at least 0) at |step|
	// gain per second; true when the sound was not fading before.
	bool fade(f32 step, f32 target_gain);
	// Advances the fade; true while still fading (or paused), false when
	// the fade is over or faded the sound out.
	bool doFade(f32 dtime);

	void updatePosVel(const v3f &pos, const v3f &vel);

	// The data's name, or "<no_data>".
	std::string getLoggingName() const;

	bool isDead() const;
	void play();
	void pause();
	// Only a paused sound is started again.
	void resume();

	ALuint getSourceId() const { return m_source_id; }
	const std::shared_ptr<ISoundDataOpen> &getData() const { return m_data; }
	u64 getCreationTime() const { return m_creation_time; }
	// Where the next streamed buffer begins (for a buffer sound: the end
	// of its buffer).
	u32 getNextSamplePosition() const { return m_next_sample_pos; }

private:
	ALint sourceState() const;
	void setGainFromVolume(f32 volume);
	f32 readVolume() const;

	ALuint m_source_id;
	std::shared_ptr<ISoundDataOpen> m_data;
	u32 m_next_sample_pos = 0;
	bool m_looping;
	bool m_is_positional;
	// False while a stream still has data to queue: a stop then means the
	// queue ran dry, not the end.
	bool m_stopped_means_dead = true;
	// (gain change per second, target gain)
	std::optional<std::pair<f32, f32>> m_fade_state;
	u64 m_creation_time;
};

} // namespace sound
