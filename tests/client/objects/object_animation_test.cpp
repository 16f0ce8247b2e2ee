// What a "mesh" object does with a skinned model over the null driver: the
// server's track animations resolved against the mesh (with the warnings
// mod authors see), the local player's own walk animation taking over its
// body and giving it back, and bone overrides moving the joints, checked
// against a quaternion oracle written here.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "client/core/client.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/BoneSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMeshCache.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SkinnedMeshBuilder.h"
#include "engine/video/null_driver.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/client/objects/recording_object_textures.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"

namespace
{

using engine::scene::SkinnedMesh;

// Independent quaternions: (x, y, z, w), built from axis turns.
struct OracleQuat
{
	double x = 0, y = 0, z = 0, w = 1;
};

OracleQuat oracle_mul(const OracleQuat &a, const OracleQuat &b)
{
	return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
			a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
			a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
			a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Turns about X, then Y, then Z (degrees): the order the engine's Euler
// angles mean.
OracleQuat oracle_from_euler_degrees(double ex, double ey, double ez)
{
	const double k = M_PI / 360.0;
	const OracleQuat qx{std::sin(ex * k), 0, 0, std::cos(ex * k)};
	const OracleQuat qy{0, std::sin(ey * k), 0, std::cos(ey * k)};
	const OracleQuat qz{0, 0, std::sin(ez * k), std::cos(ez * k)};
	return oracle_mul(qz, oracle_mul(qy, qx));
}

OracleQuat oracle_slerp(OracleQuat a, const OracleQuat &b, double t)
{
	double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
	if (d < 0) {
		a = {-a.x, -a.y, -a.z, -a.w};
		d = -d;
	}
	const double theta = std::acos(std::min(1.0, d));
	if (theta < 1e-9)
		return a;
	const double wa = std::sin((1 - t) * theta) / std::sin(theta);
	const double wb = std::sin(t * theta) / std::sin(theta);
	return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

// Same rotation: q and -q are one rotation.
double oracle_same_rotation(const OracleQuat &a, const OracleQuat &b)
{
	return std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
}

// Two joints (a body and an arm on it) and two tracks of ten frames: the
// body sways in "walk", the arm waves in "wave".
SkinnedMesh *build_two_bone_mesh()
{
	engine::scene::SkinnedMeshBuilder builder;
	engine::scene::SSkinMeshBuffer *buf = builder.addMeshBuffer();
	for (const v3f &p : {v3f(0, 0, 0), v3f(1, 0, 0), v3f(0, 2, 0)})
		buf->VerticesStandard->Data.emplace_back(p, v3f(0, 0, 1), video::SColor(0xffffffff),
				core::vector2d<f32>(0, 0));
	buf->Indices->Data = {0, 1, 2};
	SkinnedMesh::SJoint *body = builder.addJoint(nullptr);
	body->name = "body";
	SkinnedMesh::SJoint *arm = builder.addJoint(body);
	arm->name = "arm";
	core::Transform on_body;
	on_body.translation = v3f(0, 1, 0);
	arm->localTransform = on_body;

	const char *names[] = {"walk", "wave"};
	SkinnedMesh::SJoint *moved[] = {body, arm};
	for (int t = 0; t < 2; t++) {
		SkinnedMesh::Animation anim;
		anim.name = names[t];
		SkinnedMesh::Keys keys;
		keys.rotation.pushBack(0, core::quaternion());
		keys.rotation.pushBack(10, core::quaternion(0, std::sin(0.5f), 0, std::cos(0.5f)));
		anim.keys.push_back({moved[t]->index, keys});
		builder.getMesh().Animations.push_back(anim);
	}
	builder.addWeight(body, 0, 0, 1);
	builder.addWeight(body, 0, 1, 1);
	builder.addWeight(arm, 0, 2, 1);
	return std::move(builder).finalize();
}

class AnimatedObjects : public ::testing::Test
{
protected:
	AnimatedObjects()
	{
		driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
		smgr = engine::scene::createSceneManager(driver, nullptr);
		textures = std::make_unique<vxtest::RecordingObjectTextures>(driver);
		ClientParts parts;
		parts.scene_manager = smgr;
		parts.textures = textures.get();
		client = f.makeClient(std::move(parts));
		// The model's bytes only mark it as received; the mesh itself is
		// the one built above, already in the cache.
		client->loadMedia("model", "arm.b3d", false);
		SkinnedMesh *mesh = build_two_bone_mesh();
		smgr->getMeshCache()->addMesh("arm.b3d", mesh);
		mesh->drop();
	}
	~AnimatedObjects() override
	{
		objects.clear();
		client.reset();
		smgr->drop();
		driver->drop();
	}
	GenericCAO *make(bool in_scene, const std::string &name = "test:thing",
			bool is_player = false)
	{
		objects.push_back(std::make_unique<GenericCAO>(client.get(), &client->getEnv()));
		GenericCAO *obj = objects.back().get();
		ObjectProperties prop;
		prop.visual = OBJECTVISUAL_MESH;
		prop.mesh = "arm.b3d";
		obj->initialize(vxtest::object_init_data(name, is_player, 9, v3f(), v3f(), 10,
				{vxtest::properties_message(prop)}));
		if (in_scene)
			obj->addToScene(textures.get(), smgr);
		return obj;
	}
	static engine::scene::AnimatedMeshSceneNode *nodeOf(GenericCAO *obj)
	{
		return dynamic_cast<engine::scene::AnimatedMeshSceneNode *>(
				obj->getAnimatedMeshSceneNode());
	}
	static engine::scene::TrackAnimSpec range(f32 from, f32 to, f32 speed = 5)
	{
		engine::scene::TrackAnimSpec spec;
		spec.min_frame = from;
		spec.max_frame = to;
		spec.speed = speed;
		spec.loop = true;
		spec.frame = from;
		return spec;
	}

	vxtest::ClientFixture f;
	video::IVideoDriver *driver;
	engine::scene::ISceneManager *smgr;
	std::unique_ptr<vxtest::RecordingObjectTextures> textures;
	std::unique_ptr<Client> client;
	std::vector<std::unique_ptr<GenericCAO>> objects;
};

} // namespace

TEST_F(AnimatedObjects, TrackIdsResolveAgainstTheMeshWithTheirWarnings)
{
	GenericCAO *obj = make(true);
	ASSERT_NE(nodeOf(obj), nullptr);
	struct TrackCase
	{
		ObjectTrackId id;
		engine::scene::TrackAnimSpec spec;
		std::optional<u16> stored;
		std::string warning; // empty: none
	};
	const std::vector<TrackCase> cases = {
			{u16(1), range(2, 40), 1, ""},
			{std::string("walk"), range(1, 3), 0, ""},
			{u16(3), range(1, 3), std::nullopt,
					"Track number 4 out of bounds for mesh arm.b3d (max: 2)"},
			{std::string("jump"), range(1, 3), std::nullopt,
					"Track name jump not found in mesh arm.b3d"},
	};
	for (const TrackCase &c : cases) {
		vxtest::LogCapture log(LL_WARNING);
		obj->applyTrackAnimation(c.id, c.spec);
		if (c.warning.empty())
			EXPECT_EQ(log.count("Track"), 0u);
		else
			EXPECT_EQ(log.count(c.warning), 1u);
		if (c.stored) {
			ASSERT_EQ(obj->getTrackAnimations().count(*c.stored), 1u);
			EXPECT_LE(obj->getTrackAnimations().at(*c.stored).max_frame, 10)
					<< "clamped to the track's last frame";
			EXPECT_EQ(nodeOf(obj)->getTracks().count(*c.stored), 1u);
		}
	}
	EXPECT_EQ(obj->getTrackAnimations().size(), 2u);
}

TEST_F(AnimatedObjects, NoAnimationOnAMeshWithoutTracksIsSilent)
{
	client->loadMedia("model", "still.b3d", false);
	engine::scene::SkinnedMeshBuilder builder;
	builder.addMeshBuffer();
	SkinnedMesh *still = std::move(builder).finalize();
	smgr->getMeshCache()->addMesh("still.b3d", still);
	still->drop();

	objects.push_back(std::make_unique<GenericCAO>(client.get(), &client->getEnv()));
	GenericCAO *obj = objects.back().get();
	ObjectProperties prop;
	prop.visual = OBJECTVISUAL_MESH;
	prop.mesh = "still.b3d";
	obj->initialize(vxtest::object_init_data("test:still", false, 9, v3f(), v3f(), 10,
			{vxtest::properties_message(prop)}));
	obj->addToScene(textures.get(), smgr);

	vxtest::LogCapture log(LL_WARNING);
	obj->applyTrackAnimation(u16(0), range(0, 0));
	EXPECT_EQ(log.count("animation"), 0u);
	EXPECT_TRUE(obj->getTrackAnimations().empty());
	obj->applyTrackAnimation(u16(0), range(1, 5));
	EXPECT_EQ(log.count("Tried to change animation of mesh still.b3d, but mesh has no "
						"predefined animations"),
			1u);
}

TEST_F(AnimatedObjects, AnimationBeforeTheScenePlaysOnceAdded)
{
	GenericCAO *obj = make(false);
	obj->applyTrackAnimation(u16(1), range(2, 8));
	EXPECT_EQ(obj->getPendingTrackAnimations().size(), 1u);
	obj->addToScene(textures.get(), smgr);
	EXPECT_TRUE(obj->getPendingTrackAnimations().empty());
	ASSERT_EQ(nodeOf(obj)->getTracks().count(1), 1u);
	EXPECT_EQ(nodeOf(obj)->getTracks().at(1).min_frame, 2);
}

TEST_F(AnimatedObjects, LocalWalkTakesOverAndGivesBack)
{
	LocalPlayer *player = client->getEnv().getLocalPlayer();
	ASSERT_NE(player, nullptr);
	player->local_animations[0] = v2f(0, 79);
	player->local_animations[1] = v2f(168, 187);
	player->local_animation_speed = 30;
	GenericCAO *obj = make(true, player->getName(), true);
	ASSERT_TRUE(obj->isLocalPlayer());
	engine::scene::AnimatedMeshSceneNode *node = nodeOf(obj);

	obj->setLocalPlayerAnimation(LocalPlayerAnimation::Walk, 30 * 0.5f);
	ASSERT_EQ(node->getTracks().size(), 1u);
	const engine::scene::TrackAnimSpec walk = node->getTracks().at(0);
	EXPECT_EQ(walk.min_frame, 168);
	EXPECT_EQ(walk.max_frame, 187);
	EXPECT_EQ(walk.speed, 15);
	EXPECT_TRUE(walk.loop);
	EXPECT_TRUE(obj->isLocalAnimationShown());

	node->advanceAnimations(0.2f);
	const f32 frame_before = node->getTracks().at(0).frame;
	obj->applyTrackAnimation(u16(0), range(168, 187));
	EXPECT_EQ(node->getTracks().at(0).frame, frame_before) << "the same range does not restart";
	EXPECT_TRUE(obj->isLocalAnimationShown());

	obj->applyTrackAnimation(u16(1), range(2, 6));
	EXPECT_FALSE(obj->isLocalAnimationShown()) << "another range ends the local animation";
	EXPECT_EQ(node->getTracks().count(1), 1u);
	EXPECT_EQ(node->getTracks().at(1).min_frame, 2);
}

TEST_F(AnimatedObjects, RotationOverrideFollowsTheSlerpIncludingThePoles)
{
	GenericCAO *obj = make(true);
	engine::scene::AnimatedMeshSceneNode *node = nodeOf(obj);
	engine::scene::BoneSceneNode *arm = node->getJointNode("arm");
	ASSERT_NE(arm, nullptr);

	struct PoleCase
	{
		v3f degrees;
	};
	for (const PoleCase &c : {PoleCase{{30, 60, 10}}, PoleCase{{0, 90, 30}},
				 PoleCase{{0, -90, -45}}, PoleCase{{170, 20, -100}}}) {
		// Absolute rotation from the rest pose, over 2 s.
		obj->processMessage(vxtest::ObjectBytes()
						.u8(GenericCAO::CMD_UPDATE_BONE_OVERRIDE)
						.str16("arm")
						.v3(0, 0, 0)
						.v3(c.degrees.X, c.degrees.Y, c.degrees.Z)
						.v3(1, 1, 1)
						.f32(0)
						.f32(2)
						.f32(0)
						.u8(2)
						.str());
		const OracleQuat from = OracleQuat{};
		const OracleQuat to = oracle_from_euler_degrees(c.degrees.X, c.degrees.Y, c.degrees.Z);
		f32 previous = 0;
		for (f32 t : {0.5f, 1.0f, 2.0f, 3.0f}) {
			node->animateJoints();
			obj->animateBoneOverrides(t - previous);
			previous = t;
			const v3f e = arm->getRotation();
			const OracleQuat shown = oracle_from_euler_degrees(e.X, e.Y, e.Z);
			const OracleQuat want = oracle_slerp(from, to, std::min(1.0f, t / 2));
			EXPECT_NEAR(oracle_same_rotation(shown, want), 1.0, 1e-5)
					<< "at " << t << " s towards " << c.degrees.X << "," << c.degrees.Y << ","
					<< c.degrees.Z;
		}
		// The next override starts from the identity again.
		obj->processMessage(vxtest::ObjectBytes()
						.u8(GenericCAO::CMD_UPDATE_BONE_OVERRIDE)
						.str16("arm")
						.v3(0, 0, 0)
						.v3(0, 0, 0)
						.v3(1, 1, 1)
						.f32(0)
						.f32(0)
						.f32(0)
						.u8(0)
						.str());
		obj->animateBoneOverrides(0.0f);
		EXPECT_EQ(obj->getBoneOverrides().count("arm"), 0u)
				<< "a neutral override goes once its interpolation ran out";
	}
}

TEST_F(AnimatedObjects, NeutralOverrideStaysUntilItsInterpolationRanOut)
{
	GenericCAO *obj = make(true);
	auto neutral_over = [](f32 seconds) {
		return vxtest::ObjectBytes()
				.u8(GenericCAO::CMD_UPDATE_BONE_OVERRIDE)
				.str16("arm")
				.v3(0, 0, 0)
				.v3(0, 0, 0)
				.v3(1, 1, 1)
				.f32(0)
				.f32(seconds)
				.f32(0)
				.u8(0)
				.str();
	};
	obj->processMessage(neutral_over(1.0f));
	obj->animateBoneOverrides(0.6f);
	EXPECT_EQ(obj->getBoneOverrides().count("arm"), 1u);
	obj->animateBoneOverrides(0.6f);
	EXPECT_EQ(obj->getBoneOverrides().count("arm"), 0u);
}

TEST_F(AnimatedObjects, ScaleOverridesRelativeAndAbsolute)
{
	GenericCAO *obj = make(true);
	engine::scene::AnimatedMeshSceneNode *node = nodeOf(obj);
	engine::scene::BoneSceneNode *arm = node->getJointNode("arm");
	ASSERT_NE(arm, nullptr);
	struct ScaleCase
	{
		v3f animated;
		u8 absolute;
		v3f want;
	};
	for (const ScaleCase &c : {ScaleCase{{3, 3, 3}, 0, {6, 6, 6}},
				 ScaleCase{{3, 3, 3}, 4, {2, 2, 2}}}) {
		obj->processMessage(vxtest::ObjectBytes()
						.u8(GenericCAO::CMD_UPDATE_BONE_OVERRIDE)
						.str16("arm")
						.v3(0, 0, 0)
						.v3(0, 0, 0)
						.v3(2, 2, 2)
						.f32(0)
						.f32(0)
						.f32(0)
						.u8(c.absolute)
						.str());
		arm->setScale(c.animated);
		obj->animateBoneOverrides(0.1f);
		EXPECT_EQ(arm->getScale(), c.want) << "absolute bits " << (int)c.absolute;
	}
}

TEST_F(AnimatedObjects, HostileOverridesNeverReachTheJointAsNaN)
{
	GenericCAO *obj = make(true);
	engine::scene::BoneSceneNode *arm = nodeOf(obj)->getJointNode("arm");
	ASSERT_NE(arm, nullptr);
	const f32 nan = std::nanf("");
	obj->processMessage(vxtest::ObjectBytes()
					.u8(GenericCAO::CMD_UPDATE_BONE_OVERRIDE)
					.str16("arm")
					.v3(1e30f, nan, 0)
					.v3(1e30f, -1e30f, nan)
					.v3(INFINITY, 2, 2)
					.f32(nan)
					.f32(-1)
					.f32(INFINITY)
					.u8(0)
					.str());
	obj->processMessage(vxtest::ObjectBytes()
					.u8(GenericCAO::CMD_UPDATE_BONE_OVERRIDE)
					.str16(std::string(65535, 'b'))
					.v3(1, 1, 1)
					.v3(1, 1, 1)
					.str());
	for (int i = 0; i < 3; i++) {
		nodeOf(obj)->animateJoints();
		obj->animateBoneOverrides(0.5f);
		for (const v3f &v : {arm->getPosition(), arm->getRotation(), arm->getScale()})
			EXPECT_TRUE(std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z))
					<< v.X << " " << v.Y << " " << v.Z;
	}
}

TEST_F(AnimatedObjects, AttachmentsFollowParentsAndBonesAndDetachWhereShown)
{
	GenericCAO::registerObjectType();
	ClientEnvironment &env = client->getEnv();
	ObjectProperties cube;
	cube.visual = OBJECTVISUAL_CUBE;
	env.addActiveObject(5, ACTIVEOBJECT_TYPE_GENERIC,
			vxtest::object_init_data("test:child", false, 5, v3f(-50, 0, 0), v3f(), 10,
					{vxtest::properties_message(cube)}));
	auto *child = static_cast<GenericCAO *>(env.getActiveObject(5));
	ASSERT_NE(child, nullptr);
	// The fixture's client hands the environment no scene.
	child->addToScene(textures.get(), smgr);

	vxtest::LogCapture warnings(LL_WARNING);
	child->setAttachment(5, "", v3f(), v3f(), false);
	EXPECT_EQ(child->getParent(), nullptr) << "attaching to itself changes nothing";
	EXPECT_TRUE(warnings.lines().empty()) << "and says nothing";

	child->setAttachment(6, "arm", v3f(), v3f(), false);
	EXPECT_EQ(child->getParent(), nullptr) << "the parent is not known yet";
	object_t stored = 0;
	child->getAttachment(&stored, nullptr, nullptr, nullptr, nullptr);
	EXPECT_EQ(stored, 6) << "but its id is kept";

	ObjectProperties mesh;
	mesh.visual = OBJECTVISUAL_MESH;
	mesh.mesh = "arm.b3d";
	env.addActiveObject(6, ACTIVEOBJECT_TYPE_GENERIC,
			vxtest::object_init_data("test:parent", false, 6, v3f(100, 0, 0), v3f(), 10,
					{vxtest::properties_message(mesh)}));
	auto *parent = static_cast<GenericCAO *>(env.getActiveObject(6));
	ASSERT_NE(parent, nullptr);
	parent->addToScene(textures.get(), smgr);
	child->updateAttachments();
	ASSERT_EQ(child->getParent(), parent) << "found once it exists";
	const v3f on_arm = child->getPosition();
	EXPECT_NEAR(on_arm.X, 100, 1e-3) << on_arm.X << " " << on_arm.Y << " " << on_arm.Z;
	EXPECT_NEAR(on_arm.Y, 1, 1e-3) << "the arm joint sits one unit up the body";

	child->setAttachment(0, "", v3f(), v3f(), false);
	child->setAttachment(6, "arm", v3f(), v3f(), false);
	child->setAttachment(6, "arm", v3f(), v3f(), false);
	EXPECT_EQ(parent->getAttachmentChildIds().size(), 1u) << "sent twice, listed once";

	child->setAttachment(6, "tail", v3f(), v3f(), false);
	EXPECT_NEAR(child->getPosition().Y, 1, 1e-3) << "a bone the mesh lacks moves nothing";

	child->setAttachment(6, "arm", v3f(), v3f(), false);
	child->step(0.1f, &env);
	child->setAttachment(0, "", v3f(), v3f(), false);
	EXPECT_EQ(child->getParent(), nullptr);
	EXPECT_TRUE(parent->getAttachmentChildIds().empty());
	const v3f detached = child->getPosition();
	EXPECT_NEAR(detached.X, 100, 1e-3) << "detached where it was last shown";
	EXPECT_NEAR(detached.Y, 1, 1e-3);
}

TEST_F(AnimatedObjects, TheStepChoosesTheLocalAnimationFromTheControls)
{
	LocalPlayer *player = client->getEnv().getLocalPlayer();
	player->local_animations[0] = v2f(0, 79);
	player->local_animations[1] = v2f(168, 187);
	player->local_animations[2] = v2f(189, 198);
	player->local_animations[3] = v2f(200, 219);
	player->local_animation_speed = 30;
	GenericCAO *obj = make(true, player->getName(), true);
	// The own body counts as shown after an attachment message.
	obj->setAttachment(0, "", v3f(), v3f(), false);
	ASSERT_TRUE(obj->isVisible());
	engine::scene::AnimatedMeshSceneNode *node = nodeOf(obj);

	struct ControlCase
	{
		f32 movement_speed;
		bool sneak, dig;
		f32 min_frame, speed;
	};
	for (const ControlCase &c : {ControlCase{0.5f, false, false, 168, 15},
				 ControlCase{0.5f, true, false, 168, 7.5f}, ControlCase{0, false, true, 189, 30},
				 ControlCase{1, false, true, 200, 30}, ControlCase{0, false, false, 0, 30}}) {
		player->control.movement_speed = c.movement_speed;
		player->control.sneak = c.sneak;
		player->control.dig = c.dig;
		obj->step(0.01f, &client->getEnv());
		ASSERT_EQ(node->getTracks().count(0), 1u);
		EXPECT_EQ(node->getTracks().at(0).min_frame, c.min_frame)
				<< "speed " << c.movement_speed << " sneak " << c.sneak << " dig " << c.dig;
		EXPECT_EQ(node->getTracks().at(0).speed, c.speed);
	}
}
