// The client's object registry over the modify-safe map, and the client
// environment's step: sub-steps, fall damage, objects stepped, added,
// messaged and removed, and objects selected along a ray.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "base/math/container.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/core/client_environment.h"
#include "client/core/server_data_limits.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

using namespace vxtest;

namespace
{

// A client object that records what is called on it.
class RecordingObject : public ClientActiveObject
{
public:
	RecordingObject(object_t id, std::vector<std::string> *log = nullptr) :
			ClientActiveObject(id, nullptr, nullptr), log(log)
	{
	}
	u8 getType() const override { return ACTIVEOBJECT_TYPE_GENERIC; }
	void initialize(const std::string &data) override
	{
		note("init " + data);
		if (data == "bad")
			throw SerializationError("cut short");
	}
	void processMessage(const std::string &data) override
	{
		note("message " + data);
		if (data == "bad")
			throw SerializationError("unknown command");
	}
	void step(float dtime, ClientEnvironment *env) override
	{
		note("step " + std::to_string(getId()));
		if (on_step)
			on_step();
	}
	void removeFromScene(bool permanent) override { note("removed " + std::to_string(getId())); }
	v3f getPosition() const override { return position; }
	bool getSelectionBox(aabb3f *box) const override
	{
		*box = selection;
		return true;
	}
	bool getSelectionRotation(core::quaternion *r) const override
	{
		*r = rotation;
		return rotated;
	}
	const ItemGroupList &getArmorGroups() const override { return armor; }
	bool isLocalPlayer() const override { return local; }
	bool isPlayer() const override { return player; }
	const std::string &getName() const override { return name; }
	PointabilityType getPointability() const override { return pointable; }

	void note(const std::string &s)
	{
		if (log)
			log->push_back(s);
	}

	std::vector<std::string> *log;
	std::function<void()> on_step;
	v3f position;
	aabb3f selection{-5, -5, -5, 5, 5, 5};
	core::quaternion rotation;
	bool rotated = false;
	ItemGroupList armor;
	bool local = false;
	bool player = false;
	std::string name;
	PointabilityType pointable = POINTABLE;
};

// Kinds stay registered for the whole process: the test kind hands out
// whatever the running test sets.
constexpr u8 k_recording_type = 200;

std::function<std::unique_ptr<RecordingObject>()> &next_recording_object()
{
	static std::function<std::unique_ptr<RecordingObject>()> make;
	return make;
}

void register_recording_type()
{
	static const bool registered = [] {
		ClientActiveObject::registerType(k_recording_type,
				[](Client *, ClientEnvironment *) -> std::unique_ptr<ClientActiveObject> {
					if (!next_recording_object())
						return nullptr;
					return next_recording_object()();
				});
		return true;
	}();
	(void)registered;
}

// A client-only object that asks to be removed on its n-th step.
class CountdownObject : public ClientSimpleObject
{
public:
	CountdownObject(int steps, std::vector<std::string> *log, std::string name) :
			steps(steps), log(log), name(std::move(name))
	{
	}
	void step(float dtime) override
	{
		log->push_back("simple " + name);
		if (--steps == 0)
			m_to_be_removed = true;
	}
	int steps;
	std::vector<std::string> *log;
	std::string name;
};

bool logged(const LogCapture &log, const std::string &text)
{
	for (const std::string &line : log.lines())
		if (line.find(text) != std::string::npos)
			return true;
	return false;
}


} // namespace

TEST(ModifySafeMapInUse, PutAndTakeDuringNestedWalks)
{
	ModifySafeMap<u16, std::unique_ptr<int>> map;
	for (u16 k = 1; k <= 3; k++)
		map.assign(k, std::make_unique<int>(k));
	std::vector<u16> outer_seen;
	{
		auto outer = map.openIteration();
		for (auto &e : outer) {
			if (!e.second)
				continue;
			outer_seen.push_back(e.first);
			if (e.first == 1) {
				auto inner = map.openIteration();
				for (auto &f : inner)
					(void)f;
				// Taken during the walk: passed as empty, not visited.
				EXPECT_EQ(*map.extract(3), 3);
				map.assign(10, std::make_unique<int>(10));
				// Put during a walk is found at once.
				EXPECT_EQ(*map.lookup(10), 10);
			}
		}
		EXPECT_FALSE(map.empty());
	}
	EXPECT_EQ(outer_seen, (std::vector<u16>{1, 2}));
	EXPECT_EQ(map.size(), 3u);
	EXPECT_FALSE(map.lookup(3));
	EXPECT_EQ(*map.lookup(10), 10);
}

TEST(ModifySafeMapInUse, GarbageIsCollectedAtHalfOfThirtyOrMore)
{
	for (int removed : {20, 19}) {
		SCOPED_TRACE(removed);
		ModifySafeMap<u16, std::unique_ptr<int>> map;
		for (u16 k = 1; k <= 40; k++)
			map.assign(k, std::make_unique<int>(k));
		{
			auto walk = map.openIteration();
			for (u16 k = 1; k <= removed; k++)
				map.extract(k);
		}
		EXPECT_EQ(map.size(), 40u - removed);
		EXPECT_EQ(map.storedCount(), removed == 20 ? 20u : 40u);
	}
}

TEST(ClientObjectManager, FreeIdsWrapPastTheTopAndSkipTakenIds)
{
	client::ActiveObjectMgr mgr;
	ASSERT_TRUE(mgr.registerObject(std::make_unique<RecordingObject>(65535)));
	ASSERT_TRUE(mgr.registerObject(std::make_unique<RecordingObject>(1)));
	// Each thread counts on from the last id it gave: walk this one's
	// counter up to 65534.
	while (mgr.getFreeId() != 65534) {
	}
	// 65535 and 1 are taken, 0 is never given: the next is 2.
	auto obj = std::make_unique<RecordingObject>(0);
	RecordingObject *raw = obj.get();
	ASSERT_TRUE(mgr.registerObject(std::move(obj)));
	EXPECT_EQ(raw->getId(), 2);
	mgr.clear();
}

TEST(ClientObjectManager, ATakenIdIsRefusedAndTheOldObjectStays)
{
	LogCapture info(LL_INFO);
	std::vector<std::string> log;
	client::ActiveObjectMgr mgr;
	ASSERT_TRUE(mgr.registerObject(std::make_unique<RecordingObject>(7, &log)));
	EXPECT_FALSE(mgr.registerObject(std::make_unique<RecordingObject>(7, &log)));
	EXPECT_TRUE(logged(info, "Client::ActiveObjectMgr::registerObject(): id is not free (7)"));
	EXPECT_NE(mgr.getActiveObject(7), nullptr);
	mgr.removeObject(7);
	mgr.removeObject(7);
	EXPECT_TRUE(logged(info, "Client::ActiveObjectMgr::removeObject(): id=7 not found"));
	EXPECT_EQ(log, (std::vector<std::string>{"removed 7"}));
}

TEST(ClientObjectManager, RemovalAndAdditionDuringAStep)
{
	std::vector<std::string> log;
	client::ActiveObjectMgr mgr;
	for (u16 id : {1, 2, 3})
		ASSERT_TRUE(mgr.registerObject(std::make_unique<RecordingObject>(id, &log)));
	static_cast<RecordingObject *>(mgr.getActiveObject(1))->on_step = [&] {
		mgr.removeObject(2);
		mgr.registerObject(std::make_unique<RecordingObject>(4, &log));
	};
	auto step = [&] {
		mgr.step(0.1f, [](ClientActiveObject *o) { o->step(0.1f, nullptr); });
	};
	step();
	EXPECT_EQ(log, (std::vector<std::string>{"step 1", "removed 2", "step 3"}));
	log.clear();
	static_cast<RecordingObject *>(mgr.getActiveObject(1))->on_step = nullptr;
	step();
	EXPECT_EQ(log, (std::vector<std::string>{"step 1", "step 3", "step 4"}));
	mgr.clear();
}

TEST(ClientObjectManager, SelectableObjectsAlongALine)
{
	client::ActiveObjectMgr mgr;
	struct Placed
	{
		u16 id;
		v3f pos;
	};
	// Boxes of half diagonal sqrt(75) ~ 8.66 around their positions; the
	// line runs from the origin to x = 100.
	const Placed placed[] = {
		{1, {50, 0, 0}},   // on the line
		{2, {-20, 0, 0}},  // behind the start
		{3, {-8, 0, 0}},   // behind, but its sphere reaches the start
		{4, {120, 0, 0}},  // beyond the end
		{5, {105, 0, 0}},  // beyond, sphere reaches the end
		{6, {50, 20, 0}},  // beside the line
	};
	for (const Placed &p : placed) {
		auto obj = std::make_unique<RecordingObject>(p.id);
		obj->position = p.pos;
		ASSERT_TRUE(mgr.registerObject(std::move(obj)));
	}
	auto found = mgr.getActiveSelectableObjects(core::line3d<f32>({0, 0, 0}, {100, 0, 0}));
	std::map<u16, f32> by_id;
	for (const auto &d : found)
		by_id[d.obj->getId()] = d.d;
	EXPECT_EQ(by_id, (std::map<u16, f32>{{1, 50.0f}, {3, -8.0f}, {5, 105.0f}}));

	// A zero-length line finds what contains its start.
	found = mgr.getActiveSelectableObjects(core::line3d<f32>({-8, 0, 0}, {-8, 0, 0}));
	ASSERT_EQ(found.size(), 1u);
	EXPECT_EQ(found[0].obj->getId(), 3);
	mgr.clear();
}

class ClientEnvStep : public ::testing::Test
{
protected:
	ClientEnvStep() : game(TestGameDef::CLIENT)
	{
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
		player = env->getLocalPlayer();
	}

	std::vector<ClientEnvEvent> drain()
	{
		std::vector<ClientEnvEvent> out;
		while (env->hasClientEnvEvents())
			out.push_back(env->getClientEnvEvent());
		return out;
	}

	GlobalSettings settings;
	TestGameDef game;
	std::unique_ptr<ClientEnvironment> env;
	LocalPlayer *player;
};

TEST_F(ClientEnvStep, SubStepsStayShortAndBounded)
{
	const f32 inf = std::numeric_limits<f32>::infinity();
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	struct SubStepCase
	{
		const char *what;
		v3f speed;
		f32 dtime;
		f32 sub_step;
		u32 count;
	} cases[] = {
		{"standing still", {0, 0, 0}, 0.1f, 0.01f, 10},
		{"200 units/s", {200, 0, 0}, 0.1f, 0.005f, 20},
		{"a long stall is cut to 2.5 s", {0, 0, 0}, 4.0f, 0.01f, 250},
		{"1e9 units/s is bounded", {1e9f, 0, 0}, 0.1f, 0.1f / 250, 250},
		{"infinite speed is held at the limit", {inf, 0, 0}, 0.1f, 0.1f / 250, 250},
		{"NaN speed stands still", {nan, 0, 0}, 0.1f, 0.01f, 10},
		{"dtime 0 moves nothing", {0, 0, 0}, 0.0f, 0.0f, 0},
	};
	for (const SubStepCase &c : cases) {
		SCOPED_TRACE(c.what);
		player->setSpeed(c.speed);
		player->setPosition(v3f(0, 0, 0));
		env->step(c.dtime);
		EXPECT_EQ(env->getLastSubStepCount(), c.count);
		EXPECT_NEAR(env->getLastSubStep(), c.sub_step, 1e-6);
		EXPECT_TRUE(std::isfinite(player->getPosition().X));
	}
}

TEST_F(ClientEnvStep, FallDamage)
{
	ContentFeatures soft;
	soft.name = "soft";
	soft.groups["fall_damage_add_percent"] = -100;
	const content_t soft_id = game.node(std::move(soft));
	ContentFeatures hard;
	hard.name = "hard";
	hard.groups["fall_damage_add_percent"] = 100;
	const content_t hard_id = game.node(std::move(hard));
	ClientMap &map = env->getClientMap();
	map.emergeSector(v2s16(0, 0))->createBlankBlock(0);
	map.setNode(v3s16(1, 0, 0), MapNode(soft_id));
	map.setNode(v3s16(2, 0, 0), MapNode(hard_id));

	RecordingObject *own = nullptr;
	register_recording_type();
	next_recording_object() = [&] {
		auto o = std::make_unique<RecordingObject>(0);
		o->local = true;
		own = o.get();
		return o;
	};
	env->addActiveObject(1, k_recording_type, "");
	next_recording_object() = nullptr;
	ASSERT_NE(own, nullptr);

	struct FallCase
	{
		const char *what;
		f32 old_y, new_y;
		CollisionType type;
		v3s16 node;
		ItemGroupList armor;
		u16 hp_before;
		std::vector<u16> damage;
	} cases[] = {
		{"149 units/s", -149, 0, COLLISION_NODE, {0, 0, 0}, {}, 20, {1}},
		{"exactly 140", -140, 0, COLLISION_NODE, {0, 0, 0}, {}, 20, {}},
		{"rising is no fall", 149, 300, COLLISION_NODE, {0, 0, 0}, {}, 20, {}},
		{"node factor 0", -400, 0, COLLISION_NODE, {1, 0, 0}, {}, 20, {}},
		{"node doubles", -149, 0, COLLISION_NODE, {2, 0, 0}, {}, 20, {16}},
		{"immortal", -400, 0, COLLISION_NODE, {0, 0, 0}, {{"immortal", 1}}, 20, {}},
		{"player factor on a node", -149, 0, COLLISION_NODE, {0, 0, 0},
				{{"fall_damage_add_percent", 100}}, 20, {16}},
		{"an object ignores the player factor", -149, 0, COLLISION_OBJECT, {0, 0, 0},
				{{"fall_damage_add_percent", 100}}, 20, {1}},
		{"damage above HP", -1000, 0, COLLISION_NODE, {0, 0, 0}, {}, 5, {86}},
	};
	for (const FallCase &c : cases) {
		SCOPED_TRACE(c.what);
		own->armor = c.armor;
		player->hp = c.hp_before;
		CollisionInfo info;
		info.type = c.type;
		info.node_p = c.node;
		info.old_speed = v3f(0, c.old_y, 0);
		info.new_speed = v3f(0, c.new_y, 0);
		env->applyFallDamage({info});
		std::vector<u16> got;
		for (const ClientEnvEvent &e : drain()) {
			EXPECT_EQ(e.type, ClientEnvEventType::PlayerDamage);
			EXPECT_TRUE(e.report_to_server);
			got.push_back(e.damage_amount);
		}
		EXPECT_EQ(got, c.damage);
		const u16 total = got.empty() ? 0 : got[0];
		EXPECT_EQ(player->hp, c.hp_before > total ? c.hp_before - total : 0);
	}
}

TEST_F(ClientEnvStep, ObjectsComeGoAndTakeMessages)
{
	LogCapture info(LL_INFO);
	LogCapture errors(LL_ERROR);
	std::vector<std::string> log;
	register_recording_type();
	next_recording_object() = [&] { return std::make_unique<RecordingObject>(0, &log); };
	env->addActiveObject(5, k_recording_type, "bad");
	env->addActiveObject(6, k_recording_type, "ok");
	env->addActiveObject(7, 42, "x");
	// A taken id: nothing of the new object runs.
	env->addActiveObject(6, k_recording_type, "again");
	next_recording_object() = nullptr;

	// Bad init data is logged, and the object registered all the same.
	ASSERT_NE(env->getActiveObject(5), nullptr);
	EXPECT_EQ(env->getActiveObject(7), nullptr);
	EXPECT_TRUE(logged(info, "ClientEnvironment::addActiveObject(): id=7 type=*: Couldn't create object"));

	env->processActiveObjectMessage(6, "hello");
	env->processActiveObjectMessage(6, "bad");
	env->processActiveObjectMessage(99, "lost");
	EXPECT_TRUE(logged(info, "ClientEnvironment::processActiveObjectMessage(): got message for "
			"id=99, which doesn't exist."));

	static_cast<RecordingObject *>(env->getActiveObject(5))->on_step = [&] {
		env->removeActiveObject(6);
	};
	env->step(0.05f);
	env->removeActiveObject(99);
	EXPECT_TRUE(logged(errors, "ClientEnvironment::addActiveObject(): id=5 type=\xc8: "
			"SerializationError in initialize(): cut short: init_data=\"bad\""));
	EXPECT_TRUE(logged(errors, "ClientEnvironment::processActiveObjectMessage(): id=6 type=101 "
			"SerializationError in processMessage(): unknown command"));
	// The refused duplicate never read its init data nor entered the scene.
	EXPECT_EQ(log, (std::vector<std::string>{"init bad", "init ok", "message hello",
			"message bad", "step 5", "removed 6"}));
	EXPECT_EQ(env->getActiveObject(6), nullptr);
	// The objects write to the log until the environment is gone.
	env.reset();
}

TEST_F(ClientEnvStep, ActiveObjectsAreTakenUpToTheLimitAndNotOnePast)
{
	// The real limit, not a lowered one: at it every object is kept, the
	// next is left out with one warning, and room made by a removal is
	// taken again (with a note of how many were left out meanwhile).
	register_recording_type();
	next_recording_object() = [] { return std::make_unique<RecordingObject>(0); };
	const size_t limit = server_limits::k_active_objects;
	LogCapture warnings(LL_WARNING);
	LogCapture info(LL_INFO);
	for (u32 id = 1; id <= limit; id++)
		env->addActiveObject((u16)id, k_recording_type, "");
	EXPECT_EQ(env->getObjectManager().size(), limit);
	EXPECT_NE(env->getActiveObject((u16)limit), nullptr);
	EXPECT_EQ(warnings.count("active objects at once"), 0u);

	env->addActiveObject((u16)(limit + 1), k_recording_type, "");
	env->addActiveObject((u16)(limit + 2), k_recording_type, "");
	EXPECT_EQ(env->getObjectManager().size(), limit);
	EXPECT_EQ(env->getActiveObject((u16)(limit + 1)), nullptr);
	EXPECT_EQ(warnings.lines(), std::vector<std::string>{"Client: the server adds more than " +
			std::to_string(limit) + " active objects at once; further ones are left out"});

	env->removeActiveObject(1);
	env->addActiveObject((u16)(limit + 3), k_recording_type, "");
	EXPECT_NE(env->getActiveObject((u16)(limit + 3)), nullptr);
	EXPECT_EQ(env->getObjectManager().size(), limit);
	EXPECT_TRUE(logged(info, "Client: 2 active objects past the limit were left out"));
	next_recording_object() = nullptr;
}

TEST_F(ClientEnvStep, RotatedSelectionBoxIsHitOnlyWhenTurned)
{
	auto obj = std::make_unique<RecordingObject>(3);
	RecordingObject *raw = obj.get();
	// A thin box along x, 20 units ahead on the z axis.
	raw->position = v3f(0, 0, 20);
	raw->selection = aabb3f(-10, -1, -1, 10, 1, 1);
	ASSERT_TRUE(env->getObjectManager().registerObject(std::move(obj)));
	// The line passes 5 units to the side at x = 5, along z.
	const core::line3d<f32> line({5, 0, 0}, {5, 0, 40});
	std::vector<PointedThing> hits;
	env->getSelectedActiveObjects(line, hits, std::nullopt);
	ASSERT_EQ(hits.size(), 1u);

	// Turned 90 degrees about y, the box lies along z and the line misses.
	const f32 s = std::sin(std::numbers::pi_v<f32> / 4);
	raw->rotation = core::quaternion(0, s, 0, std::cos(std::numbers::pi_v<f32> / 4));
	raw->rotated = true;
	hits.clear();
	env->getSelectedActiveObjects(line, hits, std::nullopt);
	EXPECT_TRUE(hits.empty());

	// A line across z at 25 misses the unturned box (z 19 to 21) and hits
	// the turned one (z 10 to 30).
	hits.clear();
	env->getSelectedActiveObjects(core::line3d<f32>({-40, 0, 25}, {40, 0, 25}), hits,
			std::nullopt);
	ASSERT_EQ(hits.size(), 1u);
	EXPECT_NEAR(hits[0].intersection_point.X, -1.0f, 1e-3);
	raw->rotated = false;
	hits.clear();
	env->getSelectedActiveObjects(core::line3d<f32>({-40, 0, 25}, {40, 0, 25}), hits,
			std::nullopt);
	EXPECT_TRUE(hits.empty());
	raw->rotated = true;

	// On the axis it is hit at its near end, 10 units in front of it.
	hits.clear();
	env->getSelectedActiveObjects(core::line3d<f32>({0, 0, 0}, {0, 0, 40}), hits,
			std::nullopt);
	ASSERT_EQ(hits.size(), 1u);
	EXPECT_EQ(hits[0].object_id, 3);
	EXPECT_NEAR(hits[0].intersection_point.Z, 10.0f, 1e-3);
	EXPECT_NEAR(hits[0].distanceSq, 100.0f, 1e-2);
}

TEST_F(ClientEnvStep, TheLocalPlayersObjectIsKept)
{
	LogCapture errors(LL_ERROR);
	register_recording_type();
	next_recording_object() = [] {
		auto o = std::make_unique<RecordingObject>(0);
		o->local = true;
		return o;
	};
	env->addActiveObject(9, k_recording_type, "");
	next_recording_object() = nullptr;
	env->removeActiveObject(9);
	EXPECT_NE(env->getActiveObject(9), nullptr);
	EXPECT_EQ(player->getCAO(), env->getActiveObject(9));
	EXPECT_TRUE(logged(errors,
			"ClientEnvironment::removeActiveObject(): can't delete the local CAO!"));
}

TEST_F(ClientEnvStep, AStepOfZeroStillStepsObjectsAndDropsFinishedSimpleOnes)
{
	std::vector<std::string> log;
	ASSERT_TRUE(env->getObjectManager().registerObject(
			std::make_unique<RecordingObject>(4, &log)));
	env->addSimpleObject(std::make_unique<CountdownObject>(1, &log, "a"));
	env->addSimpleObject(std::make_unique<CountdownObject>(2, &log, "b"));
	env->addSimpleObject(std::make_unique<CountdownObject>(1, &log, "c"));
	player->setPosition(v3f(1, 2, 3));
	env->step(0.0f);
	EXPECT_EQ(player->getPosition(), v3f(1, 2, 3));
	EXPECT_EQ(log, (std::vector<std::string>{"step 4", "simple a", "simple b", "simple c"}));
	EXPECT_EQ(env->getSimpleObjectCount(), 1u);
	log.clear();
	env->step(0.0f);
	EXPECT_EQ(log, (std::vector<std::string>{"step 4", "simple b"}));
	EXPECT_EQ(env->getSimpleObjectCount(), 0u);
	env.reset();
}

TEST_F(ClientEnvStep, ServerSetValuesAreHeldInRange)
{
	const f32 inf = std::numeric_limits<f32>::infinity();
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	player->setPosition(v3f(nan, inf, -1e30f));
	EXPECT_EQ(player->getPosition(), v3f(0, LOCAL_PLAYER_MAX_COORD, -LOCAL_PLAYER_MAX_COORD));
	player->setSpeed(v3f(1e30f, nan, -inf));
	EXPECT_EQ(player->getSpeed(), v3f(LOCAL_PLAYER_MAX_SPEED, 0, -LOCAL_PLAYER_MAX_SPEED));
	const f32 movement[12] = {nan, inf, 1e30f, 40, 13.5f, 200, 20, 65, 10, 5, 100, -inf};
	player->setMovementValues(movement);
	EXPECT_EQ(player->movement_acceleration_default, 0.0f);
	EXPECT_EQ(player->movement_acceleration_air, LOCAL_PLAYER_MAX_SPEED);
	EXPECT_EQ(player->movement_speed_walk, 40.0f);
	EXPECT_EQ(player->movement_gravity, -LOCAL_PLAYER_MAX_SPEED);
	// The step that follows ends, with finite results.
	env->step(0.1f);
	EXPECT_LE(env->getLastSubStepCount(), ClientEnvironment::MAX_SUB_STEPS);
	const v3f p = player->getPosition();
	EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z));
}

TEST_F(ClientEnvStep, FrameTimeStandsStillWhilePaused)
{
	env->updateFrameTime(false, 1000);
	env->updateFrameTime(false, 1016);
	EXPECT_EQ(env->getFrameTimeDelta(), 16u);
	env->updateFrameTime(true, 1032);
	EXPECT_EQ(env->getFrameTimeDelta(), 0u);
	env->updateFrameTime(true, 6032);
	env->updateFrameTime(false, 6048);
	// The first frame after the pause does not include the 5 s paused.
	EXPECT_EQ(env->getFrameTimeDelta(), 16u);
	EXPECT_EQ(env->getFrameTime(), 1032u);
}

TEST(ClientEnvFatal, ProgrammingErrorsEndTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	TestGameDef game(TestGameDef::CLIENT);
	EXPECT_DEATH(
			{
				ClientEnvironment env(std::make_unique<ClientMap>(&game), &game, nullptr,
						nullptr);
				g_logger.addOutput(&stderr_output, LL_ERROR);
				env.getClientEnvEvent();
			},
			"ClientEnvironment::getClientEnvEvent\\(\\): queue is empty");
	EXPECT_DEATH(
			{
				ClientEnvironment env(std::make_unique<ClientMap>(&game), &game, nullptr,
						nullptr);
				g_logger.addOutput(&stderr_output, LL_ERROR);
				env.setLocalPlayer(std::make_unique<LocalPlayer>("a", game.idef()));
				env.setLocalPlayer(std::make_unique<LocalPlayer>("b", game.idef()));
			},
			"Local player already allocated");
}

namespace
{

// Stands in for the client: privileges, the client mods' step and the
// renderer's light lookup, recorded.
class RecordingHost : public ClientEnvironmentHost
{
public:
	bool hasPrivilege(const std::string &priv) const override { return privileges.count(priv); }
	void runScriptStep(f32 dtime) override { script_steps.push_back(dtime); }
	bool playerLight(const MapNode &n, u32 ratio, video::SColor *color) override
	{
		light_nodes.push_back(n.getContent());
		*color = video::SColor(255, 10, 20, 30);
		return true;
	}
	std::set<std::string> privileges;
	std::vector<f32> script_steps;
	std::vector<content_t> light_nodes;
};

} // namespace

TEST(ClientEnvHost, ALongStepRunsTheClockFullyAndTheRestCapped)
{
	GlobalSettings settings;
	TestGameDef game(TestGameDef::CLIENT);
	const content_t lamp = game.node("lamp");
	RecordingHost host;
	// Flying: the player stays where it is put.
	host.privileges = {"fly"};
	g_settings->set("free_move", "true");
	ClientEnvironment env(std::make_unique<ClientMap>(&game), &game, nullptr, &host);
	env.setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
	// The light is read 1.5 nodes above the feet: feet at y = 0.2 nodes
	// give node 2 (17 units, rounded as (c + 5) / 10).
	ClientMap &map = env.getClientMap();
	map.emergeSector(v2s16(0, 0))->createBlankBlock(0);
	map.setNode(v3s16(0, 2, 0), MapNode(lamp));
	env.getLocalPlayer()->setPosition(v3f(0, 2, 0));
	env.setTimeOfDay(6000);
	env.setTimeOfDaySpeed(72.0f);

	env.step(4.0f);
	// 72 game days a real day: 4 s are 80 milli-hours.
	EXPECT_EQ(env.getTimeOfDay(), 6080u);
	EXPECT_EQ(host.script_steps, (std::vector<f32>{2.5f}));
	EXPECT_EQ(env.getLastSubStepCount(), 250u);
	EXPECT_EQ(env.getLocalPlayer()->getPosition(), v3f(0, 2, 0));
	EXPECT_EQ(host.light_nodes, (std::vector<content_t>{lamp}));
	EXPECT_EQ(env.getLocalPlayer()->light_color, video::SColor(255, 10, 20, 30));
}

TEST_F(ClientEnvStep, PointabilityOfWhatTheLineHits)
{
	Pointabilities by_name;
	by_name.objects["mobs:sheep"] = POINTABLE;
	Pointabilities by_group;
	by_group.object_groups["fleshy"] = POINTABLE_NOT;
	struct PointCase
	{
		const char *what;
		bool player;
		PointabilityType own;
		std::optional<Pointabilities> given;
		std::optional<PointabilityType> result; // none: skipped
	} cases[] = {
		{"own property", false, POINTABLE, std::nullopt, POINTABLE},
		{"not pointable is skipped", false, POINTABLE_NOT, std::nullopt, std::nullopt},
		{"blocking passes", false, POINTABLE_BLOCKING, std::nullopt, POINTABLE_BLOCKING},
		{"the item's name entry wins", false, POINTABLE_NOT, by_name, POINTABLE},
		{"no match keeps the property", false, POINTABLE_BLOCKING, by_group,
				POINTABLE_BLOCKING},
		{"players by armor group", true, POINTABLE, by_group, std::nullopt},
		{"players not by name", true, POINTABLE_NOT, by_name, std::nullopt},
	};
	for (const PointCase &c : cases) {
		SCOPED_TRACE(c.what);
		auto obj = std::make_unique<RecordingObject>(0);
		obj->position = v3f(0, 0, 20);
		obj->name = "mobs:sheep";
		obj->player = c.player;
		obj->armor = c.player ? ItemGroupList{{"fleshy", 100}} : ItemGroupList{{"cracky", 1}};
		obj->pointable = c.own;
		RecordingObject *raw = obj.get();
		ASSERT_TRUE(env->getObjectManager().registerObject(std::move(obj)));
		std::vector<PointedThing> hits;
		env->getSelectedActiveObjects(core::line3d<f32>({0, 0, 0}, {0, 0, 40}), hits, c.given);
		if (c.result) {
			ASSERT_EQ(hits.size(), 1u);
			EXPECT_EQ(hits[0].pointability, *c.result);
			EXPECT_EQ(hits[0].object_id, raw->getId());
			EXPECT_EQ(hits[0].type, POINTEDTHING_OBJECT);
		} else {
			EXPECT_TRUE(hits.empty());
		}
		env->getObjectManager().removeObject(raw->getId());
	}
}
