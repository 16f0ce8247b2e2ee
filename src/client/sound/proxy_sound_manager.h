// The sound manager the game and the main menu hold: every call becomes one
// message to the sound thread, which it owns, and the thread's replies (the
// ids of sounds that ended) are taken in by step on the owner's thread.
// Nothing here touches OpenAL or waits for the thread, except the
// destructor, which lets the thread answer what it has queued and joins it.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "client/sound/openal_sound_manager.h"
#include "client/sound/sound_manager.h"

namespace sound
{

class ProxySoundManager final : public ISoundManager
{
public:
	// Starts the sound thread over the device; smg must outlive this, and
	// so must held_account, which (when given) is charged with the decoded
	// samples the thread keeps.
	ProxySoundManager(SoundManagerSingleton *smg,
			std::unique_ptr<SoundFallbackPathProvider> fallback_path_provider,
			HeldBytesAccount *held_account = nullptr);
	~ProxySoundManager() override;

	// Takes in every reply queued; throws std::runtime_error when the sound
	// thread has stopped without being asked to.
	void step(f32 dtime) override;
	void pauseAll() override;
	void resumeAll() override;
	void updateListener(const v3f &pos, const v3f &vel, const v3f &at, const v3f &up) override;
	void setListenerGain(f32 gain) override;
	// False for a name already accepted and for a path that is not an
	// existing file; nothing is sent then.
	bool loadSoundFile(const std::string &name, const std::string &filepath) override;
	// False for a name already accepted (filedata is left to the caller).
	bool loadSoundData(const std::string &name, std::string &&filedata) override;
	void addSoundToGroup(const std::string &sound_name, const std::string &group_name) override;
	// id 0 takes a fresh id, owned by the sound side alone.
	void playSound(s32 id, const SoundSpec &spec) override;
	void playSoundAt(s32 id, const SoundSpec &spec, const v3f &pos, const v3f &vel) override;
	void stopSound(s32 id) override;
	void fadeSound(s32 id, f32 step, f32 target_gain) override;
	void updateSoundPosVel(s32 id, const v3f &pos, const v3f &vel) override;
	void printPlayingSounds() override;

private:
	friend struct ProxySoundManagerTestAccess;

	enum class ReplyOutcome
	{
		Empty,
		Handled,
		Stopped,
	};
	ReplyOutcome handleMsg(SoundManagerMsgToProxy &&reply);
	// The destructor's work: asks the thread to stop, takes in every reply
	// it queued before its Stopped, and joins it. Safe to call again.
	void stopThread();
	void send(SoundManagerMsgToMgr &&msg) { m_sound_manager.m_queue_to_mgr.push_back(std::move(msg)); }

	OpenALSoundManager m_sound_manager;
	std::unordered_set<std::string> m_known_sound_names;
	bool m_thread_started = false;
	// Set once the thread's Stopped has been taken.
	bool m_thread_stopped = false;
	bool m_thread_joined = false;
};

} // namespace sound

// The real sound manager over the process's device; never empty.
std::unique_ptr<ISoundManager> createOpenALSoundManager(sound::SoundManagerSingleton *smg,
		std::unique_ptr<SoundFallbackPathProvider> fallback_path_provider,
		HeldBytesAccount *held_account = nullptr);
