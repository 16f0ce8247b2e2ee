// The sound of one game: the sound manager the game makes before the client
// (the real one over the process's sound device, or one that plays nothing
// when there is no device), the game's event bus that the client
// environment, the camera and the game loop raise events on, and the sound
// maker that turns those events into the player's own sounds once the
// client has its node definitions. The game loop steps it once per frame.
#pragma once

#include <memory>

#include "base/system/types.h"
#include "client/core/game_events.h"
#include "client/core/sound_maker.h"
#include "client/sound/sound_manager.h"

class HeldBytesAccount;
class NodeDefManager;

class GameSound
{
public:
	// Made on the game's main thread, after the launcher opened (or failed
	// to open) the sound device. held_account, when given, is charged with
	// the decoded sounds the manager keeps; it must outlive this.
	explicit GameSound(HeldBytesAccount *held_account = nullptr);
	~GameSound();
	GameSound(const GameSound &) = delete;
	GameSound &operator=(const GameSound &) = delete;

	// For the client's parts: where it plays sounds and puts its events.
	ISoundManager *sound() const { return m_sound.get(); }
	ZmEventManager *events() { return &m_events; }
	// Whether sounds reach a device.
	bool audible() const { return m_audible; }

	// Once the client has its node definitions (they must outlive this).
	void startSoundMaker(const NodeDefManager *ndef);
	// Null until startSoundMaker; the game sets its punch sounds here.
	SoundMaker *soundMaker() const { return m_sound_maker.get(); }

	// Once per frame from the game loop: the master gain, the ended sounds,
	// and the footstep sound of what the player stands on.
	void step(f32 dtime, bool window_active, bool makes_footstep_sound, const SoundSpec &step_sound);

private:
	EventManager m_events;
	std::unique_ptr<ISoundManager> m_sound;
	bool m_audible = false;
	// Last: it hangs on the bus and plays through the manager.
	std::unique_ptr<SoundMaker> m_sound_maker;
};
