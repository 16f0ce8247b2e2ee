// How objects move between server updates on a real client map: footsteps
// of walking objects through a recording sound manager, the automatic
// rotation of their scene node and the turn towards where they go.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/core/client.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "client/sound/sound_manager.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/null_driver.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/client/objects/recording_object_textures.h"
#include "tests/support/client_fixture.h"
#include "world/block/mapblock.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"
#include "world/nodes/nodedef.h"
#include "world/objects/unit_sao.h"

namespace
{

class FootstepRecorder : public DummySoundManager
{
public:
	struct Played
	{
		std::string name;
		f32 gain;
		v3f position;
	};
	void playSoundAt(s32 id, const SoundSpec &spec, const v3f &pos, const v3f &vel) override
	{
		played.push_back({spec.name, spec.gain, pos});
	}
	std::vector<Played> played;
};

class MovingObjects : public ::testing::Test
{
protected:
	MovingObjects()
	{
		GenericCAO::registerObjectType();
		driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
		smgr = engine::scene::createSceneManager(driver, nullptr);
		textures = std::make_unique<vxtest::RecordingObjectTextures>(driver);
		ClientParts parts;
		parts.scene_manager = smgr;
		parts.textures = textures.get();
		parts.sound = &sounds;
		client = f.makeClient(std::move(parts));

		ContentFeatures grass;
		grass.name = "test:grass";
		grass.walkable = true;
		grass.sound_footstep = SoundSpec("test_grass_step", 0.5f);
		const content_t floor = f.game.node(std::move(grass));
		MapBlock *block =
				client->getEnv().getMap().emergeSector(v2s16(0, 0))->createBlankBlock(0);
		for (s16 x = 0; x < 16; x++)
			for (s16 z = 0; z < 16; z++) {
				block->setNode(v3s16(x, 0, z), MapNode(floor));
				for (s16 y = 1; y < 16; y++)
					block->setNode(v3s16(x, y, z), MapNode(CONTENT_AIR));
			}
	}
	~MovingObjects() override
	{
		objects.clear();
		client.reset();
		smgr->drop();
		driver->drop();
	}
	// An object at pos going at vel (world units), stepped by the test.
	GenericCAO *make(u16 id, const ObjectProperties &prop, v3f pos, v3f vel, v3f acc = v3f(),
			const std::string &name = "test:walker", bool is_player = false)
	{
		objects.push_back(std::make_unique<GenericCAO>(client.get(), &client->getEnv()));
		GenericCAO *obj = objects.back().get();
		obj->initialize(vxtest::object_init_data(name, is_player, id, pos, v3f(), 10,
				{vxtest::properties_message(prop),
						UnitSAO::generateUpdatePositionCommand(pos, vel, acc, v3f(), false,
								false, 0.1f)}));
		obj->addToScene(textures.get(), smgr);
		return obj;
	}
	static ObjectProperties walker(bool physical)
	{
		ObjectProperties prop;
		prop.visual = OBJECTVISUAL_CUBE;
		prop.physical = physical;
		prop.makes_footstep_sound = true;
		prop.collisionbox = aabb3f(-0.3f, -0.5f, -0.3f, 0.3f, 0.5f, 0.3f);
		return prop;
	}

	vxtest::ClientFixture f;
	FootstepRecorder sounds;
	video::IVideoDriver *driver;
	engine::scene::ISceneManager *smgr;
	std::unique_ptr<vxtest::RecordingObjectTextures> textures;
	std::unique_ptr<Client> client;
	std::vector<std::unique_ptr<GenericCAO>> objects;
};

} // namespace

TEST_F(MovingObjects, WalkingOnANodePlaysItsFootstepAtTheFeet)
{
	GenericCAO *obj = make(1, walker(true), v3f(20, 10, 80), v3f(20, 0, 0), v3f(0, -100, 0));
	for (int i = 0; i < 40; i++)
		obj->step(0.05f, &client->getEnv());
	ASSERT_GE(sounds.played.size(), 1u) << "four nodes walked";
	EXPECT_LE(sounds.played.size(), 3u) << "one step per 1.5 nodes";
	for (const FootstepRecorder::Played &p : sounds.played) {
		EXPECT_EQ(p.name, "test_grass_step");
		EXPECT_FLOAT_EQ(p.gain, 0.5f * 0.6f);
		EXPECT_NEAR(p.position.Y, 0.5f, 0.01f) << "the feet, in node units";
		EXPECT_NEAR(p.position.Z, 8.0f, 0.01f);
	}
}

TEST_F(MovingObjects, NoFootstepsInTheAirAttachedOrForTheOwnBody)
{
	struct QuietCase
	{
		const char *what;
		bool is_player;
		bool attach;
	};
	for (const QuietCase &c : {QuietCase{"flying", false, false},
				 QuietCase{"attached", false, true}, QuietCase{"own body", true, false}}) {
		sounds.played.clear();
		LocalPlayer *me = client->getEnv().getLocalPlayer();
		const std::string name = c.is_player ? me->getName() : "test:walker";
		// Flying: ten nodes above the floor, no gravity.
		GenericCAO *obj = make(2, walker(false), v3f(20, c.attach ? 10 : 100, 80), v3f(20, 0, 0),
				v3f(), name, c.is_player);
		if (c.attach) {
			client->getEnv().addActiveObject(3, ACTIVEOBJECT_TYPE_GENERIC,
					vxtest::object_init_data("test:horse", false, 3, v3f(20, 10, 80), v3f(),
							10, {vxtest::properties_message(ObjectProperties())}));
			ASSERT_NE(client->getEnv().getActiveObject(3), nullptr);
			obj->setAttachment(3, "", v3f(), v3f(), false);
		}
		if (c.is_player)
			me->setPosition(v3f(20, 10, 80));
		for (int i = 0; i < 40; i++) {
			if (c.is_player)
				me->setPosition(me->getPosition() + v3f(1, 0, 0));
			obj->step(0.05f, &client->getEnv());
		}
		EXPECT_TRUE(sounds.played.empty()) << c.what;
		objects.clear();
		if (c.attach)
			client->getEnv().removeActiveObject(3);
	}
}

TEST_F(MovingObjects, AutomaticRotationTurnsTheNodeOneRadianPerSecond)
{
	ObjectProperties prop = walker(false);
	prop.automatic_rotate = 1.0f;
	GenericCAO *obj = make(1, prop, v3f(20, 10, 80), v3f());
	for (int i = 0; i < 4; i++)
		obj->step(0.25f, &client->getEnv());
	EXPECT_NEAR(obj->getSceneNode()->getRotation().Y, -57.29578f, 1e-3);
}

TEST_F(MovingObjects, FaceMovementFollowsTheVelocityWithItsOffset)
{
	struct FaceCase
	{
		f32 offset;
		f32 max_rate;
		std::vector<f32> yaws;
	};
	// Velocity along +Z: 90 degrees.
	for (const FaceCase &c : {FaceCase{0, -1, {90, 90}}, FaceCase{30, -1, {120, 120}},
				 FaceCase{0, 45, {45, 90, 90}}}) {
		ObjectProperties prop = walker(false);
		prop.automatic_face_movement_dir = true;
		prop.automatic_face_movement_dir_offset = c.offset;
		prop.automatic_face_movement_max_rotation_per_sec = c.max_rate;
		GenericCAO *obj = make(1, prop, v3f(20, 100, 80), v3f(0, 0, 10));
		std::vector<f32> yaws;
		for (size_t i = 0; i < c.yaws.size(); i++) {
			obj->step(1.0f, &client->getEnv());
			yaws.push_back(std::round(obj->getRotation().Y * 1000) / 1000);
		}
		EXPECT_EQ(yaws, c.yaws) << "offset " << c.offset << " rate " << c.max_rate;
		objects.clear();
	}
}

TEST_F(MovingObjects, TheOwnBodyShowsWhereThePlayerIs)
{
	LocalPlayer *me = client->getEnv().getLocalPlayer();
	GenericCAO *own = make(4, ObjectProperties(), v3f(0, 10, 0), v3f(), v3f(), me->getName(),
			true);
	ASSERT_TRUE(own->isLocalPlayer());
	// A position the server sent earlier must not pull the body back.
	own->processMessage(UnitSAO::generateUpdatePositionCommand(v3f(0, 10, 0), v3f(), v3f(),
			v3f(), true, false, 0.5f));
	for (f32 x : {10.0f, 20.0f, 30.0f}) {
		me->setPosition(v3f(x, 10, 0));
		own->step(0.05f, &client->getEnv());
		EXPECT_EQ(own->getPosition(), v3f(x, 10, 0));
	}
}

TEST_F(MovingObjects, AttachmentLoopsClosedByLateParentsEnd)
{
	const auto attach = [](u16 parent) {
		return vxtest::ObjectBytes().u8(8).u16(parent).str16("").v3(0, 0, 0).v3(0, 0, 0).u8(0)
				.str();
	};
	ClientEnvironment &env = client->getEnv();
	const auto add = [&](u16 id, std::vector<std::string> messages) {
		messages.insert(messages.begin(), vxtest::properties_message(ObjectProperties()));
		env.addActiveObject(id, ACTIVEOBJECT_TYPE_GENERIC,
				vxtest::object_init_data("test:thing", false, id, v3f(), v3f(), 10, messages));
		auto *obj = static_cast<GenericCAO *>(env.getActiveObject(id));
		obj->addToScene(textures.get(), smgr);
		return obj;
	};
	// 10 rides 11 before 11 exists; 11 arrives riding 10: neither could see
	// the loop when it was made.
	GenericCAO *a = add(10, {attach(11)});
	GenericCAO *b = add(11, {attach(10)});
	ASSERT_EQ(a->getParent(), b);
	ASSERT_EQ(b->getParent(), a);

	a->updateAttachments();
	b->step(0.1f, &env);
	a->step(0.1f, &env);
	const v3f p = a->getPosition();
	EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z));

	GenericCAO *c = add(12, {});
	c->setAttachment(10, "", v3f(), v3f(), false);
	EXPECT_EQ(c->getParent(), nullptr) << "a chain that goes round is refused";
}

// A rider is drawn where its mount is in the frame the mount moved, in
// whichever order the two were stepped; once the mount is gone, even with
// another object under its id, the rider never reaches the old one.
TEST_F(MovingObjects, RidersFollowTheirMountAndLetGoOfOneThatWent)
{
	ClientEnvironment &env = client->getEnv();
	const auto add = [&](u16 id, v3f pos, std::vector<std::string> messages) {
		messages.insert(messages.begin(), vxtest::properties_message(walker(false)));
		env.addActiveObject(id, ACTIVEOBJECT_TYPE_GENERIC,
				vxtest::object_init_data("test:thing", false, id, pos, v3f(), 10, messages));
		auto *obj = static_cast<GenericCAO *>(env.getActiveObject(id));
		obj->addToScene(textures.get(), smgr);
		return obj;
	};
	const std::string ride = vxtest::attachment_message(20, v3f(0, 10, 0));
	GenericCAO *mount = add(20, v3f(100, 0, 0), {});
	GenericCAO *rider = add(21, v3f(0, 0, 0), {ride});
	ASSERT_EQ(rider->getParent(), mount);

	for (const bool rider_first : {true, false}) {
		SCOPED_TRACE(rider_first ? "rider stepped first" : "mount stepped first");
		const v3f to = rider_first ? v3f(300, 0, 0) : v3f(-200, 0, 50);
		if (rider_first)
			rider->step(0.1f, &env);
		mount->processMessage(UnitSAO::generateUpdatePositionCommand(to, v3f(), v3f(), v3f(),
				false, false, 0.1f));
		mount->step(0.1f, &env);
		if (!rider_first)
			rider->step(0.1f, &env);
		smgr->getRootSceneNode()->OnAnimate(0);
		const v3f drawn = rider->getSceneNode()->getAbsolutePosition();
		EXPECT_NEAR(drawn.X, to.X, 1e-3);
		EXPECT_NEAR(drawn.Y, to.Y + 10, 1e-3);
		EXPECT_NEAR(drawn.Z, to.Z, 1e-3);
		rider->step(0.1f, &env);
		EXPECT_NEAR(rider->getSentPosition().X, to.X, 1e-3) << "the rider takes what was drawn";
		EXPECT_NEAR(rider->getPosition().Y, to.Y + 10, 1e-3);
	}
	// In the step after the camera offset moved, the placement the last
	// walk left is in the old offset: the rider still takes its mount's.
	env.setCameraOffset(v3s16(20, 0, -5));
	mount->step(0.1f, &env);
	rider->step(0.1f, &env);
	EXPECT_NEAR(rider->getSentPosition().X, -200, 1e-3);
	EXPECT_NEAR(rider->getSentPosition().Z, 50, 1e-3);
	env.setCameraOffset(v3s16(0, 0, 0));

	env.removeActiveObject(20);
	EXPECT_EQ(rider->getParent(), nullptr) << "the mount went";
	rider->step(0.1f, &env);
	GenericCAO *successor = add(20, v3f(0, 0, 0), {});
	EXPECT_EQ(rider->getParent(), successor) << "the id names the new object";
}

// Attaching one object updates its mount's place in the scene; an object
// already where it belongs keeps its place among the scene's nodes, which
// a frame's walk then visits in the order they were made.
TEST_F(MovingObjects, AttachingLeavesTheOtherObjectsInTheirOrder)
{
	ClientEnvironment &env = client->getEnv();
	std::vector<GenericCAO *> made;
	for (u16 id = 1; id <= 4; id++) {
		env.addActiveObject(id, ACTIVEOBJECT_TYPE_GENERIC,
				vxtest::object_init_data("test:thing", false, id, v3f(id * 10.0f, 0, 0), v3f(),
						10, {vxtest::properties_message(walker(false))}));
		made.push_back(static_cast<GenericCAO *>(env.getActiveObject(id)));
		made.back()->addToScene(textures.get(), smgr);
	}
	const auto order_under_root = [&] {
		std::vector<u16> ids;
		for (engine::scene::ISceneNode *node : smgr->getRootSceneNode()->getChildren())
			for (GenericCAO *obj : made)
				if (obj->getSceneNode() && obj->getSceneNode()->getParent() == node)
					ids.push_back(obj->getId());
		return ids;
	};
	ASSERT_EQ(order_under_root(), (std::vector<u16>{1, 2, 3, 4}));

	made[0]->processMessage(vxtest::attachment_message(2, v3f(0, 10, 0)));
	ASSERT_EQ(made[0]->getParent(), made[1]);
	EXPECT_EQ(order_under_root(), (std::vector<u16>{2, 3, 4}));
	for (GenericCAO *obj : made)
		obj->step(0.1f, &env);
	smgr->getRootSceneNode()->OnAnimate(0);
	EXPECT_EQ(order_under_root(), (std::vector<u16>{2, 3, 4}));
}
