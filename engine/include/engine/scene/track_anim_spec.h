// How one animation track of a mesh plays: its frame range, speed, looping,
// fade-in time and priority, and where it stands.
#pragma once

#include "engine/types.h"

namespace engine
{
namespace scene
{

struct TrackAnimSpec
{
	f32 min_frame = 0.0f;
	f32 max_frame = 0.0f;
	// Frames per second; negative plays backwards.
	f32 speed = 1.0f;
	bool loop = true;
	// Seconds over which the track fades in.
	f32 blend = 0.0f;
	u32 priority = 0;
	f32 frame = 0.0f;
	f32 blend_progress = 0.0f;

	bool operator==(const TrackAnimSpec &other) const = default;
};

} // namespace scene
} // namespace engine
