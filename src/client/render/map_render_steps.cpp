#include "client/render/map_render_steps.h"

#include "engine/video/IVideoDriver.h"

void draw_map_into_shadow_map(ClientMap &map, video::IVideoDriver *driver,
		const ClientMap::ShadowMaterialOverride &material_override, s32 pass, bool full_update,
		s32 frame, s32 frame_count)
{
	if (full_update)
		map.renderMapShadows(driver, material_override, pass, 0, 1);
	else
		map.renderMapShadows(driver, material_override, pass, frame, frame_count);
}

MapPostFxStep::MapPostFxStep(ClientMap *map, CameraModeSource camera_mode) :
	m_map(map), m_camera_mode(std::move(camera_mode))
{
}

void MapPostFxStep::run(video::IVideoDriver *driver)
{
	if (m_target)
		driver->setRenderTargetEx(m_target, 0);
	m_map->renderPostFx(m_camera_mode ? m_camera_mode() : CAMERA_MODE_FIRST);
}
