// The map's share of a frame as the render pipeline runs it: drawing the
// shadow draw list into the shadow map, and tinting the frame with the
// colour of the node around the camera.
#pragma once

#include <functional>

#include "client/mesh/client_map.h"
#include "world/objects/remoteplayer.h"

namespace engine::video
{
class IRenderTarget;
class IVideoDriver;
}

// One shadow-map pass of the map: the whole shadow list at once on a full
// update, otherwise the slice of `frame` in a cycle of `frame_count`
// frames. The light's view and projection must be set.
void draw_map_into_shadow_map(ClientMap &map, video::IVideoDriver *driver,
		const ClientMap::ShadowMaterialOverride &material_override, s32 pass, bool full_update,
		s32 frame, s32 frame_count);

// The pipeline step that draws the post-effect colour of the node around
// the camera over the frame.
class MapPostFxStep
{
public:
	// The client camera's view mode, read at every run.
	using CameraModeSource = std::function<CameraMode()>;

	MapPostFxStep(ClientMap *map, CameraModeSource camera_mode);

	// The target to draw into, kept as it is (not cleared); null draws
	// into whatever the driver has bound.
	void setRenderTarget(video::IRenderTarget *target) { m_target = target; }
	void run(video::IVideoDriver *driver);

private:
	ClientMap *m_map;
	CameraModeSource m_camera_mode;
	video::IRenderTarget *m_target = nullptr;
};
