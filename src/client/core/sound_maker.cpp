#include "client/core/sound_maker.h"

#include "client/sound/sound_manager.h"
#include "world/nodes/nodedef.h"

namespace
{

// Shortest time between two footsteps and between two jump sounds.
constexpr f32 k_footstep_interval_s = 0.03f;
constexpr f32 k_jump_sound_interval_s = 0.2f;

SoundMaker *sound_maker_of(void *data)
{
	return static_cast<SoundMaker *>(data);
}

} // namespace

SoundMaker::SoundMaker(ISoundManager *sound, const NodeDefManager *ndef) :
	m_sound(sound), m_ndef(ndef)
{
}

void SoundMaker::registerReceiver(ZmEventManager *mgr)
{
	mgr->reg(GAME_EVENT_VIEW_BOBBING_STEP, &SoundMaker::viewBobbingStep, this);
	mgr->reg(GAME_EVENT_PLAYER_REGAIN_GROUND, &SoundMaker::playerRegainGround, this);
	mgr->reg(GAME_EVENT_PLAYER_JUMP, &SoundMaker::playerJump, this);
	mgr->reg(GAME_EVENT_CAMERA_PUNCH_LEFT, &SoundMaker::cameraPunchLeft, this);
	mgr->reg(GAME_EVENT_CAMERA_PUNCH_RIGHT, &SoundMaker::cameraPunchRight, this);
	mgr->reg(GAME_EVENT_NODE_DUG, &SoundMaker::nodeDug, this);
	mgr->reg(GAME_EVENT_PLAYER_DAMAGE, &SoundMaker::playerDamage, this);
	mgr->reg(GAME_EVENT_PLAYER_FALLING_DAMAGE, &SoundMaker::playerFallingDamage, this);
}

void SoundMaker::update(f32 dtime, bool makes_footstep_sound, const SoundSpec &step_sound)
{
	m_makes_footstep_sound = makes_footstep_sound;
	if (m_makes_footstep_sound) {
		m_player_step_timer -= dtime;
		m_player_jump_timer -= dtime;
	}
	m_player_step_sound = step_sound;
}

void SoundMaker::play(const SoundSpec &spec)
{
	m_sound->playSound(0, spec);
}

void SoundMaker::playStep()
{
	if (m_player_step_timer <= 0.0f && !m_player_step_sound.name.empty()) {
		m_player_step_timer = k_footstep_interval_s;
		if (m_makes_footstep_sound)
			play(m_player_step_sound);
	}
}

void SoundMaker::viewBobbingStep(ZmEvent *e, void *data)
{
	sound_maker_of(data)->playStep();
}

void SoundMaker::playerRegainGround(ZmEvent *e, void *data)
{
	sound_maker_of(data)->playStep();
}

void SoundMaker::playerJump(ZmEvent *e, void *data)
{
	SoundMaker *sm = sound_maker_of(data);
	if (sm->m_player_jump_timer <= 0.0f) {
		sm->m_player_jump_timer = k_jump_sound_interval_s;
		sm->play(SoundSpec("player_jump", 0.5f));
	}
}

void SoundMaker::cameraPunchLeft(ZmEvent *e, void *data)
{
	SoundMaker *sm = sound_maker_of(data);
	sm->play(sm->m_player_leftpunch_sound);
	sm->play(sm->m_player_leftpunch_sound2);
}

void SoundMaker::cameraPunchRight(ZmEvent *e, void *data)
{
	SoundMaker *sm = sound_maker_of(data);
	sm->play(sm->m_player_rightpunch_sound);
}

void SoundMaker::nodeDug(ZmEvent *e, void *data)
{
	SoundMaker *sm = sound_maker_of(data);
	// Type 5 is meant to carry a NodeDugEvent; a bare trigger of that
	// type names no node.
	const auto *dug = dynamic_cast<const NodeDugEvent *>(e);
	if (!dug)
		return;
	sm->play(sm->m_ndef->get(dug->node.getContent()).sound_dug);
}

void SoundMaker::playerDamage(ZmEvent *e, void *data)
{
	sound_maker_of(data)->play(SoundSpec("player_damage", 0.5f));
}

void SoundMaker::playerFallingDamage(ZmEvent *e, void *data)
{
	sound_maker_of(data)->play(SoundSpec("player_falling_damage", 0.5f));
}
