#include "play/game_clouds.h"

#include "client/render/clouds.h"
#include "client/render/sky.h"

bool step_game_clouds(Clouds *clouds, Sky &sky, const v3f &camera_position, f32 dtime,
		bool fog_enabled)
{
	if (!clouds)
		return false;
	if (!sky.getCloudsVisible()) {
		clouds->setVisible(false);
		return false;
	}
	clouds->setVisible(true);
	clouds->step(dtime);
	clouds->update(camera_position, sky.getCloudColor());
	if (!clouds->eyeInCloud() || !fog_enabled)
		return false;
	// Inside, the clear colour is the cloud's own and the background a
	// little darker: the fog then hides everything past a few nodes.
	const video::SColor colour = clouds->tintColor();
	auto darker = [](u32 channel) { return (u32)(channel * 0.9f + 0.5f); };
	const video::SColor dark(255, darker(colour.getRed()), darker(colour.getGreen()),
			darker(colour.getBlue()));
	sky.overrideColors(dark, colour);
	return true;
}
