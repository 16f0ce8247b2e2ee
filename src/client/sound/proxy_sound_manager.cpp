#include "client/sound/proxy_sound_manager.h"

#include <stdexcept>

#include "base/system/debug.h"
#include "base/system/filesys.h"
#include "world/common/sound_spec.h"

namespace sound
{

namespace to_mgr = sound_manager_messages_to_mgr;
namespace to_proxy = sound_manager_messages_to_proxy;

ProxySoundManager::ProxySoundManager(SoundManagerSingleton *smg,
		std::unique_ptr<SoundFallbackPathProvider> fallback_path_provider,
		HeldBytesAccount *held_account) :
	m_sound_manager(smg, std::move(fallback_path_provider), held_account)
{
	m_thread_started = m_sound_manager.start();
	if (!m_thread_started)
		throw std::runtime_error("OpenALSoundManager: the sound thread could not be started");
}

ProxySoundManager::~ProxySoundManager()
{
	stopThread();
}

void ProxySoundManager::stopThread()
{
	// The thread sends Stopped exactly once, when its loop ends; a step
	// that already took it (and threw) leaves nothing to wait for.
	if (!m_thread_stopped) {
		send(to_mgr::PleaseStop{});
		// What the thread queued before it stopped still releases its ids.
		while (handleMsg(m_sound_manager.m_queue_to_proxy.pop_frontNoEx()) != ReplyOutcome::Stopped) {
		}
	}
	if (m_thread_joined)
		return;
	m_sound_manager.stop();
	FATAL_ERROR_IF(!m_sound_manager.wait(), "m_sound_manager.wait()");
	m_thread_joined = true;
}

ProxySoundManager::ReplyOutcome ProxySoundManager::handleMsg(SoundManagerMsgToProxy &&reply)
{
	if (auto *removed = std::get_if<to_proxy::ReportRemovedSound>(&reply)) {
		reportRemovedSound(removed->id);
		return ReplyOutcome::Handled;
	}
	if (std::holds_alternative<to_proxy::Stopped>(reply)) {
		m_thread_stopped = true;
		return ReplyOutcome::Stopped;
	}
	return ReplyOutcome::Empty;
}

void ProxySoundManager::step(f32 dtime)
{
	for (;;) {
		switch (handleMsg(m_sound_manager.m_queue_to_proxy.pop_frontNoEx(0))) {
		case ReplyOutcome::Empty:
			return;
		case ReplyOutcome::Handled:
			break;
		case ReplyOutcome::Stopped:
			throw std::runtime_error("OpenALSoundManager stopped unexpectedly");
		}
	}
}

void ProxySoundManager::pauseAll()
{
	send(to_mgr::PauseAll{});
}

void ProxySoundManager::resumeAll()
{
	send(to_mgr::ResumeAll{});
}

void ProxySoundManager::updateListener(const v3f &pos, const v3f &vel, const v3f &at, const v3f &up)
{
	send(to_mgr::UpdateListener{pos, vel, at, up});
}

void ProxySoundManager::setListenerGain(f32 gain)
{
	send(to_mgr::SetListenerGain{gain});
}

bool ProxySoundManager::loadSoundFile(const std::string &name, const std::string &filepath)
{
	if (m_known_sound_names.count(name) || !fs::IsFile(filepath))
		return false;
	send(to_mgr::LoadSoundFile{name, filepath});
	m_known_sound_names.insert(name);
	return true;
}

bool ProxySoundManager::loadSoundData(const std::string &name, std::string &&filedata)
{
	if (m_known_sound_names.count(name))
		return false;
	send(to_mgr::LoadSoundData{name, std::move(filedata)});
	m_known_sound_names.insert(name);
	return true;
}

void ProxySoundManager::addSoundToGroup(const std::string &sound_name, const std::string &group_name)
{
	send(to_mgr::AddSoundToGroup{sound_name, group_name});
}

void ProxySoundManager::playSound(s32 id, const SoundSpec &spec)
{
	if (id == 0)
		id = allocateId(1);
	send(to_mgr::PlaySound{id, spec});
}

void ProxySoundManager::playSoundAt(s32 id, const SoundSpec &spec, const v3f &pos, const v3f &vel)
{
	if (id == 0)
		id = allocateId(1);
	send(to_mgr::PlaySoundAt{id, spec, pos, vel});
}

void ProxySoundManager::stopSound(s32 id)
{
	send(to_mgr::StopSound{id});
}

void ProxySoundManager::fadeSound(s32 id, f32 step, f32 target_gain)
{
	send(to_mgr::FadeSound{id, step, target_gain});
}

void ProxySoundManager::updateSoundPosVel(s32 id, const v3f &pos, const v3f &vel)
{
	send(to_mgr::UpdateSoundPosVel{id, pos, vel});
}

void ProxySoundManager::printPlayingSounds()
{
	send(to_mgr::PrintPlayingSounds{});
}

} // namespace sound

std::unique_ptr<ISoundManager> createOpenALSoundManager(sound::SoundManagerSingleton *smg,
		std::unique_ptr<SoundFallbackPathProvider> fallback_path_provider,
		HeldBytesAccount *held_account)
{
	return std::make_unique<sound::ProxySoundManager>(smg, std::move(fallback_path_provider), held_account);
}
