// The sounds of the local player's own actions: footsteps, landing,
// jumping, punching, digging a node out and taking damage. Nothing is
// polled: the handlers hang on the game's event bus, and the game loop
// hands in the footstep sound every frame. Every sound is played without
// an id and never referred to again. Game thread only.
#pragma once

#include "base/system/types.h"
#include "client/core/game_events.h"
#include "world/common/sound_spec.h"

class ISoundManager;
class NodeDefManager;

class SoundMaker
{
public:
	// Neither is owned; both must outlive this.
	SoundMaker(ISoundManager *sound, const NodeDefManager *ndef);

	// The eight handlers, each with this as its data.
	void registerReceiver(ZmEventManager *mgr);

	// Every frame. While the player makes no footstep sound the step and
	// jump timers stand still.
	void update(f32 dtime, bool makes_footstep_sound, const SoundSpec &step_sound);

	// Set by the game: the digging sound of the pointed node and the
	// wielded item's use sound (left), the place sound (right).
	SoundSpec m_player_leftpunch_sound;
	SoundSpec m_player_leftpunch_sound2;
	SoundSpec m_player_rightpunch_sound;

	static void viewBobbingStep(ZmEvent *e, void *data);
	static void playerRegainGround(ZmEvent *e, void *data);
	static void playerJump(ZmEvent *e, void *data);
	static void cameraPunchLeft(ZmEvent *e, void *data);
	static void cameraPunchRight(ZmEvent *e, void *data);
	static void nodeDug(ZmEvent *e, void *data);
	static void playerDamage(ZmEvent *e, void *data);
	static void playerFallingDamage(ZmEvent *e, void *data);

private:
	void playStep();
	void play(const SoundSpec &spec);

	ISoundManager *m_sound;
	const NodeDefManager *m_ndef;
	f32 m_player_step_timer = 0.0f;
	f32 m_player_jump_timer = 0.0f;
	bool m_makes_footstep_sound = true;
	SoundSpec m_player_step_sound;
};
