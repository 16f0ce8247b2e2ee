#include "client/sound/openal_sound_manager.h"

#include <algorithm>
#include <cmath>

#include "base/math/numeric.h"
#include "base/system/debug.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"

namespace sound
{

OpenALSoundManager::OpenALSoundManager(SoundManagerSingleton *smg,
		std::unique_ptr<SoundFallbackPathProvider> fallback_path_provider,
		HeldBytesAccount *held_account) :
	Thread("OpenALSoundManager"),
	m_fallback_path_provider(std::move(fallback_path_provider)),
	m_held_account(held_account),
	m_device(smg->getDevice()),
	m_context(smg->getContext()),
	m_extensions(m_device),
	m_next_report_time(sound_time_s()),
	m_group_random(((u64)myrand() << 32) | myrand())
{
	sanity_check(!!m_fallback_path_provider);
	infostream << "Audio: Initialized: OpenAL " << std::endl;
}

OpenALSoundManager::~OpenALSoundManager()
{
	infostream << "Audio: Deinitializing..." << std::endl;
	// A thread that ended without its own clean-up must not leave the
	// account calling into a manager that is gone.
	if (m_held_account)
		m_held_account->setGiveWay(this, {});
	// The members go in reverse order: queued messages are dropped, every
	// playing sound deletes its source, then the data deletes its buffers.
}

namespace
{

// The loop's wait and its step length in milliseconds.
constexpr f32 k_sound_step_ms = 16.0f;
constexpr f32 k_dead_sweep_interval_s = 2.0f;
constexpr f32 k_stream_cycle_s = 0.3f;

// OpenAL's frame has X the other way round.
v3f negated_x(const v3f &v)
{
	return v3f(-v.X, v.Y, v.Z);
}

} // namespace

void OpenALSoundManager::reportRemovedSound(int id)
{
	m_queue_to_proxy.push_back(sound_manager_messages_to_proxy::ReportRemovedSound{id});
}

void OpenALSoundManager::loadSoundFileNoCheck(const std::string &name, const std::string &filepath)
{
	if (m_unopened_sounds.count(name))
		return;
	m_unopened_sounds.emplace(name, std::make_unique<SoundDataUnopenFile>(filepath));
}

void OpenALSoundManager::loadSoundDataNoCheck(const std::string &name, std::string &&data)
{
	if (m_unopened_sounds.count(name))
		return;
	m_unopened_sounds.emplace(name, std::make_unique<SoundDataUnopenBuffer>(std::move(data)));
}

void OpenALSoundManager::addSoundToGroup(const std::string &sound_name, const std::string &group_name)
{
	m_groups[group_name].push_back(sound_name);
}

std::shared_ptr<ISoundDataOpen> OpenALSoundManager::openSingleSound(const std::string &sound_name,
		bool *no_room)
{
	auto opened = m_opened_sounds.find(sound_name);
	if (opened != m_opened_sounds.end())
		return opened->second;
	auto unopened = m_unopened_sounds.find(sound_name);
	if (unopened == m_unopened_sounds.end())
		return nullptr;
	std::unique_ptr<ISoundDataUnopen> unopen = std::move(unopened->second);
	m_unopened_sounds.erase(unopened);
	bool refused = false;
	std::shared_ptr<ISoundDataOpen> data = std::move(*unopen).open(sound_name, m_held_account, &refused);
	if (data)
		m_opened_sounds.emplace(sound_name, data);
	else if (refused)
		m_unopened_sounds.emplace(sound_name, std::move(unopen));
	if (no_room)
		*no_room = refused;
	return data;
}

bool OpenALSoundManager::releaseIdleDecoded()
{
	for (auto &[name, data] : m_opened_sounds)
		if (data.use_count() == 1 && data->releaseDecoded())
			return true;
	return false;
}

std::string OpenALSoundManager::getLoadedSoundNameFromGroup(const std::string &group_name, bool *no_room)
{
	auto group = m_groups.find(group_name);
	if (group == m_groups.end())
		return "";
	std::vector<std::string> &names = group->second;
	while (!names.empty()) {
		const size_t index = m_group_random.next() % names.size();
		bool refused = false;
		if (openSingleSound(names[index], &refused))
			return names[index];
		if (refused) {
			if (no_room)
				*no_room = true;
			return names[index];
		}
		// Unusable: drop it so that later picks never try the file again.
		names[index] = std::move(names.back());
		names.pop_back();
	}
	return "";
}

void OpenALSoundManager::playSoundGeneric(int id, const std::string &name, bool loop, f32 volume,
		f32 fade, f32 pitch, bool use_local_fallback, f32 start_time,
		const std::optional<std::pair<v3f, v3f>> &pos_vel)
{
	if (name.empty()) {
		reportRemovedSound(id);
		return;
	}

	bool no_room = false;
	std::string chosen = getLoadedSoundNameFromGroup(name, &no_room);
	if (chosen.empty() && use_local_fallback) {
		for (const std::string &path : m_fallback_path_provider->getLocalFallbackPathsForSoundname(name)) {
			if (m_opened_sounds.count(path) || m_unopened_sounds.count(path))
				continue;
			if (!fs::IsFile(path))
				continue;
			loadSoundFileNoCheck(path, path);
			addSoundToGroup(path, name);
		}
		chosen = getLoadedSoundNameFromGroup(name, &no_room);
	}
	if (no_room) {
		// A server can fill the account with sounds; once per name, or
		// every footstep would write a line.
		if (m_no_room_reported_names.insert(chosen).second)
			warningstream << "Audio: no room left to decode \"" << chosen << "\": it is not played"
					<< std::endl;
		reportRemovedSound(id);
		return;
	}
	if (chosen.empty()) {
		if (m_missing_reported_names.insert(name).second)
			infostream << "OpenALSoundManager: \"" << name << "\" not found." << std::endl;
		reportRemovedSound(id);
		return;
	}

	if (!(pitch > 0.0f)) {
		warningstream << "OpenALSoundManager::playSoundGeneric: Illegal pitch value: " << pitch
				<< std::endl;
		pitch = 1.0f;
	}
	if (!std::isfinite(start_time)) {
		warningstream << "OpenALSoundManager::playSoundGeneric: Illegal start_time value: "
				<< start_time << std::endl;
		start_time = 0.0f;
	}

	infostream << "OpenALSoundManager: Creating playing sound \"" << chosen << "\"" << std::endl;
	warn_if_al_error("before createPlayingSound");

	// NaN and infinite gains from a server play silent, as negative ones.
	volume = volume > 0.0f && std::isfinite(volume) ? volume : 0.0f;

	std::shared_ptr<ISoundDataOpen> data = openSingleSound(chosen);
	if (!data) {
		errorstream << "OpenALSoundManager::createPlayingSound: Sound \"" << chosen
				<< "\" disappeared." << std::endl;
		reportRemovedSound(id);
		return;
	}

	if (data->getDecodeInfo().is_stereo && pos_vel.has_value() &&
			m_stereo_warned_names.insert(chosen).second) {
		warningstream << "OpenALSoundManager::createPlayingSound: "
				<< "Creating positional stereo sound \"" << chosen << "\"." << std::endl;
	}

	ALuint source_id = 0;
	alGenSources(1, &source_id);
	const ALenum err = warn_if_al_error("createPlayingSound (alGenSources)");
	if (err != AL_NO_ERROR) {
		if (err == AL_OUT_OF_MEMORY)
			printPlayingSounds(true);
		reportRemovedSound(id);
		return;
	}

	const bool fades_in = fade > 0.0f;
	auto sound = std::make_shared<PlayingSound>(source_id, std::move(data), loop,
			fades_in ? 0.0f : volume, pitch, start_time, pos_vel, m_extensions);
	sound->play();
	warn_if_al_error("createPlayingSound");

	if (sound->getData()->isStreaming())
		m_streams_next_cycle.push_back(sound);

	// An id that is already playing keeps its sound; the new one is freed
	// when this call ends, and the id is reported once, when the first one
	// goes.
	m_playing_sounds.emplace(id, std::move(sound));

	if (fades_in)
		fadeSound(id, fade, volume);
}

void OpenALSoundManager::fadeSound(int id, f32 step, f32 target_gain)
{
	if (step == 0.0f)
		return;
	auto found = m_playing_sounds.find(id);
	if (found == m_playing_sounds.end())
		return;
	if (found->second->fade(step, target_gain))
		m_fading_sounds.push_back(found->second);
}

void OpenALSoundManager::step(f32 dtime)
{
	m_time_until_dead_sweep -= dtime;
	if (m_time_until_dead_sweep <= 0.0f) {
		if (!m_playing_sounds.empty()) {
			verbosestream << "OpenALSoundManager::step(): " << m_playing_sounds.size()
					<< " playing sounds, " << m_unopened_sounds.size() << " unopen sounds, "
					<< m_opened_sounds.size() << " open sounds and " << m_groups.size()
					<< " sound groups loaded." << std::endl;
		}
		size_t deleted = 0;
		for (auto it = m_playing_sounds.begin(); it != m_playing_sounds.end();) {
			if (it->second->isDead()) {
				const int id = it->first;
				it = m_playing_sounds.erase(it);
				reportRemovedSound(id);
				++deleted;
			} else {
				++it;
			}
		}
		if (deleted > 0) {
			verbosestream << "OpenALSoundManager::step(): Deleted " << deleted
					<< " dead playing sounds." << std::endl;
		}
		m_time_until_dead_sweep = k_dead_sweep_interval_s;
	}

	for (size_t i = 0; i < m_fading_sounds.size();) {
		std::shared_ptr<PlayingSound> sound = m_fading_sounds[i].lock();
		if (sound && sound->doFade(dtime)) {
			++i;
		} else {
			m_fading_sounds[i] = std::move(m_fading_sounds.back());
			m_fading_sounds.pop_back();
		}
	}

	// Spread this cycle's refills over the steps left in it.
	const f32 share = std::ceil((f32)m_streams_this_cycle.size() * dtime / m_stream_cycle_time_left);
	size_t to_refill = share > 0.0f ? (size_t)share : 0;
	to_refill = std::min(to_refill, m_streams_this_cycle.size());
	for (size_t n = 0; n < to_refill; ++n) {
		std::weak_ptr<PlayingSound> weak = std::move(m_streams_this_cycle.back());
		m_streams_this_cycle.pop_back();
		std::shared_ptr<PlayingSound> sound = weak.lock();
		if (sound && sound->stepStream(false))
			m_streams_next_cycle.push_back(std::move(weak));
	}
	m_stream_cycle_time_left -= dtime;
	if (m_stream_cycle_time_left <= 0.0f) {
		m_stream_cycle_time_left = k_stream_cycle_s;
		std::swap(m_streams_this_cycle, m_streams_next_cycle);
	}
}

OpenALSoundManager::MsgResult OpenALSoundManager::handleMessage(SoundManagerMsgToMgr &&msg)
{
	namespace to_mgr = sound_manager_messages_to_mgr;
	if (std::holds_alternative<std::monostate>(msg))
		return MsgResult::Empty;
	if (std::holds_alternative<to_mgr::PleaseStop>(msg))
		return MsgResult::StopRequested;

	if (std::holds_alternative<to_mgr::PauseAll>(msg)) {
		for (auto &[id, sound] : m_playing_sounds)
			sound->pause();
	} else if (std::holds_alternative<to_mgr::ResumeAll>(msg)) {
		// Only paused sources start again: one that stopped meanwhile stays
		// stopped for the sweep.
		for (auto &[id, sound] : m_playing_sounds)
			sound->resume();
	} else if (auto *listener = std::get_if<to_mgr::UpdateListener>(&msg)) {
		const v3f pos = negated_x(listener->pos);
		const v3f vel = negated_x(listener->vel);
		const v3f at = negated_x(listener->at);
		const v3f up = negated_x(listener->up);
		alListener3f(AL_POSITION, pos.X, pos.Y, pos.Z);
		alListener3f(AL_VELOCITY, vel.X, vel.Y, vel.Z);
		const ALfloat orientation[6] = {at.X, at.Y, at.Z, up.X, up.Y, up.Z};
		alListenerfv(AL_ORIENTATION, orientation);
		warn_if_al_error("updateListener");
	} else if (auto *gain = std::get_if<to_mgr::SetListenerGain>(&msg)) {
		alListenerf(AL_GAIN, gain->gain);
	} else if (auto *file = std::get_if<to_mgr::LoadSoundFile>(&msg)) {
		loadSoundFileNoCheck(file->name, file->filepath);
	} else if (auto *data = std::get_if<to_mgr::LoadSoundData>(&msg)) {
		loadSoundDataNoCheck(data->name, std::move(data->data));
	} else if (auto *group = std::get_if<to_mgr::AddSoundToGroup>(&msg)) {
		addSoundToGroup(group->sound_name, group->group_name);
	} else if (auto *play = std::get_if<to_mgr::PlaySound>(&msg)) {
		const SoundSpec &spec = play->spec;
		playSoundGeneric(play->id, spec.name, spec.loop, spec.gain, spec.fade, spec.pitch,
				spec.use_local_fallback, spec.start_time, std::nullopt);
	} else if (auto *play_at = std::get_if<to_mgr::PlaySoundAt>(&msg)) {
		const SoundSpec &spec = play_at->spec;
		playSoundGeneric(play_at->id, spec.name, spec.loop, spec.gain, spec.fade, spec.pitch,
				spec.use_local_fallback, spec.start_time,
				std::make_pair(negated_x(play_at->pos), negated_x(play_at->vel)));
	} else if (auto *stop = std::get_if<to_mgr::StopSound>(&msg)) {
		// Only a sound still in the table is reported here: one that already
		// ended (or never started) has had its report, and a second would
		// free an id its owners still name.
		if (m_playing_sounds.erase(stop->id) > 0)
			reportRemovedSound(stop->id);
	} else if (auto *fade = std::get_if<to_mgr::FadeSound>(&msg)) {
		fadeSound(fade->id, fade->step, fade->target_gain);
	} else if (auto *move = std::get_if<to_mgr::UpdateSoundPosVel>(&msg)) {
		auto found = m_playing_sounds.find(move->id);
		if (found != m_playing_sounds.end())
			found->second->updatePosVel(negated_x(move->pos), negated_x(move->vel));
	} else if (std::holds_alternative<to_mgr::PrintPlayingSounds>(msg)) {
		printPlayingSounds(false);
	}
	return MsgResult::Processed;
}

void *OpenALSoundManager::run()
{
	// Decodes happen on this thread, so idle streams give way to them here.
	if (m_held_account)
		m_held_account->setGiveWay(this, [this] { return releaseIdleDecoded(); });
	u64 step_start = porting::getTimeMs();
	bool stop = false;
	while (!stop && !stopRequested()) {
		for (;;) {
			const f32 elapsed = (f32)(porting::getTimeMs() - step_start);
			const int timeout = std::max((int)(k_sound_step_ms - elapsed), 0);
			const MsgResult result = handleMessage(m_queue_to_mgr.pop_frontNoEx((u32)timeout));
			if (result == MsgResult::StopRequested) {
				stop = true;
				break;
			}
			if (result == MsgResult::Empty &&
					(int)(k_sound_step_ms - (f32)(porting::getTimeMs() - step_start)) <= 0)
				break;
		}
		if (stop)
			break;
		const u64 now = porting::getTimeMs();
		const f32 dtime = (f32)(now - step_start) * 0.001f;
		step_start = now;
		step(dtime);
	}
	if (m_held_account)
		m_held_account->setGiveWay(this, {});
	m_queue_to_proxy.push_back(sound_manager_messages_to_proxy::Stopped{});
	return nullptr;
}

void OpenALSoundManager::printPlayingSounds(bool rate_limited)
{
	const u64 now = sound_time_s();
	if (rate_limited) {
		if (m_next_report_time > now)
			return;
		m_next_report_time = now + 10;
	}

	struct SoundReportAgg
	{
		u32 count = 0;
		u64 age = 0;
	};
	std::unordered_map<std::string, SoundReportAgg> aggs;
	for (const auto &[id, sound] : m_playing_sounds) {
		const u64 created = sound->getCreationTime();
		const u64 age = created > now ? 0 : now - created;
		SoundReportAgg &agg = aggs[sound->getLoggingName()];
		if (agg.count == 0 || agg.age < age)
			agg.age = age;
		++agg.count;
	}

	struct SoundReportRow
	{
		std::string name;
		u32 count;
		u64 age;
	};
	std::vector<SoundReportRow> rows;
	rows.reserve(aggs.size());
	for (auto &[name, agg] : aggs)
		rows.push_back({name, agg.count, agg.age});
	std::sort(rows.begin(), rows.end(), [](const SoundReportRow &a, const SoundReportRow &b) {
		return a.age != b.age ? a.age > b.age : a.count > b.count;
	});

	warningstream << "OpenALSoundManager: There are " << m_playing_sounds.size() << " playing sounds:\n"
			<< "count | age (oldest) | name\n"
			<< "------|--------------|---------\n" << std::flush;
	for (const SoundReportRow &row : rows)
		warningstream << row.count << " | " << row.age << " s | " << row.name << "\n" << std::flush;
}

} // namespace sound
