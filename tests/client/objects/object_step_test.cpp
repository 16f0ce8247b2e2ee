// What changes on an object from frame to frame: the smoothers between
// server updates, the end of the damage flash, the sprite frames, and the
// smoke puff left where an object died.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "client/objects/smoke_puff.h"
#include "client/objects/smooth_translator.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"
#include "world/objects/unit_sao.h"

TEST(SmoothTranslatorSteps, IntervalEstimateAndOvershoot)
{
	struct IntervalCase
	{
		f32 previous_interval;
		f32 elapsed;
		f32 want;
	};
	for (const IntervalCase &c : {IntervalCase{0.5f, 0.2f, 0.47f}, IntervalCase{2, 0.2f, 0.2f}}) {
		SmoothTranslator<v3f> s;
		s.init(v3f(0, 0, 0));
		s.interval = c.previous_interval;
		s.translate(c.elapsed);
		s.update(v3f(10, 0, 0), true, 0);
		EXPECT_NEAR(s.interval, c.want, 1e-6) << "from " << c.previous_interval;
	}

	SmoothTranslator<v3f> s;
	s.init(v3f(0, 0, 0));
	s.update(v3f(10, 0, 0), true, 0.1f);
	s.translate(0.05f);
	EXPECT_NEAR(s.current.X, 4, 1e-5) << "40 % of the way";
	s.translate(0.15f);
	EXPECT_EQ(s.current.X, 10) << "a final target is not passed";

	s.init(v3f(0, 0, 0));
	s.update(v3f(10, 0, 0), false, 0.1f);
	s.translate(0.2f);
	EXPECT_NEAR(s.current.X, 15, 1e-5) << "50 % beyond a target that is not final";
}

TEST(SmoothTranslatorSteps, AnglesTurnTheShortWay)
{
	SmoothTranslator<v3f> s;
	s.init(v3f(0, 350, 0));
	s.update(v3f(0, 10, 0), false, 1.0f);
	f32 seen_max_distance_from_zero = 0;
	for (int i = 0; i < 20; i++) {
		s.translateAngles(0.1f);
		const f32 y = s.current.Y;
		const f32 from_zero = std::min(std::fabs(y), std::fabs(360 - y));
		seen_max_distance_from_zero = std::max(seen_max_distance_from_zero, from_zero);
		EXPECT_TRUE(y >= 0 && y < 360) << y;
	}
	EXPECT_EQ(s.current.Y, 10);
	EXPECT_LE(seen_max_distance_from_zero, 10.0f) << "never through 180";
}

namespace
{

class ObjectSteps : public ::testing::Test
{
protected:
	ObjectSteps() : game(vxtest::TestGameDef::CLIENT)
	{
		GenericCAO::registerObjectType();
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
	}
	GenericCAO *addEntity(u16 id, u16 hp)
	{
		env->addActiveObject(id, ACTIVEOBJECT_TYPE_GENERIC,
				vxtest::object_init_data("test:thing", false, id, v3f(0, 0, 0), v3f(), hp,
						{vxtest::properties_message(ObjectProperties())}));
		return static_cast<GenericCAO *>(env->getActiveObject(id));
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	std::unique_ptr<ClientEnvironment> env;
};

} // namespace

TEST_F(ObjectSteps, DamageFlashEndsAndRestoresTheModifier)
{
	GenericCAO *obj = addEntity(1, 20);
	obj->processMessage(vxtest::ObjectBytes().u8(2).str16("^[colorize:red").str());
	obj->processMessage(UnitSAO::generatePunchCommand(14)); // 6 damage: 0.35 s
	EXPECT_EQ(obj->getTextureMod(), "^[colorize:red^[brighten");
	obj->step(0.2f, env.get());
	EXPECT_GT(obj->getDamageOverlayTimer(), 0);
	obj->step(0.2f, env.get());
	EXPECT_LT(obj->getDamageOverlayTimer(), 0);
	EXPECT_EQ(obj->getTextureMod(), "^[colorize:red");
}

TEST_F(ObjectSteps, SpriteFramesAdvanceAndWrap)
{
	GenericCAO *obj = addEntity(1, 20);
	obj->processMessage(vxtest::ObjectBytes().u8(3).s16(0).s16(0).u16(3).f32(0.5f).u8(0).str());
	const std::vector<s32> frames = {0, 0, 1, 1, 2, 0};
	std::vector<s32> seen;
	for (int i = 0; i < 6; i++) {
		seen.push_back(obj->getSpriteFrame());
		obj->step(0.3f, env.get());
	}
	EXPECT_EQ(seen, frames);
}

TEST_F(ObjectSteps, NonPhysicalObjectsDriftWithTheirVelocity)
{
	GenericCAO *obj = addEntity(1, 20);
	obj->processMessage(UnitSAO::generateUpdatePositionCommand(v3f(0, 0, 0), v3f(10, 0, 0),
			v3f(), v3f(), false, false, 0.1f));
	for (int i = 0; i < 10; i++)
		obj->step(0.1f, env.get());
	EXPECT_NEAR(obj->getPosition().X, 10, 0.5f);
}

TEST_F(ObjectSteps, SmokePuffLightAndLifetime)
{
	EXPECT_EQ(SmokePuffCSO::lightAt(env.get(), v3f(1000, 0, 0)), video::SColor(255, 64, 64, 64))
			<< "grey in an unloaded block";

	for (u8 i = 0; i < 16; i++)
		light_LUT[i] = (u8)(i * 17);
	ContentFeatures lit;
	lit.name = "test:lit_air";
	lit.paramtype = CPT_LIGHT;
	const content_t lit_air = game.node(std::move(lit));
	MapBlock *block = env->getMap().emergeSector(v2s16(0, 0))->createBlankBlock(0);
	block->setNode(v3s16(1, 1, 1), MapNode(lit_air, 0x0F, 0));
	env->setTimeOfDay(12000);
	const u32 ratio = env->getDayNightRatio();
	ASSERT_EQ(ratio, 1000u);
	EXPECT_EQ(SmokePuffCSO::lightAt(env.get(), v3f(10, 10, 10)), video::SColor(255, 255, 255, 255));

	struct LifetimeCase
	{
		std::vector<f32> steps;
		size_t left;
	};
	for (const LifetimeCase &c : {LifetimeCase{{0.5f, 0.5f}, 1}, LifetimeCase{{1.5f}, 0},
				 LifetimeCase{{0.5f, 0.5f, 0.01f}, 0}}) {
		env->addSimpleObject(std::make_unique<SmokePuffCSO>(nullptr, env.get(), v3f(), v2f(10, 10),
				nullptr));
		for (f32 dtime : c.steps)
			env->step(dtime);
		EXPECT_EQ(env->getSimpleObjectCount(), c.left);
		env->step(2.0f);
	}
}

TEST_F(ObjectSteps, PhysicalObjectsFallOntoTheGround)
{
	ContentFeatures solid;
	solid.name = "test:floor";
	solid.walkable = true;
	const content_t floor = game.node(std::move(solid));
	MapBlock *block = env->getMap().emergeSector(v2s16(0, 0))->createBlankBlock(0);
	for (s16 x = 0; x < 16; x++)
		for (s16 z = 0; z < 16; z++) {
			block->setNode(v3s16(x, 0, z), MapNode(floor));
			for (s16 y = 1; y < 16; y++)
				block->setNode(v3s16(x, y, z), MapNode(CONTENT_AIR));
		}

	ObjectProperties prop;
	prop.physical = true;
	prop.collisionbox = aabb3f(-0.3f, -0.5f, -0.3f, 0.3f, 0.5f, 0.3f);
	env->addActiveObject(1, ACTIVEOBJECT_TYPE_GENERIC,
			vxtest::object_init_data("test:thing", false, 1, v3f(80, 60, 80), v3f(), 10,
					{vxtest::properties_message(prop),
							UnitSAO::generateUpdatePositionCommand(v3f(80, 60, 80), v3f(),
									v3f(0, -100, 0), v3f(), false, false, 0.1f)}));
	auto *obj = static_cast<GenericCAO *>(env->getActiveObject(1));
	ASSERT_NE(obj, nullptr);
	for (int i = 0; i < 100; i++)
		obj->step(0.05f, env.get());
	// The floor's top is at y = 5; the box reaches 5 below the centre.
	EXPECT_NEAR(obj->getPosition().Y, 10, 0.1f);
	EXPECT_TRUE(obj->positionSmoother().target_is_final) << "resting: no overshoot";
}

TEST_F(ObjectSteps, HugeSpeedsStayInTheFloatRange)
{
	GenericCAO *obj = addEntity(1, 20);
	obj->processMessage(UnitSAO::generateUpdatePositionCommand(v3f(3e38f, 0, 0), v3f(3e38f, 0, 0),
			v3f(3e38f, 0, 0), v3f(), false, false, 0.1f));
	for (int i = 0; i < 20; i++)
		obj->step(1.0f, env.get());
	const v3f p = obj->getPosition();
	EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z)) << p.X;
	EXPECT_TRUE(std::isfinite(obj->getVelocity().X));
}
