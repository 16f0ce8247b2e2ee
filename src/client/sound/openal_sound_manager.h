// The sound thread behind a real sound manager: it owns every OpenAL source
// and buffer of one proxy, which reaches it only through the two queues.
// This holds the thread's state: registered and opened sound data, groups,
// the playing sounds (the one owning table; every other list holds weak
// references), the stream and fade lists, and the timers of the sweep of
// finished sounds and of the stream cycle.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <AL/alc.h>

#include "base/math/random.h"
#include "base/system/held_bytes.h"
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
	// held_account, when given, is charged with every decoded sample the
	// manager keeps and must outlive it too; decodes it has no room for
	// are refused.
	OpenALSoundManager(SoundManagerSingleton *smg,
			std::unique_ptr<SoundFallbackPathProvider> fallback_path_provider,
			HeldBytesAccount *held_account = nullptr);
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

	// What a message handler tells the loop.
	enum class MsgResult
	{
		Processed,
		Empty,
		StopRequested,
	};

	// Sound data is registered under a name (the file is not touched yet);
	// a name already registered keeps its first data.
	void loadSoundFileNoCheck(const std::string &name, const std::string &filepath);
	void loadSoundDataNoCheck(const std::string &name, std::string &&data);
	void addSoundToGroup(const std::string &sound_name, const std::string &group_name);
	// A playable sound name of the group, empty when none is left. Names
	// whose data cannot be opened are dropped from the group as they are
	// drawn.
	// A drawn name without room to decode ends the search: that name is
	// returned with *no_room set, and it stays in the group.
	std::string getLoadedSoundNameFromGroup(const std::string &group_name, bool *no_room = nullptr);
	// The account's give-way: the decoded pieces of one stream that no
	// sound plays now go (they are decoded again when played).
	bool releaseIdleDecoded();
	// Opens on first use; empty for an unknown name or data that failed.
	// Empty with *no_room set when the account had no room to decode it:
	// the name stays registered for a later try.
	std::shared_ptr<ISoundDataOpen> openSingleSound(const std::string &sound_name,
			bool *no_room = nullptr);
	// Starts a sound under id, or reports id removed. pos_vel is already
	// in OpenAL's frame.
	void playSoundGeneric(int id, const std::string &name, bool loop, f32 volume, f32 fade,
			f32 pitch, bool use_local_fallback, f32 start_time,
			const std::optional<std::pair<v3f, v3f>> &pos_vel);
	void fadeSound(int id, f32 step, f32 target_gain);
	void reportRemovedSound(int id);

	// One step of the sounds: the sweep of finished ones, fades, streams.
	void step(f32 dtime);
	MsgResult handleMessage(SoundManagerMsgToMgr &&msg);

	std::unique_ptr<SoundFallbackPathProvider> m_fallback_path_provider;
	HeldBytesAccount *m_held_account;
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
	// Names already reported missing: a footstep or click without a file
	// would otherwise write a line every time it is heard.
	std::unordered_set<std::string> m_missing_reported_names;
	// Names already reported as refused for want of room in the account.
	std::unordered_set<std::string> m_no_room_reported_names;
	// Rate-limited reports are skipped before this time (whole seconds).
	u64 m_next_report_time;
	// The group pick draws from a generator of the sound thread's own: the
	// process-wide one is advanced by other threads without a lock. Seeded
	// from the shared one on the constructing thread, before the sound
	// thread exists.
	PcgRandom m_group_random;

public:
	// Last, so that they go first: messages still queued are dropped
	// before any sound is.
	// Written by the proxy, read by the thread.
	SoundQueueToMgr m_queue_to_mgr;
	// Written by the thread, read by the proxy.
	SoundQueueToProxy m_queue_to_proxy;
};

} // namespace sound
