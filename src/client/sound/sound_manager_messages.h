// The two message sets between a sound manager proxy and its sound thread.
// They share nothing else: requests travel to the thread on one
// MutexedQueue, replies come back on another. The first alternative of each
// set is the empty value, which a wait that runs out yields.
//
// A message is complete before it is pushed and belongs to the reader once
// taken; strings and sound specs travel by value. Positions are in nodes in
// the engine's frame; the sound thread converts them.
#pragma once

#include <string>
#include <variant>

#include "base/system/types.h"
#include "base/threads/mutexed_queue.h"
#include "world/common/sound_spec.h"

namespace sound
{

namespace sound_manager_messages_to_mgr
{
struct PauseAll {};
struct ResumeAll {};
struct UpdateListener { v3f pos; v3f vel; v3f at; v3f up; };
struct SetListenerGain { f32 gain; };
struct LoadSoundFile { std::string name; std::string filepath; };
struct LoadSoundData { std::string name; std::string data; };
struct AddSoundToGroup { std::string sound_name; std::string group_name; };
struct PlaySound { s32 id; SoundSpec spec; };
struct PlaySoundAt { s32 id; SoundSpec spec; v3f pos; v3f vel; };
struct StopSound { s32 id; };
struct FadeSound { s32 id; f32 step; f32 target_gain; };
struct UpdateSoundPosVel { s32 id; v3f pos; v3f vel; };
struct PrintPlayingSounds {};
// The proxy is going away: the thread leaves its loop and answers Stopped.
struct PleaseStop {};
} // namespace sound_manager_messages_to_mgr

using SoundManagerMsgToMgr = std::variant<
		std::monostate,
		sound_manager_messages_to_mgr::PauseAll,
		sound_manager_messages_to_mgr::ResumeAll,
		sound_manager_messages_to_mgr::UpdateListener,
		sound_manager_messages_to_mgr::SetListenerGain,
		sound_manager_messages_to_mgr::LoadSoundFile,
		sound_manager_messages_to_mgr::LoadSoundData,
		sound_manager_messages_to_mgr::AddSoundToGroup,
		sound_manager_messages_to_mgr::PlaySound,
		sound_manager_messages_to_mgr::PlaySoundAt,
		sound_manager_messages_to_mgr::StopSound,
		sound_manager_messages_to_mgr::FadeSound,
		sound_manager_messages_to_mgr::UpdateSoundPosVel,
		sound_manager_messages_to_mgr::PrintPlayingSounds,
		sound_manager_messages_to_mgr::PleaseStop>;

namespace sound_manager_messages_to_proxy
{
// The sound of this id ended, was stopped, or never started.
struct ReportRemovedSound { s32 id; };
// The sound thread has left its loop; nothing follows.
struct Stopped {};
} // namespace sound_manager_messages_to_proxy

using SoundManagerMsgToProxy = std::variant<
		std::monostate,
		sound_manager_messages_to_proxy::ReportRemovedSound,
		sound_manager_messages_to_proxy::Stopped>;

using SoundQueueToMgr = MutexedQueue<SoundManagerMsgToMgr>;
using SoundQueueToProxy = MutexedQueue<SoundManagerMsgToProxy>;

} // namespace sound
