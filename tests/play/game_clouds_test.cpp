// The game's per-frame cloud step over real cloud and sky nodes on a null
// driver: hidden with the sky's clouds off, drifting and lit while shown,
// and the sky darkened only for an eye inside a cloud with fog on.
#include <gtest/gtest.h>

#include <cmath>

#include "base/settings/settings.h"
#include "client/render/clouds.h"
#include "client/render/sky.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/null_driver.h"
#include "play/game_clouds.h"
#include "tests/support/global_settings.h"

namespace
{

struct CloudSkyScene
{
	vxtest::GlobalSettings settings;
	video::CNullDriver driver{nullptr, core::dimension2d<u32>(64, 64)};
	scene::CSceneManager *smgr;
	Clouds *clouds;
	Sky *sky;

	CloudSkyScene()
	{
		g_settings->set("enable_3d_clouds", "true");
		g_settings->set("cloud_radius", "12");
		smgr = new scene::CSceneManager(&driver, nullptr);
		clouds = new Clouds(smgr, nullptr, -1, 1234);
		sky = new Sky(-1, smgr, nullptr, nullptr);
		sky->update(0.5f, 1.0f, 1.0f, true, SkyCameraMode::first, 0.0f, 0.0f);
		// Every cell a cloud, so "inside" depends on the height alone.
		clouds->setCloudDensity(1.5f);
	}
	~CloudSkyScene()
	{
		sky->drop();
		clouds->drop();
		smgr->drop();
	}
};

// Default layer: 120 to 136 nodes, 1200 to 1360 world units.
const v3f k_inside(0, 1250, 0);
const v3f k_below(0, 100, 0);

TEST(GameClouds, HiddenWhileTheSkyWantsNoCloudsAndLeftStill)
{
	CloudSkyScene s;
	s.sky->setCloudsEnabled(false);
	const v2f origin = s.clouds->getNoiseOrigin();
	EXPECT_FALSE(step_game_clouds(s.clouds, *s.sky, k_inside, 1.0f, true));
	EXPECT_FALSE(s.clouds->isVisible());
	EXPECT_EQ(s.clouds->getNoiseOrigin(), origin);
	EXPECT_FALSE(s.sky->isInClouds());

	s.sky->setCloudsEnabled(true);
	EXPECT_FALSE(step_game_clouds(s.clouds, *s.sky, k_below, 1.0f, true));
	EXPECT_TRUE(s.clouds->isVisible());
	EXPECT_NE(s.clouds->getNoiseOrigin(), origin);
}

TEST(GameClouds, DriftWithTheWindAndTakeTheSkysLight)
{
	CloudSkyScene s;
	s.clouds->setCloudSpeed(v2f(2.0f, -3.0f));
	const v2f origin = s.clouds->getNoiseOrigin();
	step_game_clouds(s.clouds, *s.sky, k_below, 0.5f, true);
	// Speed in nodes per second, the noise in world units (10 per node).
	EXPECT_FLOAT_EQ(s.clouds->getNoiseOrigin().X - origin.X, 10.0f);
	EXPECT_FLOAT_EQ(s.clouds->getNoiseOrigin().Y - origin.Y, -15.0f);
	// A paused frame moves nothing.
	step_game_clouds(s.clouds, *s.sky, k_below, 0.0f, true);
	EXPECT_FLOAT_EQ(s.clouds->getNoiseOrigin().X - origin.X, 10.0f);

	// Tinted from the sky's cloud colour: a dark sky gives the ambient
	// floor, never a brighter cloud than the bright colour allows.
	s.clouds->setBrightColor(video::SColor(229, 240, 240, 255));
	s.clouds->setAmbientColor(video::SColor(255, 0, 0, 0));
	step_game_clouds(s.clouds, *s.sky, k_below, 0.0f, true);
	const LightColorF light = s.sky->getCloudColor();
	EXPECT_NEAR(s.clouds->tintColor().getBlue(), std::min(light.b, 1.0f) * 255.0f, 1.0f);
	EXPECT_EQ(s.clouds->tintColor().getAlpha(), 229u);
}

struct InsideCase
{
	const char *what;
	v3f eye;
	bool fog;
	bool darkened;
};

TEST(GameClouds, TheSkyDarkensOnlyInsideACloudWithFog)
{
	const InsideCase cases[] = {
		{"inside with fog", k_inside, true, true},
		{"inside without fog", k_inside, false, false},
		{"below with fog", k_below, true, false},
		{"above with fog", v3f(0, 1400, 0), true, false},
	};
	for (const InsideCase &c : cases) {
		SCOPED_TRACE(c.what);
		CloudSkyScene s;
		const video::SColor bg_before = s.sky->getBgColor();
		EXPECT_EQ(step_game_clouds(s.clouds, *s.sky, c.eye, 0.1f, c.fog), c.darkened);
		EXPECT_EQ(s.sky->isInClouds(), c.darkened);
		EXPECT_EQ(s.clouds->isVisible(), !c.darkened);
		if (!c.darkened) {
			EXPECT_EQ(s.sky->getBgColor(), bg_before);
			continue;
		}
		const video::SColor cloud = s.clouds->tintColor();
		EXPECT_EQ(s.sky->getSkyColor(), cloud);
		const video::SColor bg = s.sky->getBgColor();
		EXPECT_EQ(bg.getAlpha(), (u32)std::lround(cloud.getAlpha() * 0.9 + 25.5));
		EXPECT_NEAR(bg.getRed(), cloud.getRed() * 0.9f, 1.0f);
		EXPECT_NEAR(bg.getBlue(), cloud.getBlue() * 0.9f, 1.0f);
		// The sky's next update ends the override.
		s.sky->update(0.5f, 1.0f, 1.0f, true, SkyCameraMode::first, 0.0f, 0.0f);
		EXPECT_FALSE(s.sky->isInClouds());
	}
}

TEST(GameClouds, NoCloudNodeIsNoFault)
{
	CloudSkyScene s;
	EXPECT_FALSE(step_game_clouds(nullptr, *s.sky, k_inside, 0.1f, true));
	EXPECT_FALSE(s.sky->isInClouds());
}

} // namespace
