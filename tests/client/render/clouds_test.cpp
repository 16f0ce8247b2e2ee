// The cloud layer over a driver that records its draws and fog: radius
// limits, flat and solid meshes, rebuilds as the wind drifts, colours, the
// fog kept to the clouds, hostile server numbers and settings callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "client/render/clouds.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/null_driver.h"
#include "tests/support/global_settings.h"

namespace
{

// Counts the draws and every fog change.
class CloudRecordingDriver : public video::CNullDriver
{
public:
	CloudRecordingDriver() : CNullDriver(nullptr, core::dimension2d<u32>(64, 64)) {}
	void setMaterial(const video::SMaterial &material) override { last_material = material; }
	void drawMeshBuffer(const scene::IMeshBuffer *mb) override
	{
		draws++;
		f32 start, end, density;
		video::SColor color;
		video::E_FOG_TYPE type;
		bool pixel, range;
		getFog(color, type, start, end, density, pixel, range);
		fog_start_while_drawing = start;
		fog_end_while_drawing = end;
	}
	void setFog(video::SColor color = video::SColor(0, 255, 255, 255),
			video::E_FOG_TYPE type = video::EFT_FOG_LINEAR, f32 start = 50.0f, f32 end = 100.0f,
			f32 density = 0.01f, bool pixel = false, bool range = false) override
	{
		fog_changes++;
		CNullDriver::setFog(color, type, start, end, density, pixel, range);
	}
	u32 draws = 0;
	u32 fog_changes = 0;
	f32 fog_start_while_drawing = 0, fog_end_while_drawing = 0;
	video::SMaterial last_material;
};

// A scene of one cloud node; the default settings of the program.
struct CloudsFixture
{
	vxtest::GlobalSettings settings;
	CloudRecordingDriver driver;
	scene::CSceneManager *smgr;
	Clouds *clouds = nullptr;

	explicit CloudsFixture(bool want_3d = true, const char *radius = "12")
	{
		g_settings->set("enable_3d_clouds", want_3d ? "true" : "false");
		g_settings->set("cloud_radius", radius);
		smgr = new scene::CSceneManager(&driver, nullptr);
		make();
	}
	~CloudsFixture()
	{
		if (clouds)
			clouds->drop();
		smgr->drop();
	}
	void make()
	{
		clouds = new Clouds(smgr, nullptr, -1, 1234);
	}
	// One frame's transparent pass with the camera at p.
	void frame(v3f p = v3f(0, 0, 0))
	{
		clouds->update(p, LightColorF{1, 1, 1, 1});
		smgr->setCurrentRenderPass(scene::RENDER_PASS_TRANSPARENT);
		clouds->render();
	}
	u32 vertices() const { return clouds->getBuffer().getVertexCount(); }
	v3f position(u32 i) const { return clouds->getBuffer().Vertices->Data[i].Pos; }
	u32 filledCells(v3f p = v3f(0, 0, 0)) const
	{
		const s32 r = clouds->getRadiusCells();
		const s32 cx = (s32)std::floor((p.X - clouds->getNoiseOrigin().X) / 640.0f);
		const s32 cz = (s32)std::floor((p.Z - clouds->getNoiseOrigin().Y) / 640.0f);
		u32 n = 0;
		for (s32 z = -r; z < r; z++)
			for (s32 x = -r; x < r; x++)
				n += clouds->gridFilled(cx + x, cz + z);
		return n;
	}
};

struct CloudRadiusCase
{
	const char *setting;
	bool want_3d;
	u16 cells;
};

TEST(Clouds, RadiusIsKeptWithinWhatSixteenBitIndicesAddress)
{
	const CloudRadiusCase cases[] = {
		{"3", true, 8},
		{"3", false, 8},
		{"100", true, 25},
		{"100", false, 62},
		{"0", true, 8},
		{"65535", true, 25},
		{"65535", false, 62},
		{"12", true, 12},
		// Text that is no number reads as 0.
		{"not a number", true, 8},
	};
	for (const CloudRadiusCase &c : cases) {
		SCOPED_TRACE(std::string(c.setting) + (c.want_3d ? " 3d" : " flat"));
		CloudsFixture f(c.want_3d, c.setting);
		EXPECT_EQ(f.clouds->getRadiusCells(), c.cells);
	}
}

TEST(Clouds, FullCloudCoverStaysWithinOneBufferAtTheLargestRadius)
{
	for (bool want_3d : {true, false}) {
		SCOPED_TRACE(want_3d);
		CloudsFixture f(want_3d, "65535");
		f.clouds->setCloudDensity(1.5f);
		f.frame();
		const u32 r = f.clouds->getRadiusCells();
		// Solid: tops and bottoms of every cell, sides only at the edge.
		const u32 expected = want_3d ? 2 * 4 * (2 * r) * (2 * r) + 4 * 4 * (2 * r)
					     : 4 * (2 * r) * (2 * r);
		EXPECT_EQ(f.vertices(), expected);
		EXPECT_LE(f.vertices(), 65535u);
		EXPECT_EQ(f.clouds->getBuffer().getIndexCount(), f.vertices() / 4 * 6);
	}
}

TEST(Clouds, ChangingThreeDimensionalCloudsAppliesAtTheNextFrame)
{
	CloudsFixture f(true, "100");
	f.frame();
	const u32 builds = f.clouds->getMeshBuilds();
	g_settings->set("enable_3d_clouds", "false");
	// Not in the middle of whatever is drawing now.
	EXPECT_TRUE(f.clouds->isSolid());
	EXPECT_EQ(f.clouds->getRadiusCells(), 25);
	f.frame();
	EXPECT_FALSE(f.clouds->isSolid());
	EXPECT_EQ(f.clouds->getRadiusCells(), 62);
	EXPECT_EQ(f.clouds->getMeshBuilds(), builds + 1);

	g_settings->set("soft_clouds", "true");
	EXPECT_FALSE(f.clouds->wantsSoftShading());
	f.frame();
	EXPECT_TRUE(f.clouds->wantsSoftShading());
}

TEST(Clouds, SettingsChangedAfterTheNodeIsGoneReachNothing)
{
	CloudsFixture f;
	f.clouds->remove();
	f.clouds->drop();
	f.clouds = nullptr;
	// Under the address sanitizer a call into the freed node would stop
	// the test here.
	g_settings->set("enable_3d_clouds", "false");
	g_settings->set("soft_clouds", "true");
	g_settings->set("cloud_radius", "20");
}

TEST(Clouds, NoThicknessDrawsFlatCloudsWithoutCulling)
{
	CloudsFixture f(true);
	f.clouds->setCloudThickness(0.0f);
	f.frame();
	EXPECT_FALSE(f.clouds->isSolid());
	EXPECT_EQ(f.vertices(), 4 * f.filledCells());
	EXPECT_FALSE(f.driver.last_material.BackfaceCulling);
	for (u32 i = 0; i < f.vertices(); i++)
		ASSERT_EQ(f.position(i).Y, 120.0f * 10.0f);

	f.clouds->setCloudThickness(16.0f);
	f.frame();
	EXPECT_TRUE(f.driver.last_material.BackfaceCulling);
	EXPECT_GT(f.vertices(), 4 * f.filledCells());
}

TEST(Clouds, DensityZeroDrawsNothingAndAboveOneFillsEveryCell)
{
	CloudsFixture f(false);
	f.frame();
	const u32 builds = f.clouds->getMeshBuilds();
	const u32 vertices = f.vertices();
	ASSERT_GT(vertices, 0u);
	f.clouds->setCloudDensity(0.0f);
	f.driver.draws = 0;
	f.frame();
	EXPECT_EQ(f.driver.draws, 0u);
	EXPECT_EQ(f.clouds->getMeshBuilds(), builds);
	EXPECT_EQ(f.vertices(), vertices);

	f.clouds->setCloudDensity(1.01f);
	f.frame();
	const u32 r = f.clouds->getRadiusCells();
	EXPECT_EQ(f.vertices(), 4 * (2 * r) * (2 * r));
	EXPECT_EQ(f.driver.draws, 1u);
}

TEST(Clouds, StillCameraRebuildsWithinTwoAndAHalfSecondsOfDefaultWind)
{
	CloudsFixture f;
	f.frame();
	ASSERT_EQ(f.clouds->getMeshBuilds(), 1u);
	// An eighth of a second a frame: 2.5 units of drift each.
	std::vector<f32> positions_z;
	for (int i = 1; i <= 20; i++) {
		f.clouds->step(0.125f);
		f.frame();
		if (i < 20) {
			EXPECT_EQ(f.clouds->getMeshBuilds(), 1u) << "frame " << i;
			positions_z.push_back(f.clouds->getPosition().Z);
		}
	}
	EXPECT_EQ(f.clouds->getMeshBuilds(), 2u);
	// Between rebuilds only the node moved, with the wind (-Z).
	EXPECT_EQ(positions_z.front(), -2.5f);
	EXPECT_EQ(positions_z.back(), -47.5f);
	EXPECT_EQ(f.clouds->getPosition().Z, 0.0f);
}

TEST(Clouds, OnlySolidCloudsPutTheEyeInACloud)
{
	for (bool want_3d : {true, false}) {
		SCOPED_TRACE(want_3d);
		CloudsFixture f(want_3d);
		f.clouds->setCloudDensity(1.5f);
		// Inside the layer, below it and above it.
		f.clouds->update(v3f(0, 1250, 0), LightColorF{1, 1, 1, 1});
		EXPECT_EQ(f.clouds->eyeInCloud(), want_3d);
		f.clouds->update(v3f(0, 1190, 0), LightColorF{1, 1, 1, 1});
		EXPECT_FALSE(f.clouds->eyeInCloud());
		f.clouds->update(v3f(0, 1370, 0), LightColorF{1, 1, 1, 1});
		EXPECT_FALSE(f.clouds->eyeInCloud());
		// The camera offset moves the layer down in scene coordinates.
		f.clouds->setEyeOffset(v3s16(0, 100, 0));
		f.clouds->update(v3f(0, 250 + 1000, 0), LightColorF{1, 1, 1, 1});
		EXPECT_EQ(f.clouds->eyeInCloud(), want_3d);
	}
}

struct CloudShadeCase
{
	bool soft;
	// Of the side faces: upper and lower edges of back and front faces,
	// of left and right faces.
	video::SColor back_front_upper, back_front_lower, left_right_upper, left_right_lower;
};

TEST(Clouds, SideFacesAreShadedFromTheShadowColour)
{
	// A black shadow colour: sides at three quarters and at half of white.
	const video::SColor white(0xFFFFFFFF), bottom(255, 0, 0, 0);
	const video::SColor side_1(255, 191, 191, 191), side_2(255, 128, 128, 128);
	const CloudShadeCase cases[] = {
		{false, side_1, side_1, side_2, side_2},
		// Soft: every side fades from white at the top to the bottom's
		// colour.
		{true, white, bottom, white, bottom},
	};
	for (const CloudShadeCase &c : cases) {
		SCOPED_TRACE(c.soft);
		CloudsFixture f;
		g_settings->set("soft_clouds", c.soft ? "true" : "false");
		f.clouds->setShadowColor(bottom);
		f.frame();
		const auto *v = static_cast<const video::S3DVertex *>(
				f.clouds->getBuffer().getVertexBuffer()->getData());
		u32 sides = 0;
		for (u32 i = 0; i < f.vertices(); i++) {
			if (v[i].Normal.Y != 0) {
				ASSERT_EQ(v[i].Color, v[i].Normal.Y > 0 ? white : bottom) << i;
				continue;
			}
			sides++;
			const bool upper = v[i].Pos.Y > 1200.0f;
			const bool back_front = v[i].Normal.X == 0;
			const video::SColor expected = back_front
					? (upper ? c.back_front_upper : c.back_front_lower)
					: (upper ? c.left_right_upper : c.left_right_lower);
			ASSERT_EQ(v[i].Color, expected) << i;
		}
		EXPECT_GT(sides, 0u);
	}
}

TEST(Clouds, FogIsTheCloudsOwnOnlyWhileTheyDraw)
{
	CloudsFixture f;
	f.driver.setFog(video::SColor(255, 1, 2, 3), video::EFT_FOG_LINEAR, 100.0f, 200.0f, 0.5f);
	f.driver.fog_changes = 0;
	f.frame();
	EXPECT_EQ(f.driver.fog_start_while_drawing, 12 * 640 * 0.5f);
	EXPECT_EQ(f.driver.fog_end_while_drawing, 12 * 640 * 1.2f);
	video::SColor color;
	video::E_FOG_TYPE type;
	f32 start, end, density;
	bool pixel, range;
	f.driver.getFog(color, type, start, end, density, pixel, range);
	EXPECT_EQ(start, 100.0f);
	EXPECT_EQ(end, 200.0f);
	EXPECT_EQ(color, video::SColor(255, 1, 2, 3));

	// Fog that starts a million units away is no fog: left alone.
	f.driver.setFog(video::SColor(255, 1, 2, 3), video::EFT_FOG_LINEAR, 1000000.0f, 2000000.0f);
	f.driver.fog_changes = 0;
	f.frame();
	EXPECT_EQ(f.driver.fog_changes, 0u);
	EXPECT_EQ(f.driver.fog_start_while_drawing, 1000000.0f);
}

TEST(Clouds, TintFollowsTheLightBetweenAmbientAndBright)
{
	CloudsFixture f;
	f.clouds->update(v3f(0, 0, 0), LightColorF{1, 1, 1, 1});
	EXPECT_EQ(f.clouds->tintColor(), video::SColor(229, 240, 240, 255));
	f.clouds->setAmbientColor(video::SColor(255, 51, 0, 0));
	f.clouds->setBrightColor(video::SColor(0, 255, 255, 255));
	f.clouds->update(v3f(0, 0, 0), LightColorF{0, 2, std::nanf(""), 1});
	EXPECT_EQ(f.clouds->tintColor(), video::SColor(0, 51, 255, 0));
}

TEST(Clouds, HostileServerNumbersAreMadeUsable)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const f32 inf = std::numeric_limits<f32>::infinity();
	CloudsFixture f;
	f.clouds->setCloudDensity(nan);
	EXPECT_EQ(f.clouds->getParams().density, 0.0f);
	f.clouds->setCloudDensity(-1.0f);
	EXPECT_EQ(f.clouds->getParams().density, 0.0f);
	f.clouds->setCloudHeight(nan);
	EXPECT_EQ(f.clouds->getParams().height, 120.0f);
	f.clouds->setCloudThickness(nan);
	EXPECT_EQ(f.clouds->getParams().thickness, 16.0f);
	f.clouds->setCloudSpeed(v2f(nan, 1e30f));
	EXPECT_EQ(f.clouds->getParams().speed.X, 0.0f);
	EXPECT_TRUE(std::isfinite(f.clouds->getParams().speed.Y));

	for (f32 height : {1e30f, -1e30f, inf, -inf}) {
		for (f32 thickness : {1e30f, -5.0f, inf}) {
			SCOPED_TRACE(std::to_string(height) + " " + std::to_string(thickness));
			f.clouds->setCloudDensity(inf);
			f.clouds->setCloudHeight(height);
			f.clouds->setCloudThickness(thickness);
			f.clouds->setCloudSpeed(v2f(-inf, inf));
			f.clouds->step(1000.0f);
			f.clouds->step(nan);
			f.frame(v3f(nan, inf, -inf));
			const auto &buf = f.clouds->getBuffer();
			ASSERT_GT(buf.getVertexCount(), 0u);
			for (u32 i = 0; i < buf.getVertexCount(); i++) {
				const v3f p = f.position(i);
				ASSERT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z)) << i;
			}
			EXPECT_TRUE(std::isfinite(f.clouds->getBoundingBox().MinEdge.Y));
			EXPECT_TRUE(std::isfinite(f.clouds->getBoundingBox().MaxEdge.Y));
		}
	}
}

} // namespace
