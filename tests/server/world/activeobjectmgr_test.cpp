#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/system/profiler.h"
#include "server/world/activeobjectmgr.h"
#include "tests/support/log_capture.h"

namespace
{

// An object that counts its destructions and may run code when destroyed.
class CountedObject : public ServerActiveObject
{
public:
	CountedObject(v3f pos, u8 type = ACTIVEOBJECT_TYPE_LUAENTITY, int *destroyed = nullptr) :
			ServerActiveObject(nullptr, pos), m_type(type), m_destroyed(destroyed)
	{
	}
	~CountedObject() override
	{
		if (m_destroyed)
			++*m_destroyed;
		if (on_destroy)
			on_destroy();
	}
	u8 getType() const override { return m_type; }
	void getStaticData(std::string *result) const override { result->clear(); }

	std::function<void()> on_destroy;

private:
	u8 m_type;
	int *m_destroyed;
};

std::unique_ptr<CountedObject> object_at(v3f pos, int *destroyed = nullptr, u16 id = 0)
{
	auto obj = std::make_unique<CountedObject>(pos, ACTIVEOBJECT_TYPE_LUAENTITY, destroyed);
	obj->setId(id);
	return obj;
}

bool contains_text(const std::vector<std::string> &lines, const std::string &text)
{
	return std::any_of(lines.begin(), lines.end(),
			[&](const std::string &l) { return l.find(text) != std::string::npos; });
}

std::vector<u16> ids_of(const std::vector<ServerActiveObject *> &objects)
{
	std::vector<u16> ids;
	for (ServerActiveObject *o : objects)
		ids.push_back(o->getId());
	std::sort(ids.begin(), ids.end());
	return ids;
}

// Runs f on a fresh thread, whose id counter starts at 0.
void on_fresh_thread(const std::function<void()> &f)
{
	std::thread t(f);
	t.join();
}

} // namespace

TEST(ServerActiveObjectMgr, IdsRiseAndWrapToTheLowestFree)
{
	on_fresh_thread([] {
		server::ActiveObjectMgr mgr;
		int destroyed = 0;
		for (u32 i = 1; i <= 65535; ++i)
			ASSERT_TRUE(mgr.registerObject(object_at(v3f(0, 0, 0))));
		EXPECT_NE(mgr.findObject(65535), nullptr);

		vxtest::LogCapture errors(LL_ERROR);
		EXPECT_FALSE(mgr.registerObject(object_at(v3f(0, 0, 0), &destroyed)));
		EXPECT_EQ(destroyed, 1);
		EXPECT_TRUE(contains_text(errors.lines(), "no free id available"));

		// The counter stayed at 65535: the next id wraps to the lowest free.
		mgr.removeObject(300);
		mgr.removeObject(7);
		auto a = object_at(v3f(0, 0, 0));
		ServerActiveObject *pa = a.get();
		ASSERT_TRUE(mgr.registerObject(std::move(a)));
		EXPECT_EQ(pa->getId(), 7);
		// From 7 on, rising: 300 next even though lower ids free up.
		mgr.removeObject(3);
		EXPECT_EQ(mgr.getFreeId(), 300);
		EXPECT_EQ(mgr.getFreeId(), 3);
		mgr.clear();
	});
}

TEST(ServerActiveObjectMgr, RefusedRegistrations)
{
	struct Case
	{
		std::string name;
		v3f pos;
		u16 id;
		bool registers;
		LogLevel level;
		std::string text;
	};
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	const std::vector<Case> cases = {
		{"x = 310075 is inside", v3f(310075.0f, 0, 0), 0, true, LL_WARNING, ""},
		{"x = -310075 is inside", v3f(-310075.0f, 0, -310075.0f), 0, true, LL_WARNING, ""},
		{"-0.0 is inside", v3f(-0.0f, -0.0f, -0.0f), 0, true, LL_WARNING, ""},
		{"x = -310075.5 is outside", v3f(-310075.5f, 0, 0), 0, false, LL_WARNING,
				"object position (-310076,0,0) outside maximum range"},
		{"1e30 is outside", v3f(0, 1e30f, 0), 0, false, LL_WARNING, "outside maximum range"},
		{"NaN is outside", v3f(0, 0, nan), 0, false, LL_WARNING, "outside maximum range"},
		{"+inf is outside", v3f(inf, 0, 0), 0, false, LL_WARNING, "outside maximum range"},
		{"-inf is outside", v3f(0, -inf, 0), 0, false, LL_WARNING, "outside maximum range"},
		{"a supplied id in use", v3f(0, 0, 0), 1, false, LL_ERROR, "id is not free (1)"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		server::ActiveObjectMgr mgr;
		ASSERT_TRUE(mgr.registerObject(object_at(v3f(5, 5, 5), nullptr, 1)));
		vxtest::LogCapture log(c.level);
		int destroyed = 0;
		EXPECT_EQ(mgr.registerObject(object_at(c.pos, &destroyed, c.id)), c.registers);
		EXPECT_EQ(destroyed, c.registers ? 0 : 1);
		if (!c.text.empty()) {
			EXPECT_TRUE(contains_text(log.lines(), c.text));
		}
		// Nothing refused reaches the index: a query over everything
		// finds just what registered.
		std::vector<ServerActiveObject *> found;
		mgr.getObjectsInArea(aabb3f(-4e5f, -4e5f, -4e5f, 4e5f, 4e5f, 4e5f), found, nullptr);
		EXPECT_EQ(found.size(), c.registers ? 2u : 1u);
		mgr.clear();
	}
}

TEST(ServerActiveObjectMgr, ChangesDuringAStep)
{
	server::ActiveObjectMgr mgr;
	int destroyed = 0;
	for (int i = 0; i < 4; ++i)
		ASSERT_TRUE(mgr.registerObject(object_at(v3f(i, 0, 0), &destroyed)));
	std::vector<u16> ids;
	mgr.step(0, [&](ServerActiveObject *o) { ids.push_back(o->getId()); });
	ASSERT_EQ(ids.size(), 4u);
	const u16 first = ids[0], second = ids[1], last = ids[3];

	vxtest::LogCapture verbose(LL_VERBOSE);
	std::vector<u16> stepped;
	u16 added = 0;
	mgr.step(0, [&](ServerActiveObject *o) {
		stepped.push_back(o->getId());
		if (o->getId() == first) {
			auto n = object_at(v3f(9, 9, 9), &destroyed);
			ServerActiveObject *pn = n.get();
			ASSERT_TRUE(mgr.registerObject(std::move(n)));
			added = pn->getId();
			EXPECT_EQ(mgr.findObject(added), pn);
			mgr.removeObject(second);
			EXPECT_EQ(destroyed, 1);
			EXPECT_EQ(mgr.findObject(second), nullptr);
			// A supplied id freed during the walk is free again at once.
			EXPECT_TRUE(mgr.isIdFree(second));
			// The objects a client should learn about, asked for inside
			// the walk: not the one added in it, nor the one removed.
			std::vector<u16> to_add;
			mgr.getAddedActiveObjectsAroundPos(v3f(0, 0, 0), "ann", 1000, 0, {}, to_add);
			EXPECT_EQ(to_add, (std::vector<u16>{first, ids[2], last}));
		}
	});
	EXPECT_EQ(stepped, (std::vector<u16>{first, ids[2], last}));
	// Once the walk is over, the newcomer is there too.
	std::vector<u16> to_add;
	mgr.getAddedActiveObjectsAroundPos(v3f(0, 0, 0), "ann", 1000, 0, {}, to_add);
	std::vector<u16> expected{first, ids[2], last, added};
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(to_add, expected);
	EXPECT_TRUE(contains_text(verbose.lines(), "; there are now ??? active objects."));
	EXPECT_EQ(mgr.size(), 4u);
	std::vector<ServerActiveObject *> near_added;
	mgr.getObjectsInsideRadius(v3f(9, 9, 9), 0, near_added, nullptr);
	EXPECT_EQ(ids_of(near_added), std::vector<u16>{added});

	// Removing an unknown id changes nothing.
	vxtest::LogCapture info(LL_INFO);
	mgr.removeObject(60000);
	EXPECT_TRUE(contains_text(info.lines(), "id=60000 not found"));
	std::vector<ServerActiveObject *> all;
	mgr.getObjectsInArea(aabb3f(-100, -100, -100, 100, 100, 100), all, nullptr);
	EXPECT_EQ(all.size(), 4u);

	std::set<u16> cleared;
	mgr.clearIf([&](ServerActiveObject *, u16 id) {
		cleared.insert(id);
		return id == first || id == added;
	});
	EXPECT_EQ(cleared.size(), 4u);
	EXPECT_EQ(mgr.size(), 2u);
	EXPECT_EQ(destroyed, 3);
	mgr.clear();
	EXPECT_EQ(destroyed, 5);
}

TEST(ServerActiveObjectMgr, StepRecordsTheObjectCount)
{
	Profiler profiler;
	Profiler *saved = g_profiler;
	g_profiler = &profiler;
	server::ActiveObjectMgr mgr;
	for (int i = 0; i < 3; ++i)
		ASSERT_TRUE(mgr.registerObject(object_at(v3f(0, 0, 0))));
	mgr.step(0, [](ServerActiveObject *) {});
	mgr.registerObject(object_at(v3f(0, 0, 0)));
	mgr.step(0, [](ServerActiveObject *) {});
	g_profiler = saved;
	EXPECT_FLOAT_EQ(profiler.getValue("ActiveObjectMgr: SAO count [#]"), 3.5f);
	mgr.clear();
}

TEST(ServerActiveObjectMgr, ClearEndsEmptyWhenRemovalsSpawnObjects)
{
	int destroyed = 0;
	std::optional<server::ActiveObjectMgr> mgr(std::in_place);
	// Each of the first objects spawns another as it is destroyed, three
	// generations deep.
	std::function<void(int, v3f)> add = [&](int generation, v3f pos) {
		auto obj = object_at(pos, &destroyed);
		if (generation < 3)
			obj->on_destroy = [&, generation, pos] { add(generation + 1, pos); };
		ASSERT_TRUE(mgr->registerObject(std::move(obj)));
	};
	for (int i = 0; i < 5; ++i)
		add(0, v3f(i, 0, 0));
	mgr->clear();
	EXPECT_TRUE(mgr->empty());
	EXPECT_EQ(destroyed, 20);

	// Left holding objects, the registry clears itself when destroyed.
	add(3, v3f(1, 1, 1));
	add(3, v3f(2, 2, 2));
	vxtest::LogCapture warnings(LL_WARNING);
	destroyed = 0;
	mgr.reset();
	EXPECT_EQ(destroyed, 2);
	EXPECT_TRUE(contains_text(warnings.lines(),
			"server::ActiveObjectMgr::~ActiveObjectMgr(): not cleared."));
}

TEST(ServerActiveObjectMgr, NonFiniteMovesKeepTheLastPoint)
{
	server::ActiveObjectMgr mgr;
	auto obj = object_at(v3f(10, 0, 0));
	ServerActiveObject *p = obj.get();
	ASSERT_TRUE(mgr.registerObject(std::move(obj)));
	const u16 id = p->getId();
	mgr.updateObjectPos(id, v3f(20, 0, 0));
	for (float bad : {std::numeric_limits<float>::quiet_NaN(),
				std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
		vxtest::LogCapture warnings(LL_WARNING);
		mgr.updateObjectPos(id, v3f(0, bad, 0));
		EXPECT_TRUE(contains_text(warnings.lines(), "id=" + std::to_string(id)));
	}
	std::vector<ServerActiveObject *> found;
	mgr.getObjectsInsideRadius(v3f(20, 0, 0), 0, found, nullptr);
	EXPECT_EQ(found, std::vector<ServerActiveObject *>{p});
	found.clear();
	mgr.getObjectsInsideRadius(v3f(10, 0, 0), 1, found, nullptr);
	EXPECT_TRUE(found.empty());
	// Moving an unknown id does nothing.
	mgr.updateObjectPos(999, v3f(0, 0, 0));
	mgr.clear();
}

TEST(ServerActiveObjectMgr, QueriesMatchALinearScan)
{
	server::ActiveObjectMgr mgr;
	std::mt19937 rng(5);
	std::uniform_int_distribution<int> grid(-20, 20);
	std::uniform_real_distribution<float> wide(-500.0f, 500.0f);
	std::vector<ServerActiveObject *> objects;
	for (int i = 0; i < 3000; ++i) {
		// Integer points put many exactly on spheres and box faces.
		const v3f pos = i % 2 ? v3f(grid(rng), grid(rng), grid(rng))
				      : v3f(wide(rng), wide(rng), wide(rng));
		auto obj = object_at(pos);
		objects.push_back(obj.get());
		ASSERT_TRUE(mgr.registerObject(std::move(obj)));
	}
	// Move a third of them, as setBasePosition reports moves.
	for (size_t i = 0; i < objects.size(); i += 3) {
		const v3f pos(grid(rng), grid(rng), grid(rng));
		static_cast<CountedObject *>(objects[i])->setPos(pos);
		mgr.updateObjectPos(objects[i]->getId(), pos);
	}
	auto odd_ids = [](ServerActiveObject *o) { return o->getId() % 2 == 1; };
	for (int q = 0; q < 200; ++q) {
		const v3f center = q % 2 ? v3f(grid(rng), grid(rng), grid(rng))
					 : v3f(wide(rng), wide(rng), wide(rng));
		const float radius = float(q % 4 == 0 ? 0 : grid(rng) + 20);
		const bool filter = q % 3 == 0;
		std::vector<u16> expected;
		for (ServerActiveObject *o : objects) {
			if (o->getBasePosition().getDistanceFromSQ(center) <= radius * radius &&
					(!filter || odd_ids(o)))
				expected.push_back(o->getId());
		}
		std::sort(expected.begin(), expected.end());
		std::vector<ServerActiveObject *> found;
		mgr.getObjectsInsideRadius(center, radius, found,
				filter ? std::function<bool(ServerActiveObject *)>(odd_ids) : nullptr);
		ASSERT_EQ(ids_of(found), expected) << "radius query " << q;

		const aabb3f box(center, center + v3f(grid(rng) + 20, grid(rng) + 20, grid(rng) + 20));
		expected.clear();
		for (ServerActiveObject *o : objects) {
			if (box.isPointInside(o->getBasePosition()) && (!filter || odd_ids(o)))
				expected.push_back(o->getId());
		}
		std::sort(expected.begin(), expected.end());
		found.clear();
		mgr.getObjectsInArea(box, found,
				filter ? std::function<bool(ServerActiveObject *)>(odd_ids) : nullptr);
		ASSERT_EQ(ids_of(found), expected) << "box query " << q;
	}
	mgr.clear();
}

TEST(ServerActiveObjectMgr, BadQueriesFindNothing)
{
	server::ActiveObjectMgr mgr;
	ASSERT_TRUE(mgr.registerObject(object_at(v3f(0, 0, 0))));
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	for (float radius : {nan, -1.0f, inf, -inf}) {
		std::vector<ServerActiveObject *> found;
		mgr.getObjectsInsideRadius(v3f(0, 0, 0), radius, found, nullptr);
		EXPECT_TRUE(found.empty()) << radius;
	}
	std::vector<ServerActiveObject *> found;
	mgr.getObjectsInsideRadius(v3f(nan, 0, 0), 5, found, nullptr);
	for (const aabb3f &box : {aabb3f(nan, -1, -1, 1, 1, 1), aabb3f(-inf, -1, -1, inf, 1, 1),
				 aabb3f(1, 1, 1, -1, -1, -1)})
		mgr.getObjectsInArea(box, found, nullptr);
	EXPECT_TRUE(found.empty());
	mgr.clear();
}

TEST(ServerActiveObjectMgr, AddedObjectsAroundAPlayer)
{
	struct Case
	{
		std::string name;
		v3f pos;
		u8 type;
		float player_radius;
		std::function<void(ServerActiveObject *)> prepare;
		KnownObjectIds known;
		bool added;
	};
	const auto player = ACTIVEOBJECT_TYPE_PLAYER;
	const auto entity = ACTIVEOBJECT_TYPE_LUAENTITY;
	const std::vector<Case> cases = {
		{"player at 1000, player radius 0 is any distance", v3f(1000, 0, 0), player, 0, nullptr,
				{}, true},
		{"player at 1000, player radius 500", v3f(1000, 0, 0), player, 500, nullptr, {}, false},
		{"player on the player radius", v3f(0, 500, 0), player, 500, nullptr, {}, true},
		{"entity on the radius", v3f(0, 0, 100), entity, 0, nullptr, {}, true},
		{"entity beyond the radius", v3f(0, 0, 100.5f), entity, 0, nullptr, {}, false},
		{"marked for removal", v3f(1, 0, 0), entity, 0,
				[](ServerActiveObject *o) { o->markForRemoval(); }, {}, false},
		{"marked for deactivation", v3f(1, 0, 0), entity, 0,
				[](ServerActiveObject *o) { o->markForDeactivation(); }, {}, false},
		{"observed by ann", v3f(1, 0, 0), entity, 0,
				[](ServerActiveObject *o) { o->setObservers(std::set<std::string>{"ann"}); },
				{}, true},
		{"observed by others only", v3f(1, 0, 0), entity, 0,
				[](ServerActiveObject *o) { o->setObservers(std::set<std::string>{"bob"}); },
				{}, false},
		{"already known", v3f(1, 0, 0), entity, 0, nullptr, {1}, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		server::ActiveObjectMgr mgr;
		auto obj = std::make_unique<CountedObject>(c.pos, c.type);
		obj->setId(1);
		if (c.prepare)
			c.prepare(obj.get());
		ASSERT_TRUE(mgr.registerObject(std::move(obj)));
		std::vector<u16> added;
		mgr.getAddedActiveObjectsAroundPos(v3f(0, 0, 0), "ann", 100, c.player_radius, c.known,
				added);
		EXPECT_EQ(added, c.added ? std::vector<u16>{1} : std::vector<u16>{});
		mgr.clear();
	}
}

// The known set may hold ids below, between and above the registered ones,
// and ids of objects long gone: only the unknown objects in range come
// back, in ascending order.
TEST(ServerActiveObjectMgr, AddedObjectsSkipExactlyTheKnownOnes)
{
	struct KnownCase
	{
		KnownObjectIds known;
		std::vector<u16> added;
	};
	const KnownCase cases[] = {
		{{}, {2, 3, 5, 7, 8, 11, 12}},
		{{2, 3, 5, 7, 8, 11, 12}, {}},
		{{1, 3, 4, 9, 12, 40}, {2, 5, 7, 8, 11}},
		{{2, 12}, {3, 5, 7, 8, 11}},
		{{6}, {2, 3, 5, 7, 8, 11, 12}},
		{{13, 14, 65535}, {2, 3, 5, 7, 8, 11, 12}},
	};
	server::ActiveObjectMgr mgr;
	// Id 6 lies beyond the radius; the others within it.
	for (u16 id : {2, 3, 5, 6, 7, 8, 11, 12}) {
		auto obj = std::make_unique<CountedObject>(v3f(id == 6 ? 500.0f : (f32)id, 0, 0));
		obj->setId(id);
		ASSERT_TRUE(mgr.registerObject(std::move(obj)));
	}
	for (const KnownCase &c : cases) {
		std::vector<u16> added;
		mgr.getAddedActiveObjectsAroundPos(v3f(0, 0, 0), "ann", 100, 0, c.known, added);
		EXPECT_EQ(added, c.added) << ::testing::PrintToString(c.known);
	}
	mgr.clear();
}
