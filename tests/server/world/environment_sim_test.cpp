// The environment's simulation over a real world folder: which blocks are
// active, what activation does, objects stored in their blocks (moving,
// leaving, coming back, refused, removed, cleared), node timers, the step's
// order, the sunlight search and spawner expiry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "server/world/active_block_list.h"
#include "storage/database.h"
#include "tests/server/world/block_modifier_doubles.h"
#include "tests/server/world/env_world.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "world/block/mapblock.h"
#include "world/nodes/light.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// Records the calls of the step the tests follow, in order.
class StepRecorder : public vxtest::CallbackRecorder
{
public:
	StepRecorder() : ScriptApiBase(ScriptingType::Server) {}

	bool node_on_timer(v3s16 p, MapNode node, f32 elapsed, f32 timeout) override
	{
		calls.push_back("on_timer " + std::to_string(p.X) + "," + std::to_string(p.Y) + "," +
				std::to_string(p.Z) + " " + std::to_string((int)std::lround(elapsed)));
		if (on_timer)
			on_timer(p);
		return rearm;
	}
	void environment_Step(float dtime) override { calls.push_back("globalstep"); }
	void on_mapblocks_changed(const std::set<v3s16> &set) override
	{
		calls.push_back("mapblocks_changed " + std::to_string(set.size()));
	}

	bool rearm = false;
	// Runs inside a timer's callback.
	std::function<void(v3s16)> on_timer;
};

using SimWorld = vxtest::BasicEnvWorld<StepRecorder>;

// An entity whose stored data is a text the test sets.
class StoredEntity : public vxtest::TestUnit
{
public:
	StoredEntity(IServerObjectHost *host, v3f pos, std::string data_,
			std::vector<std::string> *log_) :
		TestUnit(host, pos), data(std::move(data_)), log(log_)
	{}
	void getStaticData(std::string *result) const override { *result = data; }
	void addedToEnvironment(u32 dtime_s) override
	{
		TestUnit::addedToEnvironment(dtime_s);
		log->push_back("activate " + data + " " + std::to_string(dtime_s));
	}

	std::string data;
	bool fail_deactivation = false;

protected:
	void onMarkedForDeactivation() override
	{
		log->push_back("deactivate " + data);
		if (fail_deactivation)
			throw ModError("deactivation of " + data + " failed");
	}

private:
	std::vector<std::string> *log;
};

using vxtest::TestABM;
using vxtest::TestLBM;

StaticObject stored(u8 type, v3f pos, std::string data)
{
	StaticObject s;
	s.type = type;
	s.pos = pos;
	s.data = std::move(data);
	return s;
}

// World units of the centre of a block.
v3f centre(v3s16 b)
{
	return v3f(b.X * 160 + 80, b.Y * 160 + 80, b.Z * 160 + 80);
}

struct Sim
{
	explicit Sim(const std::string &env_meta = "")
	{
		if (!env_meta.empty())
			w.world.tmp.write("env_meta.txt", env_meta + "EnvArgsEnd\n");
		open();
	}

	ServerEnvironment &open()
	{
		ServerEnvironment &e = w.open();
		e.loadMeta();
		e.setEntityMaker([this](ServerEnvironment &env, v3f pos, const std::string &data)
				-> std::unique_ptr<ServerActiveObject> {
			if (data.rfind("bad", 0) == 0)
				throw SerializationError("cannot read \"" + data + "\"");
			return std::make_unique<StoredEntity>(&env, pos, data, &log);
		});
		return e;
	}
	ServerEnvironment &env() { return *w.env; }
	ServerMap &map() { return w.env->getServerMap(); }
	MapBlock *block(v3s16 p) { return map().emergeBlock(p, true); }
	// Kept active without a player; made first, as no generator runs here.
	void forceload(v3s16 p)
	{
		block(p);
		env().getForceloadedBlocks().insert(p);
	}
	MapBlock *loaded(v3s16 p) { return map().getBlockNoCreateNoEx(p); }

	StoredEntity *add(v3f pos, const std::string &data)
	{
		auto e = std::make_unique<StoredEntity>(&env(), pos, data, &log);
		StoredEntity *raw = e.get();
		EXPECT_NE(env().addActiveObject(std::move(e)), 0);
		return raw;
	}
	void steps(int n, f32 dtime = 0.5f)
	{
		for (int i = 0; i < n; i++)
			env().step(dtime);
	}
	// The map as another server would read it from map.sqlite.
	std::vector<StaticObject> storedOnDisk(v3s16 p)
	{
		map().save(MOD_STATE_WRITE_NEEDED);
		vxtest::FakeEmergeManager emerge(w.world.game.getNodeDefManager());
		ServerMap other(w.world.path(), &w.world.game, &emerge, &w.world.metrics);
		MapBlock *b = other.emergeBlock(p, false);
		if (!b)
			return {};
		return b->m_static_objects.getAllStored();
	}

	SimWorld w{"player_backend = dummy\nauth_backend = dummy\n"};
	std::vector<std::string> log;
};

size_t countLines(const vxtest::LogCapture &c, const std::string &needle)
{
	const auto lines = c.lines();
	return std::count_if(lines.begin(), lines.end(),
			[&](const std::string &l) { return l.find(needle) != std::string::npos; });
}

} // namespace

/*
	The active set
*/

TEST(ActiveBlockList, NearCubeViewConeForceloadAndLimits)
{
	ActiveBlockViewer at_origin;
	at_origin.block = v3s16(0, 0, 0);
	at_origin.eye = v3f(8, 8, 8);
	at_origin.look_dir = v3f(0, 0, 1);
	at_origin.fov = 1.2f;
	ActiveBlockViewer at_edge = at_origin;
	at_edge.block = v3s16(1937, 0, 0);

	const struct
	{
		const char *name;
		std::vector<ActiveBlockViewer> viewers;
		s16 near_r, object_r;
		size_t count;
		std::vector<v3s16> in, out;
	} cases[] = {
		{"radius 4", {at_origin}, 4, 4, 729, {{4, 4, 4}, {-4, 0, 0}}, {{5, 0, 0}}},
		{"cone ahead only", {at_origin}, 1, 8, 0, {{0, 0, 8}, {0, 0, 5}},
				{{0, 0, -5}, {0, 0, -8}, {8, 0, -1}}},
		{"negative radius: own block", {at_origin}, -3, -3, 1, {{0, 0, 0}}, {{1, 0, 0}}},
		{"huge radius clamped", {at_origin}, 30000, 0, 65 * 65 * 65, {{32, 0, 0}}, {{33, 0, 0}}},
		{"map edge", {at_edge}, 2, 2, 2 * 5 * 5 + 5 * 5, {{1937, 0, 0}}, {{1938, 0, 0}}},
		{"no viewers", {}, 4, 8, 0, {}, {{0, 0, 0}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ActiveBlockList list;
		std::set<v3s16> removed, added;
		list.update(c.viewers, c.near_r, c.object_r, removed, added);
		if (c.count != 0 || c.viewers.empty())
			EXPECT_EQ(list.getList().size(), c.count);
		EXPECT_EQ(added, list.getList());
		for (const v3s16 &p : c.in)
			EXPECT_TRUE(list.contains(p)) << p;
		for (const v3s16 &p : c.out)
			EXPECT_FALSE(list.contains(p)) << p;
		// Cone blocks simulate objects only.
		EXPECT_LE(list.getABMList().size(), list.getList().size());
	}
}

TEST(ActiveBlockList, ForceloadedBlocksJoinAndLeaveInOrder)
{
	ActiveBlockList list;
	list.getForceloadedList().insert(v3s16(1, 0, 0));
	list.getForceloadedList().insert(v3s16(0, 5, 9));
	list.getForceloadedList().insert(v3s16(5000, 0, 0)); // beyond the map
	std::set<v3s16> removed, added;
	list.update({}, 4, 8, removed, added);
	EXPECT_EQ(std::vector<v3s16>(list.getList().begin(), list.getList().end()),
			(std::vector<v3s16>{{0, 5, 9}, {1, 0, 0}}));
	EXPECT_EQ(list.getABMList(), list.getList());

	list.getForceloadedList().erase(v3s16(0, 5, 9));
	removed.clear();
	added.clear();
	list.update({}, 4, 8, removed, added);
	EXPECT_EQ(removed, std::set<v3s16>{v3s16(0, 5, 9)});
	EXPECT_TRUE(added.empty());
}

// A list kept from update to update holds what a list made afresh from
// the same viewers holds, and reports as leaving and joining exactly the
// difference between two such lists: viewers walking, turning, overlapping,
// leaving from the front of the list, trading places, teleporting, blocks
// forceloaded or made active between updates, radii changing, the map's
// edge, and a cleared list.
TEST(ActiveBlockList, KeptListMatchesAFreshOneAtEveryUpdate)
{
	auto viewer = [](v3s16 block, v3f look) {
		ActiveBlockViewer v;
		v.block = block;
		v.eye = v3f(block.X * 16 + 8, block.Y * 16 + 9, block.Z * 16 + 8);
		v.look_dir = look;
		v.fov = 1.2f;
		return v;
	};
	const v3f north(0, 0, 1), east(1, 0, 0);
	const ActiveBlockViewer a = viewer({0, 0, 0}, north);
	const ActiveBlockViewer a_walked = viewer({0, 0, 1}, north);
	const ActiveBlockViewer a_turned = viewer({0, 0, 1}, east);
	ActiveBlockViewer a_moved_within = a_turned;
	a_moved_within.eye.Z += 3.5f;
	const ActiveBlockViewer b = viewer({2, 0, 0}, north);
	const ActiveBlockViewer far = viewer({40, -3, 12}, north);
	const ActiveBlockViewer edge = viewer({1937, 0, 1937}, east);

	const struct
	{
		const char *name;
		std::vector<ActiveBlockViewer> viewers;
		s16 near_r, object_r;
		std::set<v3s16> forceloaded;
		// Made active just before the update.
		std::vector<v3s16> inserted;
		bool clear_first;
	} steps[] = {
		{"one viewer", {a}, 2, 5, {}, {}, false},
		{"nothing moved", {a}, 2, 5, {}, {}, false},
		{"walks a block", {a_walked}, 2, 5, {}, {}, false},
		{"turns", {a_turned}, 2, 5, {}, {}, false},
		{"moves inside its block", {a_moved_within}, 2, 5, {}, {}, false},
		{"a second viewer overlaps", {a_turned, b}, 2, 5, {}, {}, false},
		{"the first leaves from the front", {b}, 2, 5, {}, {}, false},
		{"both, in the other order", {b, a}, 2, 5, {}, {}, false},
		{"two on one spot", {a, a}, 2, 5, {}, {}, false},
		{"one teleports far", {a, far}, 2, 5, {}, {}, false},
		{"and back", {a, b}, 2, 5, {}, {}, false},
		{"forceloaded blocks", {a, b}, 2, 5, {{0, 0, 0}, {100, 0, 0}, {5000, 0, 0}}, {}, false},
		{"blocks made active between updates", {a, b}, 2, 5, {{100, 0, 0}},
				{{0, 0, 4}, {-50, 0, 0}, {0, 0, 0}}, false},
		{"a forceloaded block let go", {a, b}, 2, 5, {}, {}, false},
		{"radii shrink", {a, b}, 1, 3, {}, {}, false},
		{"no cone", {a, b}, 2, 2, {}, {}, false},
		{"the map's edge", {edge, a}, 1, 3, {}, {}, false},
		{"cleared", {edge, a}, 1, 3, {}, {}, true},
		{"nobody", {}, 1, 3, {}, {}, false},
	};
	ActiveBlockList kept;
	std::set<v3s16> before;
	for (const auto &step : steps) {
		SCOPED_TRACE(step.name);
		if (step.clear_first) {
			kept.clear();
			before.clear();
		}
		kept.getForceloadedList() = step.forceloaded;
		for (const v3s16 &p : step.inserted) {
			kept.insert(p);
			before.insert(p);
			EXPECT_TRUE(kept.contains(p));
			EXPECT_TRUE(kept.isSimulated(p));
		}
		std::set<v3s16> removed, added;
		kept.update(step.viewers, step.near_r, step.object_r, removed, added);

		ActiveBlockList fresh;
		fresh.getForceloadedList() = step.forceloaded;
		std::set<v3s16> unused_removed, all;
		fresh.update(step.viewers, step.near_r, step.object_r, unused_removed, all);
		EXPECT_EQ(kept.getList(), fresh.getList());
		EXPECT_EQ(kept.getABMList(), fresh.getABMList());
		for (const v3s16 &p : step.inserted) {
			EXPECT_EQ(kept.contains(p), fresh.contains(p)) << p;
			EXPECT_EQ(kept.isSimulated(p), fresh.isSimulated(p)) << p;
		}

		std::set<v3s16> left, joined;
		std::set_difference(before.begin(), before.end(), all.begin(), all.end(),
				std::inserter(left, left.end()));
		std::set_difference(all.begin(), all.end(), before.begin(), before.end(),
				std::inserter(joined, joined.end()));
		EXPECT_EQ(removed, left);
		EXPECT_EQ(added, joined);
		before = all;
	}
	EXPECT_TRUE(kept.getList().empty());
}

TEST(EnvironmentSimulation, PlayersChooseTheActiveBlocks)
{
	Sim s;
	g_settings->set("active_block_range", "4");
	g_settings->set("active_object_send_range_blocks", "4");
	PlayerSAO *sao = s.env().loadPlayer(new RemotePlayer("ann", nullptr), 1);
	ASSERT_NE(sao, nullptr);
	sao->setBasePosition(centre({0, 0, 0}));
	s.steps(1);
	EXPECT_EQ(s.env().getActiveBlocks().size(), 729u);

	// Beyond the near cube, the blocks looked at join for their objects,
	// and turn round with the camera.
	g_settings->set("active_block_range", "1");
	g_settings->set("active_object_send_range_blocks", "8");
	s.steps(4);
	EXPECT_TRUE(s.env().getActiveBlocks().count({0, 0, 6}));
	EXPECT_FALSE(s.env().getActiveBlocks().count({0, 0, -6}));
	sao->setCameraInverted(true);
	s.steps(4);
	EXPECT_FALSE(s.env().getActiveBlocks().count({0, 0, 6}));
	EXPECT_TRUE(s.env().getActiveBlocks().count({0, 0, -6}));

	// A player without peer keeps nothing active.
	sao->getPlayer()->setPeerId(0);
	s.steps(4);
	EXPECT_TRUE(s.env().getActiveBlocks().empty());
}

TEST(EnvironmentSimulation, BlockStatusFollowsLoadingAndEmerging)
{
	Sim s;
	s.block({0, 0, 0});
	s.block({2, 0, 0});
	s.forceload({0, 0, 0});
	s.env().getForceloadedBlocks().insert({9, 0, 0}); // stored nowhere
	s.steps(1);
	EXPECT_EQ(s.env().getBlockStatus({0, 0, 0}), 3);
	EXPECT_EQ(s.env().getBlockStatus({2, 0, 0}), 2);
	EXPECT_EQ(s.env().getBlockStatus({9, 0, 0}), 1);
	EXPECT_TRUE(s.w.world.emerge.queued.count({9, 0, 0}));
	EXPECT_EQ(s.env().getBlockStatus({40, 0, 0}), 0);

	// The block arrives: it is activated at the next step.
	s.block({9, 0, 0});
	s.steps(1);
	EXPECT_EQ(s.env().getBlockStatus({9, 0, 0}), 3);
	EXPECT_EQ(s.loaded({9, 0, 0})->getTimestamp(), s.env().getGameTime());
}

// Blocks waiting to be made arrive a few at a time, some while others
// are still on their way, one leaves again before the step that would
// see it: each is activated at the first step that finds it stored.
TEST(EnvironmentSimulation, WaitingBlocksAreActivatedAsTheyArrive)
{
	Sim s;
	const v3s16 waiting[] = {{9, 0, 0}, {-9, 3, 0}, {0, -9, 4}, {12, 12, 12}, {-3, 0, -11}};
	for (const v3s16 &p : waiting)
		s.env().getForceloadedBlocks().insert(p);
	s.steps(1);
	for (const v3s16 &p : waiting)
		EXPECT_EQ(s.env().getBlockStatus(p), 1) << p;

	s.block(waiting[1]);
	s.block(waiting[3]);
	s.steps(1);
	for (size_t i = 0; i < std::size(waiting); i++)
		EXPECT_EQ(s.env().getBlockStatus(waiting[i]), i == 1 || i == 3 ? 3 : 1) << i;

	// Stored and dropped again between two steps: still waiting.
	s.block(waiting[0]);
	MapBlock *gone = s.loaded(waiting[0]);
	ASSERT_NE(gone, nullptr);
	s.map().getSectorNoGenerate(v2s16(waiting[0].X, waiting[0].Z))->deleteBlock(gone);
	s.steps(1);
	EXPECT_EQ(s.env().getBlockStatus(waiting[0]), 1);

	for (const v3s16 &p : {waiting[0], waiting[2], waiting[4]})
		s.block(p);
	s.steps(1);
	for (const v3s16 &p : waiting)
		EXPECT_EQ(s.env().getBlockStatus(p), 3) << p;
}

/*
	Activation
*/

TEST(EnvironmentSimulation, ActivationMeasuresTheTimeAway)
{
	const struct
	{
		const char *name;
		u32 stamp;
		u32 additional;
		u32 expected;
	} cases[] = {
		{"never stamped", BLOCK_TIMESTAMP_UNDEFINED, 0, 0},
		{"stamp in the future", 500, 0, 0},
		{"sixty seconds ago", 40, 0, 60},
		{"plus additional time", 40, 7, 67},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Sim s("game_time = 100\n");
		MapBlock *b = s.block({0, 0, 0});
		b->m_static_objects.insert(0, stored(ACTIVEOBJECT_TYPE_LUAENTITY,
				centre({0, 0, 0}), "cat"));
		b->setTimestamp(c.stamp);
		s.env().activateBlock(b, c.additional);
		EXPECT_EQ(s.log, std::vector<std::string>{"activate cat " + std::to_string(c.expected)});
		EXPECT_EQ(b->getTimestamp(), 100u);
		// The live object's copy stays in its block under its id.
		EXPECT_EQ(b->m_static_objects.getStoredSize(), 0u);
		EXPECT_EQ(b->m_static_objects.getActiveSize(), 1u);
	}
}

TEST(EnvironmentSimulation, ABlockStampedBeforeTheLastClearLosesItsObjects)
{
	Sim s("game_time = 100\nlast_clear_objects_time = 50\n");
	for (u32 stamp : {40u, 60u}) {
		MapBlock *b = s.block({(s16)stamp, 0, 0});
		b->m_static_objects.insert(0, stored(ACTIVEOBJECT_TYPE_LUAENTITY, v3f(), "x"));
		b->setTimestamp(stamp);
		s.env().activateBlock(b);
		EXPECT_EQ(b->m_static_objects.size(), stamp < 50 ? 0u : 1u) << stamp;
	}
	EXPECT_EQ(s.log.size(), 1u);
}

TEST(EnvironmentSimulation, LoadingModifiersGetTheOldStamp)
{
	Sim s("game_time = 100\n");
	auto *lbm = new TestLBM("test:lbm", {"test:stone"}, true);
	s.w.open();
	s.env().addLoadingBlockModifierDef(lbm);
	s.env().loadMeta();
	MapBlock *b = s.block({0, 0, 0});
	b->setNode({1, 1, 1}, MapNode(s.w.world.game.node("test:stone")));
	b->setTimestamp(40);
	s.env().activateBlock(b);
	ASSERT_EQ(lbm->calls.size(), 1u);
	EXPECT_FLOAT_EQ(lbm->calls[0].dtime_s, 60.0f);
}

/*
	Stored objects
*/

TEST(EnvironmentSimulation, ObjectsKeepTheirCopiesInTheirBlocks)
{
	Sim s;
	for (s16 x = 0; x <= 1; x++)
		s.forceload({x, 0, 0});
	s.steps(1);
	StoredEntity *e = s.add(centre({0, 0, 0}), "cat");
	const u16 id = e->getId();
	ASSERT_TRUE(e->m_static_exists);
	EXPECT_EQ(s.loaded({0, 0, 0})->m_static_objects.getAllActive().count(id), 1u);

	// Crossing a border moves the copy; a hundred crossings never store the
	// id twice.
	for (int i = 0; i < 100; i++) {
		const v3s16 to(i % 2 == 0 ? 1 : 0, 0, 0);
		const v3s16 from(1 - to.X, 0, 0);
		s.loaded(from)->markClean();
		s.loaded(to)->markClean();
		e->setBasePosition(centre(to));
		s.steps(1);
		ASSERT_EQ(e->m_static_block, to);
		ASSERT_EQ(s.loaded(to)->m_static_objects.getAllActive().count(id), 1u);
		ASSERT_EQ(s.loaded(from)->m_static_objects.size(), 0u);
		ASSERT_TRUE(s.loaded(from)->getModifiedReason() & MOD_REASON_STATIC_DATA_REMOVED);
		ASSERT_TRUE(s.loaded(to)->getModifiedReason() & MOD_REASON_STATIC_DATA_ADDED);
	}

	// Changed data is stored again.
	MapBlock *home = s.loaded(e->m_static_block);
	e->data = "fat cat";
	s.steps(1);
	EXPECT_TRUE(home->getModifiedReason() & MOD_REASON_STATIC_DATA_CHANGED);
	EXPECT_EQ(home->m_static_objects.getAllActive().at(id).data, "fat cat");
	const auto on_disk = s.storedOnDisk(home->getBlockPos());
	ASSERT_EQ(on_disk.size(), 1u);
	EXPECT_EQ(on_disk[0].data, "fat cat");
	EXPECT_EQ(on_disk[0].type, ACTIVEOBJECT_TYPE_LUAENTITY);
}

TEST(EnvironmentSimulation, ObjectsLeaveTheActiveAreaAndComeBack)
{
	Sim s;
	s.forceload({0, 0, 0});
	s.steps(1);
	StoredEntity *e = s.add(centre({0, 0, 0}), "dog");
	const u16 id = e->getId();
	s.log.clear();
	s.w.script.calls.clear();

	e->setBasePosition(centre({5, 0, 0}));
	s.steps(1);
	EXPECT_EQ(s.env().getActiveObject(id), nullptr);
	EXPECT_EQ(s.log, std::vector<std::string>{"deactivate dog"});
	EXPECT_NE(std::find(s.w.script.calls.begin(), s.w.script.calls.end(),
			"removeObjectReference " + std::to_string(id)), s.w.script.calls.end());
	EXPECT_EQ(s.loaded({0, 0, 0})->m_static_objects.size(), 0u);
	const auto on_disk = s.storedOnDisk({5, 0, 0});
	ASSERT_EQ(on_disk.size(), 1u);
	EXPECT_EQ(on_disk[0].data, "dog");
	EXPECT_EQ(on_disk[0].pos, centre({5, 0, 0}));

	// Ten seconds later the block is active again: the dog comes back with
	// the time it was away.
	const u32 left_at = s.env().getGameTime();
	s.steps(20);
	s.log.clear();
	s.forceload({5, 0, 0});
	for (int i = 0; i < 8 && s.env().getBlockStatus({5, 0, 0}) != 3; i++)
		s.steps(1);
	EXPECT_EQ(s.log, std::vector<std::string>{
			"activate dog " + std::to_string(s.env().getGameTime() - left_at)});
	EXPECT_GE(s.env().getGameTime() - left_at, 10u);
	EXPECT_EQ(s.loaded({5, 0, 0})->m_static_objects.getStoredSize(), 0u);
	EXPECT_EQ(s.loaded({5, 0, 0})->m_static_objects.getActiveSize(), 1u);
}

TEST(EnvironmentSimulation, RemovedObjectsLeaveNoCopy)
{
	Sim s;
	s.forceload({0, 0, 0});
	s.steps(1);
	StoredEntity *e = s.add(centre({0, 0, 0}), "ghost");
	s.storedOnDisk({0, 0, 0});
	e->markForRemoval();
	s.steps(1);
	EXPECT_EQ(s.loaded({0, 0, 0})->m_static_objects.size(), 0u);
	EXPECT_TRUE(s.loaded({0, 0, 0})->getModifiedReason() & MOD_REASON_REMOVE_OBJECTS_REMOVE);
	EXPECT_TRUE(s.storedOnDisk({0, 0, 0}).empty());
}

// Unloading writes a block out, and read back its copies no longer belong
// to their objects: the block of a live object stays until it is gone.
TEST(EnvironmentSimulation, ABlockHoldingALiveObjectStaysInMemory)
{
	Sim s;
	s.forceload({0, 0, 0});
	s.steps(1);
	StoredEntity *e = s.add(centre({0, 0, 0}), "ghost");
	s.map().unloadUnreferencedBlocks();
	ASSERT_NE(s.loaded({0, 0, 0}), nullptr);

	e->markForRemoval();
	s.steps(1);
	EXPECT_TRUE(s.storedOnDisk({0, 0, 0}).empty());
	s.map().unloadUnreferencedBlocks();
	EXPECT_EQ(s.loaded({0, 0, 0}), nullptr);
	s.log.clear();
	s.env().activateBlock(s.block({0, 0, 0}));
	EXPECT_TRUE(s.log.empty());
}

TEST(EnvironmentSimulation, AFullBlockRefusesOneMore)
{
	Sim s;
	g_settings->set("max_objects_per_block", "256");
	s.forceload({0, 0, 0});
	s.steps(1);
	MapBlock *full = s.block({5, 0, 0});
	for (int i = 0; i < 256; i++)
		full->m_static_objects.insert(0, stored(ACTIVEOBJECT_TYPE_LUAENTITY, v3f(), "o"));
	StoredEntity *e = s.add(centre({0, 0, 0}), "late");
	StoredEntity *other = s.add(centre({0, 0, 0}), "other");
	const u16 id = e->getId();

	vxtest::LogCapture warnings(LL_WARNING);
	e->setBasePosition(centre({5, 0, 0}));
	other->setBasePosition(centre({6, 0, 0}));
	s.steps(6);
	// It stays active, warned about once; the other one is stored.
	ASSERT_EQ(s.env().getActiveObject(id), e);
	EXPECT_EQ(countLines(warnings, "refused object id=" + std::to_string(id)), 1u);
	EXPECT_EQ(full->m_static_objects.size(), 256u);
	EXPECT_EQ(s.loaded({6, 0, 0})->m_static_objects.getStoredSize(), 1u);

	// Forced, it is lost, and the line names it alone.
	s.env().deactivateBlocksAndObjects();
	EXPECT_EQ(s.env().getActiveObject(id), nullptr);
	EXPECT_EQ(countLines(warnings, " lost: block refused it"), 1u);
	EXPECT_EQ(countLines(warnings, "object id=" + std::to_string(id) + " lost"), 1u);
	EXPECT_EQ(full->m_static_objects.size(), 256u);
}

TEST(EnvironmentSimulation, ObjectsThatCannotBeBuiltStayStoredByteForByte)
{
	Sim s;
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	MapBlock *b = s.block({0, 0, 0});
	const std::vector<StaticObject> odd = {
		stored(3, centre({0, 0, 0}), "unknown type"),
		stored(ACTIVEOBJECT_TYPE_LUAENTITY, centre({0, 0, 0}), "bad data"),
		stored(ACTIVEOBJECT_TYPE_LUAENTITY, v3f(nan, 0, 0), "nowhere"),
	};
	for (const StaticObject &o : odd)
		b->m_static_objects.insert(0, o);
	b->m_static_objects.insert(0, stored(ACTIVEOBJECT_TYPE_LUAENTITY,
			centre({0, 0, 0}), "fine"));
	b->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_NODE);
	const std::vector<StaticObject> before = s.storedOnDisk({0, 0, 0});
	ASSERT_EQ(before.size(), 4u);

	vxtest::LogCapture warnings(LL_WARNING);
	s.forceload({0, 0, 0});
	s.steps(1);
	EXPECT_EQ(s.log, std::vector<std::string>{"activate fine 0"});
	EXPECT_EQ(countLines(warnings, "block (0,0,0)"), 3u);

	// The next save writes them as they came.
	b->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_NODE);
	const std::vector<StaticObject> after = s.storedOnDisk({0, 0, 0});
	ASSERT_EQ(after.size(), 4u); // three stored, the live one's copy
	std::string bytes_before, bytes_after;
	for (size_t i = 0; i < 3; i++) {
		std::ostringstream a, c;
		before[i].serialize(a);
		after[i].serialize(c);
		EXPECT_EQ(a.str(), c.str()) << i;
	}
}

TEST(EnvironmentSimulation, ALostEntityIsStoredInItsLastBlock)
{
	Sim s;
	s.forceload({0, 0, 0});
	s.steps(1);
	StoredEntity *nan_one = s.add(centre({0, 0, 0}) + v3f(1, 2, 3), "nan");
	StoredEntity *far_one = s.add(centre({0, 0, 0}), "far");
	nan_one->setBasePosition(v3f(std::numeric_limits<f32>::quiet_NaN(), 0, 0));
	far_one->setBasePosition(v3f(1e9f, 0, 0));
	s.env().deactivateBlocksAndObjects();
	const auto stored = s.loaded({0, 0, 0})->m_static_objects.getAllStored();
	ASSERT_EQ(stored.size(), 2u);
	EXPECT_EQ(stored[0].pos, centre({0, 0, 0}) + v3f(1, 2, 3));
}

TEST(EnvironmentSimulation, ObjectsSurviveARestart)
{
	Sim s;
	const std::vector<v3s16> blocks = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
	for (const v3s16 &b : blocks)
		s.forceload(b);
	s.steps(1);
	std::vector<StoredEntity *> made;
	for (size_t i = 0; i < blocks.size(); i++)
		made.push_back(s.add(centre(blocks[i]), "guid-" + std::to_string(i)));
	made[0]->fail_deactivation = true;
	PlayerSAO *player = s.env().loadPlayer(new RemotePlayer("ann", nullptr), 1);
	ASSERT_NE(player, nullptr);

	// The failing deactivation is raised after the others were stored.
	try {
		s.env().deactivateBlocksAndObjects();
		ADD_FAILURE() << "no ModError";
	} catch (const ModError &e) {
		EXPECT_NE(std::string(e.what()).find("guid-0"), std::string::npos);
	}
	EXPECT_EQ(s.env().getActiveObject(player->getId()), player);
	for (size_t i = 0; i < blocks.size(); i++) {
		const auto stored = s.storedOnDisk(blocks[i]);
		ASSERT_EQ(stored.size(), 1u) << i; // the player is never stored
		EXPECT_EQ(stored[0].type, ACTIVEOBJECT_TYPE_LUAENTITY);
		EXPECT_EQ(stored[0].data, "guid-" + std::to_string(i));
	}
	ASSERT_TRUE(s.env().saveMeta());

	// The file as the sqlite3 command and a reader of our own see it.
	const vxtest::ProcessResult read = vxtest::run_process("/bin/bash",
			{"-c", "set -o pipefail; sqlite3 \"$1/map.sqlite\" "
					"'SELECT x, y, z, hex(data) FROM blocks' | "
					"python3 \"$2/tests/tools/block_objects.py\"",
					"bash", s.w.world.path(), vxtest::source_dir()});
	ASSERT_TRUE(read.exited && read.exit_status == 0) << read.err;
	std::vector<std::string> lines;
	std::istringstream listing(read.out);
	for (std::string line; std::getline(listing, line);)
		lines.push_back(line);
	std::sort(lines.begin(), lines.end());
	EXPECT_EQ(lines, (std::vector<std::string>{
			"0,0,0 type=7 pos=80000,80000,80000 data=677569642d30",
			"0,3,0 type=7 pos=80000,560000,80000 data=677569642d32",
			"3,0,0 type=7 pos=560000,80000,80000 data=677569642d31"}));

	s.log.clear();
	s.open();
	for (const v3s16 &b : blocks)
		s.forceload(b);
	s.steps(1);
	std::vector<std::string> back = s.log;
	std::sort(back.begin(), back.end());
	EXPECT_EQ(back, (std::vector<std::string>{"activate guid-0 0", "activate guid-1 0",
			"activate guid-2 0"}));
}

TEST(EnvironmentSimulation, ClearObjectsQuickAndFull)
{
	for (ClearObjectsMode mode : {CLEAR_OBJECTS_MODE_QUICK, CLEAR_OBJECTS_MODE_FULL}) {
		SCOPED_TRACE(mode == CLEAR_OBJECTS_MODE_QUICK ? "quick" : "full");
		Sim s;
		g_settings->set("max_clearobjects_extra_loaded_blocks", "10");
		// 60 stored blocks with two objects each; the first 6 stay loaded.
		for (s16 x = 0; x < 60; x++) {
			MapBlock *b = s.block({x, 10, 0});
			b->setTimestamp(0);
			for (int i = 0; i < 2; i++)
				b->m_static_objects.insert(0, stored(ACTIVEOBJECT_TYPE_LUAENTITY,
						centre({x, 10, 0}), "o"));
			b->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_NODE);
		}
		s.map().save(MOD_STATE_WRITE_NEEDED);
		for (s16 x = 6; x < 60; x++)
			s.loaded({x, 10, 0})->markClean();
		s.map().unloadUnreferencedBlocks();
		for (s16 x = 0; x < 6; x++)
			s.block({x, 10, 0});
		// A damaged block stays as it is.
		const std::string damaged = std::string("\x1d") + "truncated";
		{
			Settings conf;
			auto db = ServerMap::createDatabase("sqlite3", s.w.world.path(), conf);
			db->beginSave();
			ASSERT_TRUE(db->saveBlock(v3s16(70, 10, 0), damaged));
			db->endSave();
		}
		s.forceload({0, 0, 0});
		s.steps(1);
		s.add(centre({0, 0, 0}), "live");
		PlayerSAO *player = s.env().loadPlayer(new RemotePlayer("ann", nullptr), 1);
		ASSERT_NE(player, nullptr);
		s.steps(2, 1.0f);

		u64 clock = 0;
		s.env().setClock([&] { return clock += 1000; });
		vxtest::LogCapture info(LL_INFO);
		vxtest::LogCapture errors(LL_ERROR);
		s.env().clearObjects(mode);
		EXPECT_EQ(s.env().getActiveObject(player->getId()), player);
		EXPECT_EQ(s.env().getActiveObjectMgr().size(), 1u);
		std::vector<v3s16> loaded;
		s.map().listAllLoadedBlocks(loaded);
		if (mode == CLEAR_OBJECTS_MODE_QUICK) {
			EXPECT_EQ(countLines(info, "Finished: Cleared 13 objects in 6 blocks"), 1u);
			// The rest go when their blocks come back.
			EXPECT_EQ(s.storedOnDisk({30, 10, 0}).size(), 2u);
			s.steps(2, 1.0f);
			s.env().activateBlock(s.block({30, 10, 0}));
			EXPECT_EQ(s.loaded({30, 10, 0})->m_static_objects.size(), 0u);
		} else {
			EXPECT_EQ(countLines(info, "Finished: Cleared 121 objects in 60 blocks"), 1u);
			EXPECT_GE(countLines(info, "ServerEnvironment::clearObjects(): Cleared "), 10u);
			EXPECT_EQ(countLines(errors, "clearObjects(): cannot read block (70,10,0), left as it is"), 1u);
			EXPECT_LE(loaded.size(), 7u + 10u);
			for (s16 x = 0; x < 60; x++)
				ASSERT_TRUE(s.storedOnDisk({x, 10, 0}).empty()) << x;
			Settings conf;
			auto db = ServerMap::createDatabase("sqlite3", s.w.world.path(), conf);
			std::string blob;
			db->loadBlock(v3s16(70, 10, 0), &blob);
			EXPECT_EQ(blob, damaged);
		}
	}
}

// What is stored after a clear belongs to the time after it, in blocks
// that were loaded then and in blocks that were not.
TEST(EnvironmentSimulation, ObjectsStoredAfterAClearOutliveTheirBlocksActivation)
{
	for (ClearObjectsMode mode : {CLEAR_OBJECTS_MODE_QUICK, CLEAR_OBJECTS_MODE_FULL}) {
		SCOPED_TRACE(mode == CLEAR_OBJECTS_MODE_QUICK ? "quick" : "full");
		Sim s("game_time = 100\n");
		const v3s16 loaded_then{5, 10, 0}, unloaded_then{6, 10, 0};
		for (v3s16 p : {loaded_then, unloaded_then}) {
			MapBlock *b = s.block(p);
			b->m_static_objects.insert(0, stored(ACTIVEOBJECT_TYPE_LUAENTITY, centre(p), "old"));
			b->setTimestamp(40);
		}
		s.map().save(MOD_STATE_WRITE_NEEDED);
		s.map().unloadUnreferencedBlocks();
		s.block(loaded_then);

		s.env().clearObjects(mode);
		s.add(centre(loaded_then), "new-a");
		s.add(centre(unloaded_then), "new-b");
		s.steps(1);
		ASSERT_EQ(s.env().getActiveObjectMgr().size(), 0u);
		s.log.clear();
		for (v3s16 p : {loaded_then, unloaded_then})
			s.env().activateBlock(s.block(p));
		std::vector<std::string> names;
		for (const std::string &line : s.log)
			names.push_back(line.substr(0, line.rfind(' ')));
		std::sort(names.begin(), names.end());
		EXPECT_EQ(names, (std::vector<std::string>{"activate new-a", "activate new-b"}));
	}
}

/*
	Node timers and the step
*/

TEST(EnvironmentSimulation, NodeTimersRunInActiveBlocksOnly)
{
	Sim s;
	s.forceload({0, 0, 0});
	s.steps(1);
	s.block({4, 0, 0})->setTimestamp(s.env().getGameTime());
	const u32 stamped = s.env().getGameTime();
	s.map().setNodeTimer(NodeTimer(1.0f, 0.0f, v3s16(1, 1, 1)));
	s.map().setNodeTimer(NodeTimer(1.0f, 0.0f, v3s16(65, 1, 1)));
	std::vector<std::string> &calls = s.w.script.calls;
	const auto timers = [&] {
		std::vector<std::string> out;
		for (const std::string &c : calls)
			if (c.rfind("on_timer", 0) == 0)
				out.push_back(c);
		calls.clear();
		return out;
	};
	calls.clear();
	s.w.script.rearm = true;
	s.steps(5, 0.5f);
	// Re-armed, the active block's timer fires every second; the loaded
	// inactive block's waits.
	EXPECT_EQ(timers(), (std::vector<std::string>{"on_timer 1,1,1 1", "on_timer 1,1,1 1"}));

	// It catches up once when its block is activated.
	s.w.script.rearm = false;
	s.forceload({4, 0, 0});
	s.steps(4, 0.5f);
	const u32 away = s.env().getGameTime() - stamped;
	std::vector<std::string> late;
	for (const std::string &c : timers())
		if (c.rfind("on_timer 65", 0) == 0)
			late.push_back(c);
	ASSERT_EQ(late.size(), 1u);
	EXPECT_GE(away, 3u);
	EXPECT_TRUE(late[0] == "on_timer 65,1,1 " + std::to_string(away) ||
			late[0] == "on_timer 65,1,1 " + std::to_string(away - 1)) << late[0];
}

namespace
{

// The on_timer calls recorded since the last look, taken away.
std::vector<std::string> takeTimerCalls(Sim &s)
{
	std::vector<std::string> out;
	for (const std::string &c : s.w.script.calls)
		if (c.rfind("on_timer", 0) == 0)
			out.push_back(c);
	s.w.script.calls.clear();
	return out;
}

// A connected player standing in the block, made with the blocks around
// it (no generator runs here).
PlayerSAO *playerAt(Sim &s, const char *name, session_t peer, v3s16 block)
{
	PlayerSAO *sao = s.env().loadPlayer(new RemotePlayer(name, nullptr), peer);
	if (!sao)
		throw std::runtime_error(std::string("player ") + name + " was not loaded");
	sao->setBasePosition(centre(block));
	return sao;
}

void makeBlocksAround(Sim &s, v3s16 c, s16 r)
{
	for (s16 x = -r; x <= r; x++)
		for (s16 y = -r; y <= r; y++)
			for (s16 z = -r; z <= r; z++)
				s.block(c + v3s16(x, y, z));
}

} // namespace

// A re-armed timer fires once a second while players' areas overlap on its
// block, keeps going without a catch-up when one of them leaves, stops
// when the last leaves, and catches up once when its block comes back.
TEST(EnvironmentSimulation, NodeTimersFollowTheirBlockAsPlayersComeAndGo)
{
	Sim s;
	g_settings->set("active_block_mgmt_interval", "0");
	g_settings->set("active_block_range", "1");
	g_settings->set("active_object_send_range_blocks", "1");
	makeBlocksAround(s, {0, 0, 0}, 2);
	PlayerSAO *ann = playerAt(s, "ann", 1, {0, 0, 0});
	PlayerSAO *bob = playerAt(s, "bob", 2, {1, 0, 0});
	s.steps(1);
	s.map().setNodeTimer(NodeTimer(1.0f, 0.0f, v3s16(17, 1, 1)));
	s.w.script.rearm = true;
	takeTimerCalls(s);

	const std::vector<std::string> twice{"on_timer 17,1,1 1", "on_timer 17,1,1 1"};
	s.steps(4, 0.5f);
	EXPECT_EQ(takeTimerCalls(s), twice) << "both players near";
	ann->setBasePosition(centre({10, 0, 0}));
	s.steps(4, 0.5f);
	EXPECT_EQ(takeTimerCalls(s), twice) << "one player left";
	bob->setBasePosition(centre({20, 0, 0}));
	s.steps(6, 0.5f);
	EXPECT_TRUE(takeTimerCalls(s).empty()) << "nobody near";

	bob->setBasePosition(centre({1, 0, 0}));
	s.steps(4, 0.5f);
	const std::vector<std::string> back = takeTimerCalls(s);
	ASSERT_EQ(back.size(), 3u);
	const int caught_up = std::stoi(back[0].substr(back[0].rfind(' ') + 1));
	EXPECT_GE(caught_up, 3) << back[0];
	EXPECT_LE(caught_up, 4) << back[0];
	EXPECT_EQ(back[1], "on_timer 17,1,1 1");
	EXPECT_EQ(back[2], "on_timer 17,1,1 1");
}

// A block the player looks at beyond the near blocks is active for its
// objects only: its timer waits, and runs once the player comes near,
// although the block never left the active set.
TEST(EnvironmentSimulation, ATimerWaitsWhileItsBlockIsActiveForObjectsOnly)
{
	Sim s;
	g_settings->set("active_block_mgmt_interval", "0");
	g_settings->set("active_block_range", "1");
	g_settings->set("active_object_send_range_blocks", "4");
	makeBlocksAround(s, {0, 0, 1}, 2);
	PlayerSAO *ann = playerAt(s, "ann", 1, {0, 0, 0});
	s.steps(1);
	ASSERT_TRUE(s.env().getActiveBlocks().count({0, 0, 3}));
	s.map().setNodeTimer(NodeTimer(1.0f, 0.0f, v3s16(1, 1, 49)));
	s.w.script.rearm = true;
	takeTimerCalls(s);

	s.steps(4, 0.5f);
	EXPECT_TRUE(takeTimerCalls(s).empty());
	ann->setBasePosition(centre({0, 0, 2}));
	s.steps(4, 0.5f);
	EXPECT_EQ(takeTimerCalls(s),
			(std::vector<std::string>{"on_timer 1,1,49 1", "on_timer 1,1,49 1"}));
}

// A timer a callback starts runs in the same pass when its block comes
// later in the pass's order (by position), and in the next pass when it
// comes earlier; none runs twice.
TEST(EnvironmentSimulation, TimersStartedByATimerKeepThePassOrder)
{
	Sim s;
	for (v3s16 p : {v3s16(-1, 0, 0), v3s16(0, 0, 0), v3s16(1, 0, 0)})
		s.forceload(p);
	s.steps(1);
	s.w.script.on_timer = [&](v3s16 p) {
		if (p != v3s16(1, 1, 1))
			return;
		s.map().setNodeTimer(NodeTimer(0.5f, 0.0f, v3s16(17, 1, 1)));
		s.map().setNodeTimer(NodeTimer(0.5f, 0.0f, v3s16(-15, 1, 1)));
	};
	s.map().setNodeTimer(NodeTimer(1.0f, 0.0f, v3s16(1, 1, 1)));
	takeTimerCalls(s);

	s.steps(1, 1.0f);
	EXPECT_EQ(takeTimerCalls(s),
			(std::vector<std::string>{"on_timer 1,1,1 1", "on_timer 17,1,1 1"}));
	s.steps(1, 1.0f);
	EXPECT_EQ(takeTimerCalls(s), std::vector<std::string>{"on_timer -15,1,1 1"});
	s.steps(2, 1.0f);
	EXPECT_TRUE(takeTimerCalls(s).empty());
}

// Timers that come with their block, from the database or put there before
// the block was activated, run once each when they are due.
TEST(EnvironmentSimulation, TimersThatComeWithTheirBlockRun)
{
	Sim s;
	g_settings->set("active_block_mgmt_interval", "0");
	MapBlock *b = s.block({3, 0, 0});
	b->m_node_timers.insert(NodeTimer(1.0f, 0.0f, v3s16(2, 2, 2)));
	b->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_NODE_TIMER);
	s.map().save(MOD_STATE_WRITE_NEEDED);
	s.map().unloadUnreferencedBlocks();
	ASSERT_EQ(s.loaded({3, 0, 0}), nullptr);
	s.block({0, 0, 0})->m_node_timers.insert(NodeTimer(1.0f, 0.0f, v3s16(1, 1, 1)));
	takeTimerCalls(s);

	s.forceload({0, 0, 0});
	s.steps(1, 0.5f);
	s.env().getForceloadedBlocks().insert({3, 0, 0});
	s.steps(4, 0.5f);
	ASSERT_NE(s.loaded({3, 0, 0}), nullptr);
	std::vector<std::string> calls = takeTimerCalls(s);
	std::sort(calls.begin(), calls.end());
	EXPECT_EQ(calls, (std::vector<std::string>{"on_timer 1,1,1 1", "on_timer 50,2,2 1"}));
}

TEST(EnvironmentSimulation, StaleStampsAreRenewed)
{
	Sim s;
	s.forceload({0, 0, 0});
	s.steps(1);
	MapBlock *b = s.loaded({0, 0, 0});
	s.steps(4, 0.5f);
	b->markClean();
	s.steps(3, 0.5f);
	EXPECT_EQ(b->getTimestamp(), s.env().getGameTime());
	EXPECT_TRUE(b->getModifiedReason() & MOD_REASON_BLOCK_EXPIRED);
}

TEST(EnvironmentSimulation, AStepRunsItsPartsInOrder)
{
	Sim s;
	g_settings->set("abm_interval", "1.0");
	s.w.script.wants_mapblocks = true;
	s.open();
	std::vector<std::string> &calls = s.w.script.calls;
	auto *abm = new TestABM({"test:stone"});
	abm->action = [&](ServerEnvironment *, v3s16, MapNode) { calls.push_back("abm"); };
	s.env().addActiveBlockModifier(abm);
	s.env().setInventorySender([&] { calls.push_back("inventories"); });
	const content_t stone = s.w.world.game.node("test:stone");
	s.block({0, 0, 0})->setNode({1, 1, 1}, MapNode(stone));
	s.forceload({0, 0, 0});
	// The modifier's first pass comes within a few seconds; then it is due
	// at every pass.
	for (int i = 0; i < 10 && abm->calls.empty(); i++)
		s.env().step(1.0f);
	ASSERT_FALSE(abm->calls.empty());

	StoredEntity *e = s.add(centre({0, 0, 0}), "e");
	const u16 id = e->getId();
	e->markForRemoval();
	s.map().setNodeTimer(NodeTimer(0.5f, 0.0f, v3s16(2, 2, 2)));
	s.map().addNodeWithEvent({3, 3, 3}, MapNode(stone), false);
	calls.clear();
	s.env().step(1.0f);
	EXPECT_EQ(calls, (std::vector<std::string>{"inventories", "on_timer 2,2,2 1", "abm",
			"abm", "globalstep", "mapblocks_changed 1",
			"removeObjectReference " + std::to_string(id)}));
}

/*
	Sunlight and spawners
*/

TEST(EnvironmentSimulation, FindSunlight)
{
	Sim s;
	const content_t stone = s.w.world.game.node("test:stone");
	const MapNode sky(CONTENT_AIR, LIGHT_SUNLIGHT);
	const MapNode dark(CONTENT_AIR, 0);
	for (s16 x = 0; x <= 1; x++)
		for (s16 y = 0; y <= 1; y++)
			s.block({x, y, 0});
	auto set = [&](v3s16 p, MapNode n) { s.map().setNode(p, n); };
	for (s16 x = 0; x < 32; x++)
		for (s16 y = 0; y < 32; y++)
			for (s16 z = 0; z < 16; z++)
				set({x, y, z}, dark);
	// Sky at (5, 20, 5); a roofed spot beside it; a sealed room; a spot
	// nine nodes from the sky in a corridor.
	set({5, 20, 5}, sky);
	set({6, 20, 5}, dark);
	for (const v3s16 &d : {v3s16(1, 0, 0), v3s16(-1, 0, 0), v3s16(0, 1, 0), v3s16(0, -1, 0),
			v3s16(0, 0, 1), v3s16(0, 0, -1)})
		set(v3s16(10, 5, 10) + d, MapNode(stone));
	for (s16 x = 20; x < 32; x++)
		for (s16 y = 2; y <= 4; y++)
			for (s16 z = 1; z <= 3; z++)
				if (y != 3 || z != 2)
					set({x, y, z}, MapNode(stone));
	set({20, 3, 2}, sky);
	set({22, 3, 2}, dark);

	const struct
	{
		const char *name;
		v3s16 pos;
		u8 light;
	} cases[] = {
		{"sky", {5, 20, 5}, 15},
		{"one step under a roof", {6, 20, 5}, 14},
		{"sealed room", {10, 5, 10}, 0},
		{"eight nodes away", {28, 3, 2}, 7},
		{"nine nodes away", {29, 3, 2}, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(s.env().findSunlight(c.pos), c.light);
	}
	// A node of a block not in memory has no light to give.
	EXPECT_EQ(s.env().findSunlight({100, 3, 2}), 0);
}

TEST(EnvironmentSimulation, SpawnersRunOut)
{
	Sim s;
	s.forceload({0, 0, 0});
	s.steps(1);
	StoredEntity *e = s.add(centre({0, 0, 0}), "e");
	const u32 timed = s.env().addParticleSpawner(1.0f, e->getId());
	const u32 forever = s.env().addParticleSpawner(0.0f);
	const u32 negative = s.env().addParticleSpawner(-1.0f);
	s.env().step(0.5f);
	EXPECT_TRUE(s.env().isParticleSpawnerInUse(timed));
	s.env().step(0.5f);
	EXPECT_FALSE(s.env().isParticleSpawnerInUse(timed));
	EXPECT_EQ(e->m_attached_particle_spawners.count(timed), 0u);
	s.steps(10);
	EXPECT_TRUE(s.env().isParticleSpawnerInUse(forever));
	EXPECT_TRUE(s.env().isParticleSpawnerInUse(negative));
}

/*
	Players
*/

TEST(EnvironmentSimulation, AnObjectRemovedForALeavingPlayerSavesAndDropsTheRecord)
{
	vxtest::EnvWorld w("player_backend = sqlite3\nauth_backend = dummy\n");
	ServerEnvironment &env = w.open();
	env.loadMeta();
	PlayerSAO *sao = env.loadPlayer(new RemotePlayer("ann", nullptr), 1);
	ASSERT_NE(sao, nullptr);
	const u16 id = sao->getId();
	sao->setHPRaw(7);
	sao->disconnected();
	for (int i = 0; i < 2; i++)
		env.step(0.5f);
	EXPECT_EQ(env.getPlayer("ann", true), nullptr);
	EXPECT_EQ(env.getActiveObject(id), nullptr);

	RemotePlayer probe("ann", nullptr);
	PlayerSAO reader(nullptr, &probe, 9, false);
	ASSERT_TRUE(env.getPlayerDatabase()->loadPlayer(&probe, &reader));
	EXPECT_EQ(reader.getHP(), 7);
}

TEST(EnvironmentSimulation, ReleasingAllObjectsEndsTheScriptCalls)
{
	vxtest::EnvWorld w("player_backend = dummy\nauth_backend = dummy\n");
	ServerEnvironment &env = w.open();
	env.loadMeta();
	PlayerSAO *sao = env.loadPlayer(new RemotePlayer("ann", nullptr), 1);
	ASSERT_NE(sao, nullptr);
	auto unit = std::make_unique<vxtest::TestUnit>(&env, v3f());
	const u16 unit_id = env.addActiveObject(std::move(unit));
	const u16 player_id = sao->getId();
	w.script.calls.clear();
	env.releaseAllObjects();
	std::vector<std::string> calls = w.script.calls;
	std::sort(calls.begin(), calls.end());
	std::vector<std::string> expected{"removeObjectReference " + std::to_string(unit_id),
			"removeObjectReference " + std::to_string(player_id)};
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(calls, expected);
	EXPECT_EQ(env.getPlayer("ann", true), nullptr);
	EXPECT_EQ(env.getScriptIface(), nullptr);
	// Destroying the environment calls no script any more.
	w.script.calls.clear();
	w.env.reset();
	EXPECT_TRUE(w.script.calls.empty());
}
