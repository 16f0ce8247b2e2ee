// The manager that plays nothing, with its id table open to tests and the
// master gain it was last given recorded.
#pragma once

#include <optional>

#include "client/sound/sound_manager.h"

namespace vxtest
{

class InspectableSounds : public DummySoundManager
{
public:
	// Owners still holding id; 0 when the id is free.
	u32 owners(s32 id) const
	{
		auto it = m_occupied_ids.find(id);
		return it == m_occupied_ids.end() ? 0 : it->second;
	}
	size_t liveIds() const { return m_occupied_ids.size(); }
	void setNextId(s32 id) { m_next_id = id; }
	s32 nextId() const { return m_next_id; }

	void setListenerGain(f32 gain) override { listener_gain = gain; }
	std::optional<f32> listener_gain;
};

} // namespace vxtest
