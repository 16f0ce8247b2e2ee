// The server's sky, sun, moon and star records as the game hands them to
// the sky: the three sky types, tints, tilt and fog limits, star limits.
#include <gtest/gtest.h>

#include <limits>

#include "base/settings/settings.h"
#include "client/game/game_sky.h"
#include "client/render/sky.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"

namespace
{

struct GameSkyFixture
{
	vxtest::GlobalSettings settings;
	Sky *sky = new Sky(-1, nullptr, nullptr, nullptr);
	~GameSkyFixture() { sky->drop(); }
};

SkyboxParams skybox_with(size_t faces)
{
	SkyboxParams p;
	p.type = "skybox";
	p.bgcolor = video::SColor(255, 10, 20, 30);
	for (size_t i = 0; i < faces; ++i)
		p.textures.push_back("face" + std::to_string(i) + ".png");
	return p;
}

TEST(GameSky, SkyTypes)
{
	GameSkyFixture f;
	vxtest::LogCapture info(LL_INFO);

	applySkyEvent(*f.sky, skybox_with(6), nullptr);
	EXPECT_FALSE(f.sky->getVisible());
	EXPECT_EQ(f.sky->getSkyParams().textures.size(), 6u);
	EXPECT_TRUE(f.sky->getDefaultTint());

	// Five faces are no skybox: drawn plain, with the base colour as both
	// tints.
	applySkyEvent(*f.sky, skybox_with(5), nullptr);
	EXPECT_EQ(info.count("Unknown sky type: skybox"), 1u);
	EXPECT_TRUE(f.sky->getSkyParams().textures.empty());
	EXPECT_FALSE(f.sky->getDefaultTint());
	EXPECT_EQ(f.sky->getSkyParams().fog_sun_tint, video::SColor(255, 10, 20, 30));
	EXPECT_EQ(f.sky->getFallbackBgColor(), video::SColor(255, 10, 20, 30));

	SkyboxParams plain = skybox_with(0);
	plain.type = "plain";
	applySkyEvent(*f.sky, plain, nullptr);
	EXPECT_EQ(info.count("Unknown sky type"), 1u);
	EXPECT_FALSE(f.sky->getVisible());

	for (const char *tint : {"default", "whatever"}) {
		SkyboxParams regular;
		regular.fog_tint_type = tint;
		regular.sky_color.day_sky = video::SColor(255, 1, 2, 3);
		applySkyEvent(*f.sky, regular, nullptr);
		EXPECT_TRUE(f.sky->getVisible());
		EXPECT_TRUE(f.sky->getDefaultTint()) << tint;
		EXPECT_EQ(f.sky->getSkyParams().sky_color.day_sky, video::SColor(255, 1, 2, 3));
	}
	SkyboxParams custom;
	custom.fog_tint_type = "custom";
	applySkyEvent(*f.sky, custom, nullptr);
	EXPECT_FALSE(f.sky->getDefaultTint());

	// Plenty of faces: not a skybox either.
	applySkyEvent(*f.sky, skybox_with(100), nullptr);
	EXPECT_TRUE(f.sky->getSkyParams().textures.empty());
}

TEST(GameSky, TiltAndFogLimits)
{
	GameSkyFixture f;
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	struct TiltCase
	{
		f32 sent, kept;
	};
	const TiltCase cases[] = {{30, 30}, {120, 90}, {-1024, 90}, {nan, 90}, {-1e30f, -90}};
	for (const TiltCase &c : cases) {
		SkyboxParams p;
		p.body_orbit_tilt = c.sent;
		applySkyEvent(*f.sky, p, nullptr);
		EXPECT_EQ(f.sky->getBodyOrbitTilt(), c.kept) << c.sent;
	}

	g_settings->set("fog_start", "0.25");
	SkyboxParams p;
	p.fog_start = 5.0f;
	p.fog_distance = -300;
	applySkyEvent(*f.sky, p, nullptr);
	EXPECT_EQ(f.sky->getFogStart(), 0.99f);
	EXPECT_EQ(f.sky->getFogDistance(), -1);
	for (f32 bad : {-1.0f, nan}) {
		p.fog_start = bad;
		applySkyEvent(*f.sky, p, nullptr);
		EXPECT_EQ(f.sky->getFogStart(), 0.25f) << bad;
	}
}

TEST(GameSky, StarsSunAndMoon)
{
	GameSkyFixture f;
	vxtest::LogCapture warnings(LL_WARNING);
	StarParams stars;
	stars.count = 20000;
	stars.star_seed = 7;
	stars.day_opacity = 5;
	applyStarsEvent(*f.sky, stars);
	EXPECT_EQ(f.sky->getStarParams().count, Sky::k_max_stars);
	EXPECT_EQ(f.sky->getStarMesh().getVertexCount(), 4 * Sky::k_max_stars);
	EXPECT_EQ(f.sky->getStarParams().day_opacity, 1.0f);
	EXPECT_EQ(f.sky->getStarParams().star_seed, 7u);
	// The count, rebuilt with its scale, is warned about each time it is
	// too many, never silently.
	EXPECT_GE(warnings.count("Requested 20000 stars"), 1u);

	SunParams sun;
	sun.visible = false;
	sun.scale = std::numeric_limits<f32>::quiet_NaN();
	sun.texture = "";
	applySunEvent(*f.sky, sun, nullptr);
	EXPECT_FALSE(f.sky->getSunParams().visible);
	EXPECT_EQ(f.sky->getSunParams().scale, 1.0f);
	EXPECT_FALSE(f.sky->hasSunTexture());

	MoonParams moon;
	moon.scale = 3;
	applyMoonEvent(*f.sky, moon, nullptr);
	EXPECT_EQ(f.sky->getMoonParams().scale, 3.0f);
}

} // namespace
