// The one directional light of dynamic shadows (the sun or the moon) and
// the orthographic box its shadow maps are drawn from. The box is fitted
// around the near part of the camera's view; small camera moves and turns
// are ignored so the shadows do not shimmer. Two copies are kept: the
// future box, refitted on request and used while the map's shadow map is
// drawn over several frames, and the current box, which receivers and the
// object pass use until that map is complete.
#pragma once

#include "engine/core/matrix4.h"
#include "engine/core/vector3d.h"
#include "engine/video/SColor.h"
#include "base/system/types.h"

class ClientMap;

struct ShadowFrustum
{
	f32 near_distance = 0.0f;
	f32 far_distance = 0.0f;
	// Depth of the box.
	f32 length = 0.0f;
	// Width and height of the box.
	f32 radius = 0.0f;
	core::matrix4 projection;
	core::matrix4 view;
	// The light's eye, world coordinates.
	v3f position;
	// The near-plane centre, scene coordinates (world minus offset x 10).
	v3f player;
};

// What the fit reads of the game's camera, as plain values so the light
// stays below the camera's layer.
struct ShadowCameraView
{
	v3f position; // world
	v3f direction;
	v3s16 offset; // nodes
	f32 fov_x = 0.0f; // radians
	f32 fov_y = 0.0f;
	f32 near_value = 0.0f;
	v3f up{0.0f, 1.0f, 0.0f};
};

class DirectionalLight
{
public:
	DirectionalLight(u32 map_resolution, const v3f &position, video::SColor colour,
			f32 far_plane);

	// dir is where the light comes from; stored is where it travels.
	void setDirection(v3f dir);
	// map may be null: then the view range does not cap the distance and no
	// shadow draw list is asked for.
	void updateFrustum(const ShadowCameraView &camera, ClientMap *map);
	// A new offset usually comes with a jump (a teleport, a fall past a
	// boundary): the shadow draw list is asked for again too, as the forced
	// redraw that follows would otherwise draw the old place's blocks.
	void updateCameraOffset(const ShadowCameraView &camera, ClientMap *map);
	void commitFrustum();

	const core::matrix4 &getViewMatrix() const { return m_current.view; }
	const core::matrix4 &getProjectionMatrix() const { return m_current.projection; }
	const core::matrix4 &getFutureViewMatrix() const { return m_future.view; }
	const core::matrix4 &getFutureProjectionMatrix() const { return m_future.projection; }
	v3f getPlayerPos() const { return m_current.player; }
	v3f getFuturePlayerPos() const { return m_future.player; }
	const v3f &getDirection() const { return m_direction; }
	u32 getMapResolution() const { return m_map_resolution; }
	f32 getShadowDistance() const { return m_far_plane; }
	f32 getCurrentFar() const { return m_current.far_distance; }
	const ShadowFrustum &currentFrustum() const { return m_current; }
	const ShadowFrustum &futureFrustum() const { return m_future; }
	bool isFrustumPending() const { return m_frustum_pending; }
	video::SColor getColor() const { return m_colour; }

	// Set by every refit; the shadow renderer clears it as it restarts the
	// map's shadow map.
	bool map_update_pending = true;

private:
	void fitFutureFrustum(const ShadowCameraView &camera);
	void askShadowDrawList(ClientMap *map);

	video::SColor m_colour;
	f32 m_far_plane;
	u32 m_map_resolution;
	v3f m_position;
	v3f m_direction;
	v3f m_last_camera_pos;
	v3f m_last_look{0.0f, 1.0f, 0.0f};
	ShadowFrustum m_current;
	ShadowFrustum m_future;
	bool m_frustum_pending = false;
};

// The distance the box reaches for a vertical field of view: a narrow view
// (zooming) reaches further. Whole units, kept to 16 bits as the
// fit keeps them.
f32 shadow_far_for_fov(f32 far, f32 fov_y);
