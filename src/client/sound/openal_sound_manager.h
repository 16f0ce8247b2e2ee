// The sound thread behind a real sound manager: it owns every OpenAL source
// and buffer of one proxy, which reaches it only through the two queues.
// This holds the thread's state: registered and opened sound data, groups,
// the playing sounds (the one owning table; every other list holds weak
// references), the stream and fade lists, and the timers of the sweep of
// finished sounds and of the stream cycle.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <AL/alc.h>

#include "base/system/types.h"
#include "base/threads/thread.h"
#include "client/sound/al_helpers.h"
#include "client/sound/playing_sound.h"
#include "client/sound/sound_data.h"
#include "client/sound/sound_fallback_paths.h"
#include "client/sound/sound_manager_messages.h"
#include "client/sound/sound_singleton.h"

namespace sound
{

class OpenALSoundManager final : public Thread
{
public:
	// Does not start the thread. The singleton must outlive the manager.
	OpenALSoundManager(SoundManagerSingleton *smg,
			std::unique_ptr<SoundFallbackPathProvider> fallback_path_provider);
	// Called after the thread was told to stop and was joined. Sounds
	// still playing are deleted without being reported.
	~OpenALSoundManager() override;

	// The table of what plays, to the warning log: every distinct sound
	// with its number of instances and the age of the oldest, oldest
	// first. rate_limited: written at most once every 10 seconds (for
	// reports that failures trigger).
	void printPlayingSounds(bool rate_limited);

protected:
	void *run() override;

private:
	friend struct OpenALSoundManagerTestAccess;

	std::unique_ptr<SoundFallbackPathProvider> m_fallback_path_provider;
	ALCdevice *m_device;
	ALCcontext *m_context;
	ALExtensions m_extensions;

	// Seconds until finished sounds are next swept out.
	f32 m_time_until_dead_sweep = 2.0f;

	std::unordered_map<std::string, std::unique_ptr<ISoundDataUnopen>> m_unopened_sounds;
	std::unordered_map<std::string, std::shared_ptr<ISoundDataOpen>> m_opened_sounds;
	// group name -> sound names
	std::unordered_map<std::string, std::vector<std::string>> m_groups;
	// The owning references of every playing sound, by sound id.
	std::unordered_map<int, std::shared_ptr<PlayingSound>> m_playing_sounds;
	// Streams still to be stepped in this cycle; new streams join the next.
	std::vector<std::weak_ptr<PlayingSound>> m_streams_this_cycle;
	std::vector<std::weak_ptr<PlayingSound>> m_streams_next_cycle;
	f32 m_stream_cycle_time_left = 0.3f;
	std::vector<std::weak_ptr<PlayingSound>> m_fading_sounds;
	// Names already warned about as positional stereo sounds.
	std::unordered_set<std::string> m_stereo_warned_names;
	// Rate-limited reports are skipped before this time (whole seconds).
	u64 m_next_report_time;

public:
	// Last, so that they go first: messages still queued are dropped
	// before any sound is.
	// Written by the proxy, read by the thread.
	SoundQueueToMgr m_queue_to_mgr;
	// Written by the thread, read by the proxy.
	SoundQueueToProxy m_queue_to_proxy;
};

} // namespace sound
