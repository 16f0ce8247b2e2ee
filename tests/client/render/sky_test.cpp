// The sky over a driver that records its draws: smoothed colours and their
// targets, the directional fog, body directions, the star field, what is
// drawn indoors, in clouds, without the gradient and with a skybox, and
// hostile server numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "client/render/sky.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/null_driver.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"

namespace
{

// Counts quads by material type and star-mesh draws.
class SkyRecordingDriver : public video::CNullDriver
{
public:
	SkyRecordingDriver() : CNullDriver(nullptr, core::dimension2d<u32>(64, 64)) {}
	void setMaterial(const video::SMaterial &material) override { current = material; }
	void drawVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *, u32,
			video::E_VERTEX_TYPE, scene::E_PRIMITIVE_TYPE, video::E_INDEX_TYPE) override
	{
		quads++;
		const auto *v = static_cast<const video::S3DVertex *>(vertices);
		for (u32 i = 0; i < vertexCount; ++i)
			all_finite &= std::isfinite(v[i].Pos.X) && std::isfinite(v[i].Pos.Y) &&
					std::isfinite(v[i].Pos.Z);
		quad_textures.push_back(current.getTexture(0));
	}
	void drawMeshBuffer(const scene::IMeshBuffer *) override { mesh_draws++; star_color = current.ColorParam; }
	u32 quads = 0;
	u32 mesh_draws = 0;
	bool all_finite = true;
	video::SColor star_color;
	std::vector<video::ITexture *> quad_textures;
	video::SMaterial current;
};

struct SkyFixture
{
	vxtest::GlobalSettings settings;
	SkyRecordingDriver driver;
	scene::CSceneManager *smgr;
	Sky *sky;

	SkyFixture()
	{
		smgr = new scene::CSceneManager(&driver, nullptr);
		smgr->addCameraSceneNode();
		sky = new Sky(-1, smgr, nullptr, nullptr);
	}
	~SkyFixture()
	{
		sky->drop();
		smgr->drop();
	}
	void frame()
	{
		driver.quads = driver.mesh_draws = 0;
		sky->render();
	}
};

constexpr f32 k_noon = 0.5f;

TEST(SkyWickedTime, StretchesTheDayOntoTheBodyPositions)
{
	struct WickedCase
	{
		f32 tod, wicked;
	};
	const WickedCase cases[] = {{0.0f, 0.0f}, {0.1f, 0.1f / 0.2075f * 0.25f}, {0.2075f, 0.25f},
			{0.5f, 0.5f}, {0.7925f, 0.75f}, {0.9f, 1.0f - 0.1f / 0.2075f * 0.25f}, {1.0f, 1.0f}};
	for (const WickedCase &c : cases)
		EXPECT_NEAR(getWickedTimeOfDay(c.tod), c.wicked, 1e-5) << "tod " << c.tod;
}

TEST(SkyColours, FirstUpdateSettlesAsAHundredUpdates)
{
	SkyFixture f;
	f.sky->update(k_noon, 0.6f, 1.0f, true, SkyCameraMode::first, 0, 0);
	// Brightness from 0.5 towards 0.6 by 5 % per round; the horizon target
	// from white towards the day horizon by 2 % per round.
	const f32 b = 0.6f - 0.1f * std::pow(0.95f, 100.0f);
	EXPECT_NEAR(f.sky->getBrightness(), b, 1e-4);
	const video::SColor horizon = SkyColor().day_horizon;
	const f32 keep = std::pow(0.98f, 100.0f);
	auto expect = [&](u32 ch) {
		const f32 target = (ch + (255.0f - ch) * keep) / 255.0f;
		return (s32)std::trunc(std::round(255.0f * target) * b);
	};
	EXPECT_NEAR(f.sky->getBgColor().getRed(), expect(horizon.getRed()), 1);
	EXPECT_NEAR(f.sky->getBgColor().getGreen(), expect(horizon.getGreen()), 1);
	EXPECT_NEAR(f.sky->getBgColor().getBlue(), expect(horizon.getBlue()), 1);
	EXPECT_FALSE(f.sky->isInClouds());
}

TEST(SkyColours, BigJumpMovesBrightnessAFifthAndCloudsAtOnce)
{
	SkyFixture f;
	f.sky->update(k_noon, 0.3f, 1.0f, true, SkyCameraMode::first, 0, 0);
	const f32 before = f.sky->getBrightness();
	f.sky->update(k_noon, 0.9f, 1.0f, true, SkyCameraMode::first, 0, 0);
	EXPECT_NEAR(f.sky->getBrightness(), 0.8f * before + 0.2f * 0.9f, 1e-5);
	EXPECT_NEAR(f.sky->getCloudBrightness(), 0.9f, 1e-5);
	// A small step only follows by 5 %.
	const f32 cloud = f.sky->getCloudBrightness();
	const f32 b2 = f.sky->getBrightness();
	f.sky->update(k_noon, b2 + 0.05f, 1.0f, true, SkyCameraMode::first, 0, 0);
	EXPECT_NEAR(f.sky->getBrightness(), 0.95f * b2 + 0.05f * (b2 + 0.05f), 1e-5);
	EXPECT_NEAR(f.sky->getCloudBrightness(), 0.95f * cloud + 0.05f * (b2 + 0.05f) * 1.3f, 1e-4);
}

TEST(SkyColours, TargetsByTimeBrightness)
{
	const SkyColor sc;
	struct TargetCase
	{
		f32 tb;
		video::SColor horizon, sky;
	};
	const TargetCase cases[] = {{0.1f, sc.night_horizon, sc.night_sky}, {0.2f, sc.dawn_horizon, sc.dawn_sky},
			{0.15f, sc.day_horizon, sc.day_sky}, {0.35f, sc.day_horizon, sc.day_sky}};
	for (const TargetCase &c : cases) {
		SkyFixture f;
		for (int i = 0; i < 600; ++i)
			f.sky->update(k_noon, c.tb, 1.0f, true, SkyCameraMode::first, 0, 0);
		auto expect = [&](u32 ch) { return (s32)std::trunc(ch * c.tb); };
		EXPECT_NEAR(f.sky->getBgColor().getRed(), expect(c.horizon.getRed()), 1) << c.tb;
		EXPECT_NEAR(f.sky->getBgColor().getBlue(), expect(c.horizon.getBlue()), 1) << c.tb;
		EXPECT_NEAR(f.sky->getSkyColor().getGreen(), expect(c.sky.getGreen()), 1) << c.tb;
	}
}

TEST(SkyColours, IndoorsTakesTheIndoorsColourAndHidesClouds)
{
	SkyFixture f;
	for (int i = 0; i < 600; ++i)
		f.sky->update(k_noon, 1.0f, 0.5f, false, SkyCameraMode::first, 0, 0);
	EXPECT_FALSE(f.sky->getCloudsVisible());
	EXPECT_NEAR(f.sky->getBgColor().getRed(), 50, 1);
	EXPECT_NEAR(f.sky->getSkyColor().getBlue(), 50, 1);
}

TEST(SkyColours, CloudOverrideLastsUntilTheNextUpdate)
{
	SkyFixture f;
	f.sky->update(k_noon, 1.0f, 1.0f, true, SkyCameraMode::first, 0, 0);
	f.sky->overrideColors(video::SColor(255, 1, 2, 3), video::SColor(255, 4, 5, 6));
	EXPECT_TRUE(f.sky->isInClouds());
	EXPECT_EQ(f.sky->getBgColor(), video::SColor(255, 1, 2, 3));
	f.sky->update(k_noon, 1.0f, 1.0f, true, SkyCameraMode::first, 0, 0);
	EXPECT_FALSE(f.sky->isInClouds());
	EXPECT_NE(f.sky->getBgColor(), video::SColor(255, 1, 2, 3));
}

TEST(SkyFog, SunWeightByLookDirection)
{
	struct FogCase
	{
		f32 yaw, pitch;
		SkyCameraMode mode;
		f32 tod, weight;
	};
	const FogCase cases[] = {{-90, 0, SkyCameraMode::first, 0.2f, 1.0f},
			{90, 0, SkyCameraMode::third_front, 0.2f, 1.0f},
			{-90, 90, SkyCameraMode::first, 0.2f, 0.5f}, {-90, -90, SkyCameraMode::first, 0.2f, 0.5f},
			{90, 0, SkyCameraMode::first, 0.2f, 0.0f}, {90, 0, SkyCameraMode::first, 0.8f, 1.0f},
			{-90, 500, SkyCameraMode::first, 0.2f, 0.5f}};
	for (const FogCase &c : cases)
		EXPECT_NEAR(skyFogSunWeight(c.yaw, c.pitch, c.mode, c.tod), c.weight, 1e-4)
				<< c.yaw << " " << c.pitch << " " << c.tod;
}

TEST(SkyFog, DirectionalFogTintsTowardsTheRisingSun)
{
	vxtest::GlobalSettings settings;
	g_settings->set("directional_colored_fog", "true");
	SkyRecordingDriver driver;
	auto *smgr = new scene::CSceneManager(&driver, nullptr);
	auto *towards = new Sky(-1, smgr, nullptr, nullptr);
	auto *away = new Sky(-1, smgr, nullptr, nullptr);
	ASSERT_TRUE(towards->getDirectionalColoredFog());
	// Morning peak: the sun side is red against the moon's blue.
	towards->update(0.2f, 0.3f, 1.0f, true, SkyCameraMode::first, -90, 0);
	away->update(0.2f, 0.3f, 1.0f, true, SkyCameraMode::first, 90, 0);
	EXPECT_GT(towards->getBgColor().getRed(), away->getBgColor().getRed());
	EXPECT_LT(towards->getBgColor().getBlue(), away->getBgColor().getBlue());
	towards->drop();
	away->drop();
	smgr->drop();
}

TEST(SkyBodies, DirectionsFollowTheDayAndTheTilt)
{
	for (f32 tilt : {0.0f, 30.0f}) {
		for (f32 tod : {0.25f, 0.5f, 0.75f}) {
			SkyFixture f;
			f.sky->setBodyOrbitTilt(tilt);
			f.sky->update(tod, 1.0f, 1.0f, true, SkyCameraMode::first, 0, 0);
			// East (1, 0, 0) turned up through the day, then the orbit
			// plane tipped about the x axis.
			const f32 day = (getWickedTimeOfDay(tod) * 360.0f - 90.0f) * 3.14159265f / 180.0f;
			const f32 t = tilt * 3.14159265f / 180.0f;
			core::matrix4 turn_day, turn_tilt;
			turn_day[0] = std::cos(day), turn_day[4] = -std::sin(day);
			turn_day[1] = std::sin(day), turn_day[5] = std::cos(day);
			turn_tilt[5] = std::cos(t), turn_tilt[9] = -std::sin(t);
			turn_tilt[6] = std::sin(t), turn_tilt[10] = std::cos(t);
			v3f expected(1, 0, 0);
			(turn_tilt * turn_day).rotateVect(expected);
			const v3f sun = f.sky->getSunDirection();
			EXPECT_NEAR(sun.X, expected.X, 1e-5) << tod << " " << tilt;
			EXPECT_NEAR(sun.Y, expected.Y, 1e-5) << tod << " " << tilt;
			EXPECT_NEAR(sun.Z, expected.Z, 1e-5) << tod << " " << tilt;
			EXPECT_NEAR((f.sky->getMoonDirection() + sun).getLength(), 0.0f, 1e-6);
		}
	}
}

TEST(SkyStars, CountClampedWithOneWarning)
{
	SkyFixture f;
	vxtest::LogCapture warnings(LL_WARNING);
	f.sky->setStarCount(20000);
	EXPECT_EQ(f.sky->getStarParams().count, Sky::k_max_stars);
	EXPECT_EQ(f.sky->getStarMesh().getVertexCount(), 4 * Sky::k_max_stars);
	EXPECT_EQ(f.sky->getStarMesh().getIndexCount(), 6 * Sky::k_max_stars);
	EXPECT_EQ(warnings.count("Requested 20000 stars but 16384 is the max"), 1u);
	f.sky->setStarCount(4000000000u);
	EXPECT_EQ(f.sky->getStarParams().count, Sky::k_max_stars);
	f.sky->setStarCount(0);
	EXPECT_EQ(f.sky->getStarMesh().getVertexCount(), 0u);
	f.sky->update(0.0f, 0.1f, 1.0f, true, SkyCameraMode::first, 0, 0);
	f.frame();
	EXPECT_EQ(f.driver.mesh_draws, 0u);
}

u64 hash_star_mesh(const Sky &sky)
{
	const auto &mesh = sky.getStarMesh();
	u64 h = 1469598103934665603ull;
	for (u32 i = 0; i < mesh.getVertexCount(); ++i) {
		const v3f &p = mesh.Vertices->Data[i].Pos;
		for (f32 x : {p.X, p.Y, p.Z}) {
			u32 bits;
			std::memcpy(&bits, &x, 4);
			h = (h ^ bits) * 1099511628211ull;
		}
	}
	return h;
}

TEST(SkyStars, SeedDecidesTheField)
{
	SkyFixture a;
	struct SecondSky
	{
		Sky *sky;
		~SecondSky() { sky->drop(); }
	} b{new Sky(-1, a.smgr, nullptr, nullptr)};
	a.sky->setStarSeed(42);
	b.sky->setStarSeed(42);
	EXPECT_EQ(hash_star_mesh(*a.sky), hash_star_mesh(*b.sky));
	b.sky->setStarSeed(43);
	EXPECT_NE(hash_star_mesh(*a.sky), hash_star_mesh(*b.sky));
	// Seed 0 is the sky's own seed.
	a.sky->setStarSeed(0);
	const u64 own = hash_star_mesh(*a.sky);
	a.sky->setStarSeed(a.sky->getOwnSeed());
	EXPECT_EQ(hash_star_mesh(*a.sky), own);
	// Every star on the unit sphere, a quad of 4 corners around it.
	const auto &mesh = a.sky->getStarMesh();
	ASSERT_EQ(mesh.getVertexCount(), 4000u);
	for (u32 i = 0; i < mesh.getVertexCount(); ++i)
		ASSERT_NEAR(mesh.Vertices->Data[i].Pos.getLength(), 1.0f, 1e-3) << i;
}

TEST(SkyDrawing, SunriseQuadAndItsFade)
{
	const SunriseQuad top = sunriseQuadAt(0.25f);
	EXPECT_NEAR(top.bottom, -0.05f, 1e-6);
	EXPECT_NEAR(top.top, 0.2f, 1e-6);
	EXPECT_TRUE(top.morning);
	const SunriseQuad gone = sunriseQuadAt(0.25f + 1.0f / 35.0f);
	EXPECT_NEAR(gone.bottom, -0.27f, 1e-5);
	EXPECT_NEAR(gone.top, -0.02f, 1e-5);
	EXPECT_FALSE(sunriseQuadAt(0.75f).morning);
	EXPECT_NEAR(sunriseQuadAt(0.75f).top, 0.2f, 1e-6);
}

TEST(SkyDrawing, StarVisibilityThroughTheDay)
{
	EXPECT_NEAR(starVisibilityAt(0.0f, 0.0f), 1.0f, 1e-6);
	EXPECT_NEAR(starVisibilityAt(0.2f, 0.0f), 1.0f, 1e-5);
	EXPECT_NEAR(starVisibilityAt(0.225f, 0.0f), 0.5f, 1e-5);
	for (f32 w : {0.25f, 0.5f, 0.75f}) {
		EXPECT_NEAR(starVisibilityAt(w, 0.0f), 0.0f, 1e-5) << w;
		EXPECT_NEAR(starVisibilityAt(w, 0.4f), 0.4f, 1e-5) << w;
	}
}

TEST(SkyDrawing, WhatEachStateDraws)
{
	// Midnight with sunlight: stars at full alpha; no textures exist, so
	// both bodies are built of four quads each.
	SkyFixture f;
	f.sky->update(0.0f, 0.1f, 1.0f, true, SkyCameraMode::first, 0, 0);
	f.frame();
	const u32 gradient = 4, lower = 5, sunrise = 1, bodies = 8;
	EXPECT_EQ(f.driver.quads, gradient + lower + sunrise + bodies);
	EXPECT_EQ(f.driver.mesh_draws, 1u);
	EXPECT_EQ(f.driver.star_color.getAlpha(), 105u);
	EXPECT_TRUE(f.driver.all_finite);

	f.sky->setVisible(false);
	f.frame();
	EXPECT_EQ(f.driver.quads, sunrise + bodies);
	EXPECT_EQ(f.driver.mesh_draws, 1u);

	// Five skybox names are not a skybox; six are.
	for (int i = 0; i < 5; ++i)
		f.sky->addTextureToSkybox("side.png", i, nullptr);
	f.frame();
	EXPECT_EQ(f.driver.quads, sunrise + bodies);
	f.sky->addTextureToSkybox("side.png", 5, nullptr);
	f.sky->addTextureToSkybox("ignored.png", 6, nullptr);
	f.sky->addTextureToSkybox("ignored.png", -1, nullptr);
	f.frame();
	EXPECT_EQ(f.driver.quads, 6 + sunrise + bodies);
	EXPECT_EQ(f.driver.mesh_draws, 1u);

	// Inside a cloud and indoors nothing is drawn.
	f.sky->overrideColors(video::SColor(255, 0, 0, 0), video::SColor(255, 0, 0, 0));
	f.frame();
	EXPECT_EQ(f.driver.quads + f.driver.mesh_draws, 0u);
	f.sky->update(0.0f, 0.1f, 1.0f, false, SkyCameraMode::first, 0, 0);
	f.frame();
	EXPECT_EQ(f.driver.quads + f.driver.mesh_draws, 0u);
}

TEST(SkyBadInput, HostileServerNumbersStayBounded)
{
	SkyFixture f;
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	// A tilt that is no number keeps the one from the settings.
	const f32 from_settings = f.sky->getBodyOrbitTilt();
	f.sky->setBodyOrbitTilt(nan);
	EXPECT_EQ(f.sky->getBodyOrbitTilt(), from_settings);
	f.sky->setBodyOrbitTilt(1e30f);
	EXPECT_EQ(f.sky->getBodyOrbitTilt(), 90.0f);
	f.sky->setBodyOrbitTilt(-1024.0f);
	EXPECT_EQ(f.sky->getBodyOrbitTilt(), 90.0f);
	f.sky->setBodyOrbitTilt(nan);
	EXPECT_EQ(f.sky->getBodyOrbitTilt(), 90.0f);
	f.sky->setFogStart(nan);
	EXPECT_EQ(f.sky->getFogStart(), -1.0f);
	f.sky->setFogStart(-3.0f);
	EXPECT_EQ(f.sky->getFogStart(), -1.0f);
	f.sky->setFogDistance(-500);
	EXPECT_EQ(f.sky->getFogDistance(), -1);
	f.sky->setSunScale(std::numeric_limits<f32>::infinity());
	f.sky->setMoonScale(nan);
	f.sky->setStarScale(1e30f);
	f.sky->setStarDayOpacity(nan);
	f.sky->setStarSeed(~0ull);
	for (int i = 0; i < 100; ++i)
		f.sky->addTextureToSkybox(std::string(1000, '\xff'), i, nullptr);
	f.sky->update(nan, nan, nan, true, SkyCameraMode::third_front, nan, 1e30f);
	const v3f sun = f.sky->getSunDirection();
	EXPECT_TRUE(std::isfinite(sun.X) && std::isfinite(sun.Y) && std::isfinite(sun.Z));
	f.frame();
	EXPECT_TRUE(f.driver.all_finite);
	const auto &mesh = f.sky->getStarMesh();
	for (u32 i = 0; i < mesh.getVertexCount(); ++i)
		ASSERT_TRUE(std::isfinite(mesh.Vertices->Data[i].Pos.X)) << i;
}

} // namespace
