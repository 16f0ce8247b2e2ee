#include "client/game/game_sound.h"

#include "base/system/log.h"
#include "client/sound/proxy_sound_manager.h"
#include "client/sound/sound_singleton.h"

GameSound::GameSound(HeldBytesAccount *held_account)
{
	if (g_sound_manager_singleton) {
		m_sound = createOpenALSoundManager(g_sound_manager_singleton.get(),
				std::make_unique<SoundFallbackPathProvider>(), held_account);
		m_audible = true;
	} else {
		infostream << "Sound: no sound device, the game plays silently" << std::endl;
		m_sound = std::make_unique<DummySoundManager>();
	}
}

GameSound::~GameSound()
{
	// The sound maker plays through the manager, so it goes first; the bus
	// that still names it goes last and delivers nothing meanwhile.
	m_sound_maker.reset();
	m_sound.reset();
}

void GameSound::startSoundMaker(const NodeDefManager *ndef)
{
	if (m_sound_maker)
		return;
	m_sound_maker = std::make_unique<SoundMaker>(m_sound.get(), ndef);
	m_sound_maker->registerReceiver(&m_events);
}

void GameSound::step(f32 dtime, bool window_active, bool makes_footstep_sound,
		const SoundSpec &step_sound)
{
	sound_volume_control(m_sound.get(), window_active);
	m_sound->step(dtime);
	if (m_sound_maker)
		m_sound_maker->update(dtime, makes_footstep_sound, step_sound);
}
