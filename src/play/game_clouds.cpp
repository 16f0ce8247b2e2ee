#include "play/game_clouds.h"

#include "client/render/clouds.h"
#include "client/render/sky.h"
#include "play/game_input.h"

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
	// little darker: the fog then hides everything past a few nodes. The
	// cloud mesh itself would only hide that view from inside, so it is left
	// out of this frame.
	const video::SColor colour = clouds->tintColor();
	sky.overrideColors(in_cloud_background(colour), colour);
	clouds->setVisible(false);
	return true;
}
