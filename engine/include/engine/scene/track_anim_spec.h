// How one animation track of a mesh plays: its frame range, speed, looping,
// fade-in time and priority, and where it stands; and the set of tracks a
// node plays at once.
#pragma once

#include <unordered_map>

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

	// Moves the frame by speed x dtime (seconds) and the fade-in on; a
	// looping track wraps within its range, another stops at its ends.
	void advance(f32 dtime);
	// Fits the range to a mesh whose last frame is maxFrame.
	void clamp(f32 maxFrame);
};

// The tracks a node plays, by the mesh's track number.
struct AnimSpec : std::unordered_map<u16, TrackAnimSpec>
{
	void advance(f32 dtime);
};

} // namespace scene
} // namespace engine
