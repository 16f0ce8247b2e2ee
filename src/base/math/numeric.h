// Numeric services used across the system: the process-wide random
// generator, MurmurHash64A, the map-block visibility test, view-distance
// widening for zoom, pitch/yaw/roll conversion of rotation matrices and the
// finiteness test every input position goes through.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>

#include "base/math/random.h"
#include "base/system/types.h"

namespace engine::core
{
template <class T>
class CMatrix4;
}

// False for any NaN or infinite component: positions and directions from
// scripts and packets are refused before they reach the map's arithmetic.
inline bool is_finite(const v3f &v)
{
	return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

// Narrows a sum or product worked out in 64 bits: values past either end of
// s32 stay at that end, so a far-off screen position never wraps around.
inline s32 clamp_to_s32(s64 v)
{
	return s32(std::clamp<s64>(v, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
}

// The process-wide generator. Server, emerge and client threads draw from it
// at once, so every operation holds one mutex; the sequence any one caller
// sees carries no guarantee.
class LockedPcgRandom
{
public:
	void seed(u64 state, u64 seq = PcgRandom::DEFAULT_SEQ)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_rand.seed(state, seq);
	}
	u32 next()
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_rand.next();
	}
	s32 range(s32 min, s32 max)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_rand.range(min, max);
	}
	void bytes(void *out, size_t len)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_rand.bytes(out, len);
	}
	s32 randNormalDist(s32 min, s32 max, int num_trials = 6)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_rand.randNormalDist(min, max, num_trials);
	}
	void getState(u64 state[2])
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_rand.getState(state);
	}
	void setState(const u64 state[2])
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_rand.setState(state);
	}

private:
	std::mutex m_mutex;
	PcgRandom m_rand;
};

extern LockedPcgRandom g_pcgrand;

u32 myrand();
void mysrand(u64 seed);
void myrand_bytes(void *out, size_t len);
// In [0, 1]; the largest draws round to exactly 1.0.
float myrand_float();
// Throws PrngException "Invalid range (max < min)" when max < min.
int myrand_range(int min, int max);
float myrand_range(float min, float max);

// MurmurHash64A with a 32-bit seed; reads any alignment, little-endian.
u64 murmur_hash_64_ua(const void *key, u64 len, u32 seed);

// Half the space diagonal of a map block, in world units.
constexpr float BLOCK_BOUNDING_RADIUS = 138.56406f;

// Whether the map block may be seen from the camera: inside the range and
// inside a cone slightly wider than the field of view (radians), with its
// tip moved back so that blocks at the edge of the view are kept. The
// distance to the block's bounding sphere goes to *distance_ptr.
bool isBlockInSight(v3s16 blockpos_b, v3f camera_pos, v3f camera_dir,
		f32 camera_fov, f32 range, f32 *distance_ptr = nullptr);
// The same, with the two values that depend only on the field of view
// computed once: cos(0.55 fov)^2 and BLOCK_BOUNDING_RADIUS / sin(fov / 2).
bool isBlockInSightEx(v3s16 blockpos_b, v3f camera_pos, v3f camera_dir,
		f32 cone_factor, f32 adjusted_dist, f32 range, f32 *distance_ptr = nullptr);

// The view distance to use when zoomed in to zoom_fov (radians).
s16 adjustDist(s16 dist, float zoom_fov);

// Rotation part of the matrix from pitch (X), yaw (Y) and roll (Z), radians.
void setPitchYawRollRad(core::CMatrix4<float> &m, v3f rot);
v3f getPitchYawRollRad(const core::CMatrix4<float> &m);
