// The shadow light's box: what makes it refit, what it keeps, and the
// matrices the shadow shaders depend on.
#include <gtest/gtest.h>

#include <cmath>

#include "client/render/directional_light.h"
#include "tests/client/mesh/client_map_fixture.h"

namespace
{

constexpr f32 k_pi = 3.14159265f;

ShadowCameraView camera_at(v3f position, v3f look)
{
	ShadowCameraView view;
	view.position = position;
	view.direction = look;
	view.fov_x = 1.4f;
	view.fov_y = 1.2f;
	// A long near distance makes the look visible in the near point.
	view.near_value = 10.0f;
	return view;
}

DirectionalLight fitted_light(const ShadowCameraView &camera)
{
	DirectionalLight light(1024, v3f(), video::SColor(255, 255, 255, 255), 100.0f);
	light.setDirection(v3f(0.3f, 1.0f, 0.2f));
	light.updateFrustum(camera, nullptr);
	light.commitFrustum();
	return light;
}

struct TurnCase
{
	f32 degrees;
	bool recaptured;
};

class DirectionalLightTurn : public ::testing::TestWithParam<TurnCase>
{
};

TEST_P(DirectionalLightTurn, SmallTurnsKeepTheLook)
{
	DirectionalLight light = fitted_light(camera_at(v3f(0, 0, 0), v3f(0, 0, 1)));
	const f32 a = GetParam().degrees * k_pi / 180.0f;
	const v3f turned(std::sin(a), 0.0f, std::cos(a));
	light.updateFrustum(camera_at(v3f(0, 0, 0), turned), nullptr);
	const v3f near_point = light.getFuturePlayerPos();
	const v3f expected = GetParam().recaptured ? turned * 10.0f : v3f(0, 0, 10.0f);
	EXPECT_NEAR(near_point.X, expected.X, 1e-4f);
	EXPECT_NEAR(near_point.Z, expected.Z, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Angles, DirectionalLightTurn,
		::testing::Values(TurnCase{10.0f, false}, TurnCase{14.9f, false}, TurnCase{20.0f, true},
				TurnCase{90.0f, true}));

struct MoveCase
{
	f32 units;
	bool recaptured;
};

class DirectionalLightMove : public ::testing::TestWithParam<MoveCase>
{
};

TEST_P(DirectionalLightMove, SmallMovesKeepThePosition)
{
	DirectionalLight light = fitted_light(camera_at(v3f(100, 20, 100), v3f(0, 0, 1)));
	const v3f moved(100 + GetParam().units, 20, 100);
	light.updateFrustum(camera_at(moved, v3f(0, 0, 1)), nullptr);
	const v3f expected_camera = GetParam().recaptured ? moved : v3f(100, 20, 100);
	const v3f near_point = light.getFuturePlayerPos();
	EXPECT_NEAR(near_point.X, expected_camera.X, 1e-3f);
	EXPECT_NEAR(near_point.Z, expected_camera.Z + 10.0f, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Distances, DirectionalLightMove,
		::testing::Values(MoveCase{9.0f, false}, MoveCase{11.0f, true}, MoveCase{-11.0f, true}));

TEST(DirectionalLight, NearPointIsInSceneCoordinates)
{
	ShadowCameraView camera = camera_at(v3f(1000, 50, -300), v3f(0, 0, 1));
	camera.offset = v3s16(100, 0, -20);
	DirectionalLight light = fitted_light(camera);
	const v3f p = light.getPlayerPos();
	EXPECT_FLOAT_EQ(p.X, 0.0f);
	EXPECT_FLOAT_EQ(p.Y, 50.0f);
	EXPECT_FLOAT_EQ(p.Z, -100.0f + 10.0f);
}

struct FarCase
{
	f32 far;
	f32 fov_y;
	f32 expected;
};

class ShadowFar : public ::testing::TestWithParam<FarCase>
{
};

TEST_P(ShadowFar, NarrowViewsReachFurther)
{
	EXPECT_FLOAT_EQ(shadow_far_for_fov(GetParam().far, GetParam().fov_y), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, ShadowFar,
		::testing::Values(
				FarCase{1000.0f, 0.5f,
						std::round(std::cbrt(0.36864728f / (1.0f - std::cos(0.25f))) * 1000.0f)},
				// Wide views and the degenerate narrow end keep the distance.
				FarCase{1000.0f, 1.2f, 1000.0f}, FarCase{1000.0f, 0.0005f, 1000.0f},
				// Whole units.
				FarCase{1000.7f, 1.2f, 1000.0f},
				// Not a number reaches nowhere instead of being undefined.
				FarCase{NAN, 1.2f, 0.0f}));

TEST(DirectionalLight, StraightDownLightUsesXAsUp)
{
	DirectionalLight light(1024, v3f(), video::SColor(255, 255, 255, 255), 100.0f);
	light.setDirection(v3f(0, 1, 0));
	EXPECT_EQ(light.getDirection(), v3f(0, -1, 0));
	const ShadowCameraView camera = camera_at(v3f(0, 0, 0), v3f(0, 0, 1));
	light.updateFrustum(camera, nullptr);

	const ShadowFrustum &f = light.futureFrustum();
	const v3f centre = f.player + v3f(0, 0, 1) * 0.35f * (shadow_far_for_fov(f.far_distance, 1.2f) - 10.0f);
	core::matrix4 expected;
	expected.buildCameraLookAtMatrixLH(centre - light.getDirection() * f.length, centre, v3f(1, 0, 0));
	for (u32 i = 0; i < 16; ++i) {
		EXPECT_FALSE(std::isnan(light.getFutureViewMatrix()[i])) << i;
		EXPECT_NEAR(light.getFutureViewMatrix()[i], expected[i], 1e-3f) << i;
	}
}

TEST(DirectionalLight, RefitsOncePerCommit)
{
	DirectionalLight light(1024, v3f(), video::SColor(255, 255, 255, 255), 100.0f);
	light.setDirection(v3f(0.3f, 1.0f, 0.2f));
	light.updateFrustum(camera_at(v3f(0, 0, 0), v3f(0, 0, 1)), nullptr);
	EXPECT_TRUE(light.isFrustumPending());
	EXPECT_TRUE(light.map_update_pending);
	const v3f first = light.getFuturePlayerPos();

	light.map_update_pending = false;
	light.updateFrustum(camera_at(v3f(500, 0, 0), v3f(1, 0, 0)), nullptr);
	EXPECT_EQ(light.getFuturePlayerPos(), first);
	EXPECT_FALSE(light.map_update_pending);
	// The current box stays as it was until the commit.
	EXPECT_EQ(light.getPlayerPos(), v3f());

	light.commitFrustum();
	EXPECT_FALSE(light.isFrustumPending());
	EXPECT_EQ(light.getPlayerPos(), first);
	light.updateFrustum(camera_at(v3f(500, 0, 0), v3f(1, 0, 0)), nullptr);
	EXPECT_NE(light.getFuturePlayerPos(), first);
}

TEST(DirectionalLight, OrthographicBoxElements)
{
	const DirectionalLight light = fitted_light(camera_at(v3f(0, 0, 0), v3f(0, 0, 1)));
	const ShadowFrustum &f = light.currentFrustum();
	ASSERT_GT(f.radius, 0.0f);
	EXPECT_FLOAT_EQ(f.length, 3.0f * f.radius);
	const core::matrix4 &m = light.getProjectionMatrix();
	for (u32 i = 0; i < 16; ++i) {
		f32 expected = 0.0f;
		if (i == 0 || i == 5)
			expected = 2.0f / f.radius;
		else if (i == 10)
			expected = 2.0f / f.length;
		else if (i == 14)
			expected = -1.0f;
		else if (i == 15)
			expected = 1.0f;
		EXPECT_FLOAT_EQ(m[i], expected) << "element " << i;
	}
}

// A jump to another offset cell (a teleport) is followed by a forced
// redraw of the map's shadow: it must draw the blocks around the new place.
TEST(DirectionalLight, CameraOffsetChangeListsTheBlocksOfTheNewPlace)
{
	vxtest::ClientMapFixture f;
	const v3s16 here(0, 0, 0), there(-13, 0, 0);
	f.meshed(here);
	f.meshed(there);
	auto listed = [&](v3s16 p) { return f.map->getShadowBlockList().count(p) == 1; };

	DirectionalLight light(1024, v3f(), video::SColor(255, 255, 255, 255), 20.0f);
	light.setDirection(v3f(0.0f, 1.0f, 0.0f));
	light.updateFrustum(camera_at(v3f(80, 80, 0), v3f(0, 0, 1)), f.map.get());
	light.commitFrustum();
	ASSERT_TRUE(listed(here));
	ASSERT_FALSE(listed(there));

	ShadowCameraView moved = camera_at(v3f(-13 * 160 + 80, 80, 0), v3f(0, 0, 1));
	moved.offset = v3s16(-200, 0, 0);
	light.updateCameraOffset(moved, f.map.get());
	EXPECT_TRUE(listed(there));
	EXPECT_FALSE(listed(here));
}

TEST(DirectionalLight, CameraOffsetRefitsOnlyAfterAFirstFit)
{
	DirectionalLight light(1024, v3f(), video::SColor(255, 255, 255, 255), 100.0f);
	light.map_update_pending = false;
	light.updateCameraOffset(camera_at(v3f(0, 0, 0), v3f(0, 0, 1)), nullptr);
	EXPECT_FALSE(light.isFrustumPending());
	EXPECT_FALSE(light.map_update_pending);

	light = fitted_light(camera_at(v3f(0, 0, 0), v3f(0, 0, 1)));
	light.map_update_pending = false;
	ShadowCameraView moved = camera_at(v3f(0, 0, 0), v3f(0, 0, 1));
	moved.offset = v3s16(0, 0, 5);
	light.updateCameraOffset(moved, nullptr);
	EXPECT_TRUE(light.isFrustumPending());
	EXPECT_TRUE(light.map_update_pending);
	EXPECT_FLOAT_EQ(light.getFuturePlayerPos().Z, -50.0f + 10.0f);
}

TEST(DirectionalLight, ZeroDirectionStaysZero)
{
	DirectionalLight light(1024, v3f(), video::SColor(255, 255, 255, 255), 100.0f);
	light.setDirection(v3f(0, 0, 0));
	EXPECT_EQ(light.getDirection(), v3f(0, 0, 0));
	light.setDirection(v3f(0, 0, -3));
	EXPECT_EQ(light.getDirection(), v3f(0, 0, 1));
}

} // namespace
