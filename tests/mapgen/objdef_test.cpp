#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "base/math/random.h"
#include "mapgen/objdef.h"
#include "tests/support/log_capture.h"

namespace
{

struct Thing : ObjDef
{
	int payload = 0;
	ObjDef *clone() const override
	{
		Thing *t = new Thing;
		ObjDef::cloneTo(t);
		t->payload = payload;
		return t;
	}
};

class ThingManager : public ObjDefManager
{
public:
	ThingManager() : ObjDefManager(nullptr, OBJDEF_ORE) {}
	ThingManager *clone() const
	{
		auto *m = new ThingManager;
		cloneTo(m);
		return m;
	}
};

Thing *thing(const std::string &name, int payload = 0)
{
	Thing *t = new Thing;
	t->name = name;
	t->payload = payload;
	return t;
}

} // namespace

TEST(ObjDef, HandleLayout)
{
	const u32 h = ObjDefManager::createHandle(0, OBJDEF_BIOME, 1);
	// Bits 23-31 are not masked: the uid and the (even) parity show through.
	EXPECT_EQ(h & 0xff800000u, 0x01000000u);
	u32 index = 99, uid = 99;
	ObjDefType type = OBJDEF_GENERIC;
	ASSERT_TRUE(ObjDefManager::decodeHandle(h, &index, &type, &uid));
	EXPECT_EQ(index, 0u);
	EXPECT_EQ(type, OBJDEF_BIOME);
	EXPECT_EQ(uid, 1u);

	// A flipped top bit breaks the parity and leaves the outputs alone.
	index = 99;
	EXPECT_FALSE(ObjDefManager::decodeHandle(h ^ 0x80000000u, &index, &type, &uid));
	EXPECT_EQ(index, 99u);

	for (u32 i : {0u, 1u, 4095u, 262143u})
		for (u32 u : {1u, 64u, 127u}) {
			ASSERT_TRUE(ObjDefManager::decodeHandle(
					ObjDefManager::createHandle(i, OBJDEF_SCHEMATIC, u), &index, &type, &uid));
			EXPECT_EQ(index, i);
			EXPECT_EQ(type, OBJDEF_SCHEMATIC);
			EXPECT_EQ(uid, u);
		}
}

TEST(ObjDef, AddGetSetAndNames)
{
	vxtest::LogCapture info(LL_INFO);
	ThingManager mgr;
	const u32 h = mgr.add(thing("default", 1));
	ASSERT_NE(h, 0u);
	const ObjDef *first = mgr.get(h);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(info.lines(), (std::vector<std::string>{"ObjDefManager: added ObjDef: name=\"default\" index=0 uid=" + std::to_string(first->uid)}));
	EXPECT_EQ(first->handle, h);
	EXPECT_GE(first->uid, 1u);
	EXPECT_LE(first->uid, 127u);

	// Names are compared without regard to ASCII case; empty names always add.
	Thing *dup = thing("Default");
	EXPECT_EQ(mgr.add(dup), 0u);
	delete dup;
	EXPECT_EQ(mgr.getNumObjects(), 1u);
	EXPECT_NE(mgr.add(thing("")), 0u);
	EXPECT_NE(mgr.add(thing("")), 0u);
	EXPECT_EQ(mgr.getByName("DEFAULT"), first);
	EXPECT_EQ(mgr.getByName("other"), nullptr);

	// Refused handles: 0, wrong parity, wrong kind, index out of range.
	EXPECT_EQ(mgr.get(0), nullptr);
	EXPECT_EQ(mgr.get(h ^ 0x80000000u), nullptr);
	EXPECT_EQ(mgr.get(ObjDefManager::createHandle(0, OBJDEF_BIOME, first->uid)), nullptr);
	EXPECT_EQ(mgr.get(ObjDefManager::createHandle(7, OBJDEF_ORE, first->uid)), nullptr);
	EXPECT_EQ(mgr.get(ObjDefManager::createHandle(0, OBJDEF_ORE, first->uid % 127 + 1)), nullptr);

	Thing *repl = thing("replacement", 2);
	EXPECT_EQ(mgr.set(0, repl), nullptr);
	ObjDef *old = mgr.set(h, repl);
	ASSERT_EQ(old, first);
	delete old;
	EXPECT_EQ(mgr.get(h), repl);
	EXPECT_EQ(repl->handle, h);
	EXPECT_EQ(repl->index, 0u);
}

TEST(ObjDef, FullManagerRefusesMore)
{
	ThingManager mgr;
	for (u32 i = 0; i < OBJDEF_MAX_ITEMS; i++)
		ASSERT_EQ(mgr.addRaw(thing("")), i);
	Thing *extra = thing("extra");
	extra->index = 5;
	EXPECT_EQ(mgr.addRaw(extra), OBJDEF_INVALID_INDEX);
	EXPECT_EQ(extra->index, 5u);
	EXPECT_EQ(mgr.add(extra), 0u);
	delete extra;
}

TEST(ObjDef, CloneKeepsHandlesAndRandomWordsReachOnlyOwnSlots)
{
	ThingManager mgr;
	std::set<u32> handles;
	for (int i = 0; i < 300; i++)
		handles.insert(mgr.add(thing("t" + std::to_string(i), i)));
	std::unique_ptr<ThingManager> copy(mgr.clone());
	for (u32 h : handles) {
		const auto *t = static_cast<const Thing *>(copy->get(h));
		ASSERT_NE(t, nullptr);
		EXPECT_EQ(t->payload, static_cast<const Thing *>(mgr.get(h))->payload);
		EXPECT_NE(t, mgr.get(h));
	}
	PcgRandom rng(42);
	for (int i = 0; i < 1000000; i++) {
		const u32 word = rng.next();
		const ObjDef *obj = mgr.get(word);
		if (obj) {
			ASSERT_TRUE(handles.count(word)) << word;
		}
	}
}
