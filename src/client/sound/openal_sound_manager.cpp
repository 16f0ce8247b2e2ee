#include "client/sound/openal_sound_manager.h"

#include <algorithm>

#include "base/system/debug.h"
#include "base/system/log.h"

namespace sound
{

OpenALSoundManager::OpenALSoundManager(SoundManagerSingleton *smg,
		std::unique_ptr<SoundFallbackPathProvider> fallback_path_provider) :
	Thread("OpenALSoundManager"),
	m_fallback_path_provider(std::move(fallback_path_provider)),
	m_device(smg->getDevice()),
	m_context(smg->getContext()),
	m_extensions(m_device),
	m_next_report_time(sound_time_s())
{
	sanity_check(!!m_fallback_path_provider);
	infostream << "Audio: Initialized: OpenAL " << std::endl;
}

OpenALSoundManager::~OpenALSoundManager()
{
	infostream << "Audio: Deinitializing..." << std::endl;
	// The members go in reverse order: queued messages are dropped, every
	// playing sound deletes its source, then the data deletes its buffers.
}

void *OpenALSoundManager::run()
{
	// The loop that takes requests is not written yet: say so, and tell
	// the proxy that nothing will be answered.
	errorstream << "OpenALSoundManager: the sound thread loop is not available yet" << std::endl;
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
