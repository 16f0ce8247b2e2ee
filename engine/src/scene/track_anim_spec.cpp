// Advancing and clamping animation tracks.
#include "engine/scene/track_anim_spec.h"

#include <algorithm>
#include <cmath>

namespace engine
{
namespace scene
{

namespace
{
void keepFrameInRange(TrackAnimSpec &t)
{
	if (t.frame < t.min_frame)
		t.frame = t.min_frame;
	else if (t.frame > t.max_frame)
		t.frame = t.max_frame;
}
} // namespace

void TrackAnimSpec::advance(f32 dtime)
{
	frame += speed * dtime;
	blend_progress = std::min(blend, blend_progress + dtime);
	if (!loop) {
		keepFrameInRange(*this);
		return;
	}
	const f32 length = max_frame - min_frame;
	if (length == 0) {
		frame = min_frame;
		return;
	}
	f32 r = std::fmod(frame - min_frame, length);
	if ((length > 0 && r < 0) || (length < 0 && r > 0))
		r += length;
	frame = min_frame + r;
}

void TrackAnimSpec::clamp(f32 maxFrame)
{
	max_frame = std::min(max_frame, maxFrame);
	min_frame = std::min(min_frame, max_frame);
	keepFrameInRange(*this);
}

void AnimSpec::advance(f32 dtime)
{
	for (auto &[track, spec] : *this)
		spec.advance(dtime);
}

} // namespace scene
} // namespace engine
