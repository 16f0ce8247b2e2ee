#include "base/math/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/math/constants.h"
#include "engine/core/matrix4.h"

LockedPcgRandom g_pcgrand;

u32 myrand()
{
	return g_pcgrand.next();
}

void mysrand(u64 seed)
{
	g_pcgrand.seed(seed);
}

void myrand_bytes(void *out, size_t len)
{
	g_pcgrand.bytes(out, len);
}

float myrand_float()
{
	return (float)myrand() * (1.0f / 4294967296.0f);
}

int myrand_range(int min, int max)
{
	return g_pcgrand.range(min, max);
}

float myrand_range(float min, float max)
{
	return (max - min) * myrand_float() + min;
}

static inline u64 read_u64_le(const unsigned char *p)
{
	u64 v;
	memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	v = __builtin_bswap64(v);
#endif
	return v;
}

u64 murmur_hash_64_ua(const void *key, u64 len, u32 seed)
{
	const u64 m = 0xc6a4a7935bd1e995ULL;
	const int r = 47;
	u64 h = seed ^ (len * m);

	const auto *data = static_cast<const unsigned char *>(key);
	const unsigned char *end = data + (len / 8) * 8;
	for (; data != end; data += 8) {
		u64 k = read_u64_le(data);
		k *= m;
		k ^= k >> r;
		k *= m;
		h ^= k;
		h *= m;
	}

	switch (len & 7) {
	case 7: h ^= (u64)data[6] << 48; [[fallthrough]];
	case 6: h ^= (u64)data[5] << 40; [[fallthrough]];
	case 5: h ^= (u64)data[4] << 32; [[fallthrough]];
	case 4: h ^= (u64)data[3] << 24; [[fallthrough]];
	case 3: h ^= (u64)data[2] << 16; [[fallthrough]];
	case 2: h ^= (u64)data[1] << 8; [[fallthrough]];
	case 1: h ^= (u64)data[0];
		h *= m;
	}

	h ^= h >> r;
	h *= m;
	h ^= h >> r;
	return h;
}

bool isBlockInSight(v3s16 blockpos_b, v3f camera_pos, v3f camera_dir,
		f32 camera_fov, f32 range, f32 *distance_ptr)
{
	const f32 cos_half = std::cos(camera_fov * 0.55f);
	const f32 adjdist = BLOCK_BOUNDING_RADIUS / std::sin(camera_fov / 2.0f);
	return isBlockInSightEx(blockpos_b, camera_pos, camera_dir,
			cos_half * cos_half, adjdist, range, distance_ptr);
}

bool isBlockInSightEx(v3s16 blockpos_b, v3f camera_pos, v3f camera_dir,
		f32 cone_factor, f32 adjusted_dist, f32 range, f32 *distance_ptr)
{
	const auto centre_of = [](s16 b) {
		return (f32)(s16)(b * MAP_BLOCKSIZE + MAP_BLOCKSIZE / 2) * BS;
	};
	const f32 rx = centre_of(blockpos_b.X) - camera_pos.X;
	const f32 ry = centre_of(blockpos_b.Y) - camera_pos.Y;
	const f32 rz = centre_of(blockpos_b.Z) - camera_pos.Z;
	const f32 d2 = rx * rx + ry * ry + rz * rz;

	if (distance_ptr)
		*distance_ptr = 0;

	const f32 reach = range + BLOCK_BOUNDING_RADIUS;
	if (d2 > reach * reach)
		return false;

	// The camera inside the block's bounding sphere sees it.
	if (d2 <= BLOCK_BOUNDING_RADIUS * BLOCK_BOUNDING_RADIUS)
		return true;

	// Seen from a camera moved back by adjusted_dist, the block's centre
	// must lie in the cone of half-angle 0.55 fov.
	const f32 dot = rx * camera_dir.X + ry * camera_dir.Y + rz * camera_dir.Z;
	const f32 forward = dot + adjusted_dist;
	if (forward <= 0)
		return false;
	if ((adjusted_dist * adjusted_dist + 2 * adjusted_dist * dot + d2) * cone_factor >
			forward * forward)
		return false;

	if (distance_ptr)
		*distance_ptr = std::max(0.0f, std::sqrt(d2) - BLOCK_BOUNDING_RADIUS);
	return true;
}

s16 adjustDist(s16 dist, float zoom_fov)
{
	// 1 - cos(0.8875): the widest zoom that widens the view at all.
	static constexpr float default_fov_term = 0.36864728f;
	if (zoom_fov < 0.001f || zoom_fov > 0.8875f)
		return dist;
	const float adjusted = std::round(dist *
			std::cbrt(default_fov_term / (1.0f - std::cos(zoom_fov / 2.0f))));
	// A narrow zoom on a long distance leaves the 16-bit range: the farthest
	// distance is the honest answer, not the low bits.
	return (s16)std::clamp(adjusted, (float)std::numeric_limits<s16>::min(),
			(float)std::numeric_limits<s16>::max());
}

void setPitchYawRollRad(core::CMatrix4<float> &m, v3f rot)
{
	const double sp = std::sin(rot.X), cp = std::cos(rot.X);
	const double sy = std::sin(rot.Y), cy = std::cos(rot.Y);
	const double sr = std::sin(rot.Z), cr = std::cos(rot.Z);

	m[0] = (float)(sr * sp * sy + cr * cy);
	m[1] = (float)(sr * cp);
	m[2] = (float)(sr * sp * cy - cr * sy);

	m[4] = (float)(cr * sp * sy - sr * cy);
	m[5] = (float)(cr * cp);
	m[6] = (float)(cr * sp * cy + sr * sy);

	m[8] = (float)(sy * cp);
	m[9] = (float)(-sp);
	m[10] = (float)(cp * cy);
}

v3f getPitchYawRollRad(const core::CMatrix4<float> &m)
{
	const float roll = std::atan2(m[1], m[5]);
	const float pitch = std::atan2(-m[9], std::sqrt(m[10] * m[10] + m[8] * m[8]));
	const float yaw = std::atan2(m[6] * std::sin(roll) - m[2] * std::cos(roll),
			m[0] * std::cos(roll) - m[4] * std::sin(roll));
	return v3f(pitch, yaw, roll);
}
