#include "client/sound/sound_manager.h"

#include <cmath>
#include <cstdlib>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/text/string.h"

namespace
{

// Ids are positive s32 and never INT_MAX; random ones lie in 1..this.
constexpr s32 k_largest_random_sound_id = 0x7ffffffe;
constexpr s32 k_unusable_sound_id = 0x7fffffff;

// A setting read as a number the way atof does; text that is not a number
// reads as 0, and a value beyond float's range as an infinity.
f32 sound_setting_number(const char *name)
{
	return (f32)std::atof(g_settings->get(name).c_str());
}

// NaN reaches no OpenAL call: it counts as silence.
f32 clamp_gain(f32 gain)
{
	if (std::isnan(gain) || gain < 0.0f)
		return 0.0f;
	return gain > 1.0f ? 1.0f : gain;
}

} // namespace

ISoundManager::ISoundManager() : m_id_random(((u64)myrand() << 32) | myrand())
{
}

s32 ISoundManager::allocateId(u32 num_owners)
{
	s32 id = m_next_id;
	while (id == k_unusable_sound_id || m_occupied_ids.count(id) != 0)
		id = m_id_random.range(1, k_largest_random_sound_id);
	m_next_id = id + 1;
	m_occupied_ids.emplace(id, num_owners);
	return id;
}

void ISoundManager::freeId(s32 id, u32 num_owners)
{
	auto it = m_occupied_ids.find(id);
	if (it == m_occupied_ids.end())
		return;
	if (it->second > num_owners)
		it->second -= num_owners;
	else
		m_occupied_ids.erase(it);
}

void ISoundManager::reportRemovedSound(s32 id)
{
	if (id <= 0)
		return;
	freeId(id, 1);
	m_removed_sounds.push_back(id);
}

std::vector<s32> ISoundManager::takeRemovedSounds()
{
	std::vector<s32> removed;
	removed.swap(m_removed_sounds);
	return removed;
}

void sound_volume_control(ISoundManager *manager, bool window_active)
{
	f32 gain = 0.0f;
	if (!is_yes(g_settings->get("mute_sound"))) {
		const f32 stored = sound_setting_number("sound_volume");
		gain = clamp_gain(stored);
		// A NaN compares unequal to everything, so it is rewritten too.
		if (gain != stored)
			g_settings->setFloat("sound_volume", gain);
		if (!window_active)
			gain = clamp_gain(gain * sound_setting_number("sound_volume_unfocused"));
	}
	manager->setListenerGain(gain);
}
