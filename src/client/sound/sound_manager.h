// The one sound interface the rest of the client sees: the game, the main
// menu, the packet handlers and the Lua sound functions talk to sound only
// through an ISoundManager.
//
// The manager keeps, for every implementation, the table of sound ids with
// owner counts. An id stays taken until every owner has let it go, so a
// stale handle can never name a sound that a later allocation got. The
// sound side is always one owner: when a sound ends, is stopped or never
// starts, the implementation reports it (reportRemovedSound), which releases
// that owner and queues the id for the owner of the manager, who drains the
// queue with takeRemovedSounds.
//
// All of this runs on the thread that owns the manager (the game or menu
// thread); nothing here is locked.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "base/math/random.h"
#include "base/system/types.h"

struct SoundSpec;

class ISoundManager
{
public:
	ISoundManager();
	virtual ~ISoundManager() = default;
	ISoundManager(const ISoundManager &) = delete;
	ISoundManager &operator=(const ISoundManager &) = delete;

	// Once per frame, by the owner. Implementations that hear back from a
	// sound thread report the ended sounds from here, on the owner's thread.
	virtual void step(f32 dtime) = 0;
	virtual void pauseAll() = 0;
	virtual void resumeAll() = 0;
	// Positions and velocities in nodes.
	virtual void updateListener(const v3f &pos, const v3f &vel, const v3f &at, const v3f &up) = 0;
	// The master gain, 0 to 1.
	virtual void setListenerGain(f32 gain) = 0;
	// Register one encoded sound under a unique name; false when the name
	// is refused.
	virtual bool loadSoundFile(const std::string &name, const std::string &filepath) = 0;
	virtual bool loadSoundData(const std::string &name, std::string &&filedata) = 0;
	virtual void addSoundToGroup(const std::string &sound_name, const std::string &group_name) = 0;
	// id 0: nobody will refer to the sound later. A positive id comes from
	// allocateId.
	virtual void playSound(s32 id, const SoundSpec &spec) = 0;
	virtual void playSoundAt(s32 id, const SoundSpec &spec, const v3f &pos, const v3f &vel) = 0;
	// A sound still playing is reported removed once stopped; one that has
	// already ended (or never started) was reported then and is not
	// reported again, so one report per id, ever.
	virtual void stopSound(s32 id) = 0;
	// step: gain change per second.
	virtual void fadeSound(s32 id, f32 step, f32 target_gain) = 0;
	virtual void updateSoundPosVel(s32 id, const v3f &pos, const v3f &vel) = 0;
	virtual void printPlayingSounds() = 0;

	// A fresh id held by num_owners owners: the next one in sequence while
	// that is free, otherwise a random free one, after which the sequence
	// continues from there. Never 0, never negative, never INT_MAX.
	s32 allocateId(u32 num_owners);
	// Releases num_owners owners; the id is free again once none is left.
	// An unknown id is ignored.
	void freeId(s32 id, u32 num_owners);
	// The sound side's report that the sound behind id is gone: releases
	// its owner and queues the id for takeRemovedSounds. Ids of 0 or below
	// are ignored.
	void reportRemovedSound(s32 id);
	// The ids reported since the last call, oldest first.
	std::vector<s32> takeRemovedSounds();
	// Whether any id is still held: a sound playing, or a handle to one.
	bool holdsSounds() const { return !m_occupied_ids.empty(); }

protected:
	// id -> owners still holding it.
	std::unordered_map<s32, u32> m_occupied_ids;
	s32 m_next_id = 1;
	std::vector<s32> m_removed_sounds;

private:
	// The random fallback of allocateId. The process-wide generator is
	// advanced by other threads (the sound thread among them), so the owner
	// thread draws from a generator of its own, seeded once from it.
	PcgRandom m_id_random;
};

// What stands in without a sound device: nothing plays, and every sound
// counts as ended at once so that owner counts and the caller's bookkeeping
// stay right.
class DummySoundManager : public ISoundManager
{
public:
	void step(f32 dtime) override {}
	void pauseAll() override {}
	void resumeAll() override {}
	void updateListener(const v3f &pos, const v3f &vel, const v3f &at, const v3f &up) override {}
	void setListenerGain(f32 gain) override {}
	bool loadSoundFile(const std::string &name, const std::string &filepath) override { return true; }
	bool loadSoundData(const std::string &name, std::string &&filedata) override { return true; }
	void addSoundToGroup(const std::string &sound_name, const std::string &group_name) override {}
	void playSound(s32 id, const SoundSpec &spec) override { reportRemovedSound(id); }
	void playSoundAt(s32 id, const SoundSpec &spec, const v3f &pos, const v3f &vel) override
	{
		reportRemovedSound(id);
	}
	void stopSound(s32 id) override {}
	void fadeSound(s32 id, f32 step, f32 target_gain) override {}
	void updateSoundPosVel(s32 id, const v3f &pos, const v3f &vel) override {}
	void printPlayingSounds() override {}
};

// Sets the manager's master gain from the settings sound_volume,
// sound_volume_unfocused and mute_sound; called once per frame by the owner
// of the manager. A stored sound_volume outside 0..1 (or not a number) is
// corrected in the settings.
void sound_volume_control(ISoundManager *manager, bool window_active);
