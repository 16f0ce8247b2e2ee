#include "client/render/directional_light.h"

#include <algorithm>
#include <cmath>

#include "client/mesh/client_map.h"

namespace
{

// Unit length with the reciprocal square root taken in double precision;
// a zero vector stays as it is.
v3f normalized(v3f v)
{
	const f64 length_sq = (f64)v.X * v.X + (f64)v.Y * v.Y + (f64)v.Z * v.Z;
	if (length_sq == 0.0)
		return v;
	const f32 inv = (f32)(1.0 / std::sqrt(length_sq));
	return v3f(v.X * inv, v.Y * inv, v.Z * inv);
}

// Whole units in 16 bits, wrapping as a 16-bit integer would; a value no
// integer can hold saturates first instead of being undefined.
f32 to_s16_units(f32 v)
{
	if (!(v == v))
		return 0.0f;
	const f64 clamped = std::clamp((f64)v, -2147483648.0, 2147483647.0);
	return (f32)(s16)(u16)(u32)(s32)clamped;
}

} // namespace

f32 shadow_far_for_fov(f32 far, f32 fov_y)
{
	f32 result = to_s16_units(far);
	if (fov_y >= 0.001f && fov_y <= 0.8875f) {
		result = std::round(std::cbrt(0.36864728f / (1.0f - std::cos(fov_y / 2.0f))) * result);
		result = to_s16_units(result);
	}
	return result;
}

DirectionalLight::DirectionalLight(u32 map_resolution, const v3f &position,
		video::SColor colour, f32 far_plane) :
	m_colour(colour), m_far_plane(far_plane), m_map_resolution(map_resolution), m_position(position)
{
}

void DirectionalLight::setDirection(v3f dir)
{
	m_direction = normalized(-dir);
}

void DirectionalLight::fitFutureFrustum(const ShadowCameraView &camera)
{
	v3f look = normalized(camera.direction);
	if (look.dotProduct(m_last_look) >= 0.965926f)
		look = m_last_look;
	else
		m_last_look = look;

	const f32 tan_y = std::tan(0.5f * camera.fov_y);
	const f32 tan_x = std::tan(0.5f * camera.fov_x);

	const f32 near = m_future.near_distance;
	const f32 far = shadow_far_for_fov(m_future.far_distance, camera.fov_y);

	v3f cam_pos_world = camera.position;
	if (cam_pos_world.getDistanceFromSQ(m_last_camera_pos) < 100.0f)
		cam_pos_world = m_last_camera_pos;
	else
		m_last_camera_pos = cam_pos_world;

	const v3f offset_units(camera.offset.X * 10.0f, camera.offset.Y * 10.0f,
			camera.offset.Z * 10.0f);
	const v3f near_point = cam_pos_world - offset_units + look * near;
	const f32 reach = 0.35f * (far - near);
	const v3f centre_scene = near_point + look * reach;
	const v3f centre_world = cam_pos_world + look * near + look * reach;

	const v3f up = camera.up;
	const v3f corner = normalized(look + up * tan_y + look.crossProduct(up) * tan_x);
	const f32 radius = (near_point + corner * far - centre_scene).getLength();
	const f32 length = 3.0f * radius;

	const v3f displacement = m_direction * length;
	const v3f eye = centre_scene - displacement;

	m_future.player = near_point;
	m_future.position = centre_world - displacement;
	m_future.length = length;
	m_future.radius = radius;

	// Looking straight along Y, the usual up is parallel to the view.
	const bool vertical =
			displacement.X * displacement.X + displacement.Z * displacement.Z <= 1e-6f;
	m_future.view.buildCameraLookAtMatrixLH(eye, centre_scene,
			vertical ? v3f(1.0f, 0.0f, 0.0f) : v3f(0.0f, 1.0f, 0.0f));

	core::matrix4 proj;
	for (u32 i = 0; i < 16; ++i)
		proj[i] = 0.0f;
	proj[0] = 2.0f / radius;
	proj[5] = 2.0f / radius;
	proj[10] = 2.0f / length;
	proj[14] = -length / length;
	proj[15] = 1.0f;
	m_future.projection = proj;
}

void DirectionalLight::updateFrustum(const ShadowCameraView &camera, ClientMap *map)
{
	if (m_frustum_pending)
		return;

	m_future.near_distance = camera.near_value;
	m_future.far_distance = m_far_plane * 10.0f;
	if (map && !map->getControl().unlimited_range)
		m_future.far_distance = std::min(m_future.far_distance, map->getControl().view_range * 10.0f);

	fitFutureFrustum(camera);
	askShadowDrawList(map);
	map_update_pending = true;
	m_frustum_pending = true;
}

void DirectionalLight::askShadowDrawList(ClientMap *map)
{
	if (map)
		map->updateDrawListShadow(m_future.position, m_direction, m_future.radius,
				m_future.length);
}

void DirectionalLight::updateCameraOffset(const ShadowCameraView &camera, ClientMap *map)
{
	if (m_future.far_distance == 0.0f)
		return;
	fitFutureFrustum(camera);
	askShadowDrawList(map);
	map_update_pending = true;
	m_frustum_pending = true;
}

void DirectionalLight::commitFrustum()
{
	if (!m_frustum_pending)
		return;
	m_current = m_future;
	m_frustum_pending = false;
}
