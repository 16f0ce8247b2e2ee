// A sound manager that plays nothing and writes down every call the client
// makes of it, in order. Unlike the dummy it leaves sounds playing until
// the test ends one (finish), as a real device would.
#pragma once

#include <string>
#include <vector>

#include "tests/support/inspectable_sounds.h"
#include "world/common/sound_spec.h"

namespace vxtest
{

struct RecordedSoundCall
{
	// "play", "play_at", "stop" or "fade".
	std::string what;
	s32 id = 0;
	SoundSpec spec;
	v3f pos;
	v3f vel;
	f32 fade_step = 0.0f;
	f32 fade_gain = 0.0f;
};

class RecordingSounds : public InspectableSounds
{
public:
	void playSound(s32 id, const SoundSpec &spec) override
	{
		calls.push_back({"play", id, spec, {}, {}});
	}
	void playSoundAt(s32 id, const SoundSpec &spec, const v3f &pos, const v3f &vel) override
	{
		calls.push_back({"play_at", id, spec, pos, vel});
	}
	void stopSound(s32 id) override { calls.push_back({"stop", id, {}, {}, {}}); }
	void fadeSound(s32 id, f32 step, f32 target_gain) override
	{
		RecordedSoundCall call{"fade", id, {}, {}, {}};
		call.fade_step = step;
		call.fade_gain = target_gain;
		calls.push_back(call);
	}
	// The sound behind id ends, as the device would report it.
	void finish(s32 id) { reportRemovedSound(id); }

	std::vector<RecordedSoundCall> calls;
};

} // namespace vxtest
