// Dig, hit and punch parameters and the pointing range: the numbers client
// and server must agree on.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/test_items.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/items/tool.h"

namespace
{

ToolCapabilities withCap(const std::string &group, std::vector<std::pair<int, float>> times,
		int maxlevel, int uses)
{
	ToolCapabilities caps;
	ToolGroupCap &cap = caps.groupcaps[group];
	cap.times = std::move(times);
	cap.maxlevel = maxlevel;
	cap.uses = uses;
	return caps;
}

} // namespace

TEST(DigParams, Table)
{
	const ToolCapabilities none;
	const ToolCapabilities pick = withCap("cracky", {{3, 2.0f}}, 3, 10);
	const ToolCapabilities pick2 = withCap("cracky", {{3, 2.0f}}, 2, 10);
	const ToolCapabilities weak = withCap("cracky", {{3, 2.0f}}, 0, 10);
	const ToolCapabilities everything = withCap("snappy", {{0, 3.0f}}, 1, 20);
	const ToolCapabilities instant = withCap("dig_immediate", {{3, 5.0f}}, 1, 20);
	const ToolCapabilities durable = withCap("cracky", {{3, 2.0f}}, 3, 10000);
	const ToolCapabilities unwearing = withCap("cracky", {{3, 2.0f}}, 3, 0);
	const ToolCapabilities negative = withCap("cracky", {{3, 2.0f}}, 3, -7);
	ToolCapabilities tied = withCap("crumbly", {{1, 1.0f}}, 1, 20);
	tied.groupcaps["cracky"] = ToolGroupCap{{{1, 1.0f}}, 1, 5};
	ToolCapabilities faster = tied;
	faster.groupcaps["crumbly"].times = {{1, 0.5f}};

	const struct
	{
		const char *what;
		GroupRatings groups;
		const ToolCapabilities &caps;
		u16 wear;
		DigParams expected;
	} cases[] = {
		{"dig_immediate 3", {{"dig_immediate", 3}}, none, 0, {true, 0.0f, 0, "dig_immediate"}},
		{"dig_immediate 2", {{"dig_immediate", 2}}, none, 0, {true, 0.5f, 0, "dig_immediate"}},
		{"dig_immediate 1", {{"dig_immediate", 1}}, none, 0, {}},
		{"tool with its own dig_immediate", {{"dig_immediate", 3}}, instant, 0,
			{true, 5.0f, 1092, "dig_immediate"}},
		{"leveldiff 2 divides", {{"cracky", 3}, {"level", 1}}, pick, 0, {true, 1.0f, 728, "cracky"}},
		{"leveldiff 2 late wear", {{"cracky", 3}, {"level", 1}}, pick, 53872, {true, 1.0f, 729, "cracky"}},
		{"leveldiff 2 just before", {{"cracky", 3}, {"level", 1}}, pick, 53871, {true, 1.0f, 728, "cracky"}},
		{"leveldiff 1 keeps the time", {{"cracky", 3}, {"level", 1}}, pick2, 0,
			{true, 2.0f, 2184, "cracky"}},
		{"maxlevel below the level", {{"cracky", 3}, {"level", 1}}, weak, 0, {}},
		{"no time for the rating", {{"cracky", 2}}, pick, 0, {}},
		{"level 0 time matches a missing group", {{"oddly", 1}}, everything, 0,
			{true, 3.0f, 1092, "snappy"}},
		{"equal times: smaller name", {{"cracky", 1}, {"crumbly", 1}}, tied, 0,
			{true, 1.0f, 4369, "cracky"}},
		{"strictly faster wins", {{"cracky", 1}, {"crumbly", 1}}, faster, 0,
			{true, 0.5f, 1092, "crumbly"}},
		{"uses 0: no wear", {{"cracky", 3}}, unwearing, 0, {true, 2.0f / 3.0f, 0, "cracky"}},
		{"negative uses: no wear", {{"cracky", 3}}, negative, 0, {true, 2.0f / 3.0f, 0, "cracky"}},
		{"90000 uses clamp to 65535", {{"cracky", 3}, {"level", 1}}, durable, 65533,
			{true, 1.0f, 1, "cracky"}},
		{"65535 uses, last units", {{"cracky", 3}, {"level", 1}}, durable, 65534,
			{true, 1.0f, 2, "cracky"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const DigParams got = getDigParams(c.groups, &c.caps, c.wear);
		EXPECT_EQ(got.diggable, c.expected.diggable);
		EXPECT_FLOAT_EQ(got.time, c.expected.time);
		EXPECT_EQ(got.wear, c.expected.wear);
		EXPECT_EQ(got.main_group, c.expected.main_group);
	}
}

TEST(DigParams, WearAddsUpToTheWholeLifeOfATool)
{
	auto life = [](u32 uses) {
		u32 total = 0;
		for (u32 i = 0; i < uses; i++)
			total += calculateResultWear(uses, (u16)std::min<u32>(total, 65535));
		return total;
	};
	for (u32 uses = 1; uses <= 2000; uses++)
		ASSERT_EQ(life(uses), 65536u) << uses;
	std::mt19937 rng(12345);
	std::uniform_int_distribution<u32> pick(2001, 65536);
	for (int i = 0; i < 200; i++) {
		const u32 uses = pick(rng);
		ASSERT_EQ(life(uses), 65536u) << uses;
	}
	for (u32 uses : {32768u, 65535u, 65536u})
		ASSERT_EQ(life(uses), 65536u) << uses;

	EXPECT_EQ(calculateResultWear(3, 43689), 21845u);
	EXPECT_EQ(calculateResultWear(3, 43690), 21846u);
	EXPECT_EQ(calculateResultWear(0, 0), 0u);
	EXPECT_EQ(calculateResultWear(65537, 0), 0u);
	EXPECT_EQ(calculateResultWear(1000000, 0), 0u);
}

TEST(HitParams, Table)
{
	ToolCapabilities sword;
	sword.full_punch_interval = 1.0f;
	sword.damage_groups["fleshy"] = 10;
	ToolCapabilities split;
	split.full_punch_interval = 1.0f;
	split.damage_groups = {{"a", 5}, {"b", 5}};
	ToolCapabilities worn;
	worn.full_punch_interval = 0.8f;
	worn.punch_attack_uses = 10;
	ToolCapabilities no_wait;
	no_wait.full_punch_interval = 0.0f;
	no_wait.damage_groups["fleshy"] = 10;
	ToolCapabilities huge;
	huge.damage_groups["fleshy"] = 32767;

	const struct
	{
		const char *what;
		GroupRatings armor;
		const ToolCapabilities &caps;
		float time;
		u16 wear;
		s32 hp;
		s32 hit_wear;
	} cases[] = {
		{"half a punch", {{"fleshy", 100}}, sword, 0.5f, 0, 5, 0},
		{"full punch", {{"fleshy", 100}}, sword, 3.0f, 0, 10, 0},
		{"negative time", {{"fleshy", 100}}, sword, -1.0f, 0, 0, 0},
		{"truncated after each group", {{"a", 50}, {"b", 50}}, split, 1.0f, 0, 4, 0},
		{"armor 70000 counts as 4464", {{"fleshy", 70000}}, sword, 1.0f, 0, 446, 0},
		{"negative armor heals", {{"fleshy", -100}}, sword, 1.0f, 0, -10, 0},
		{"no armor group", {}, sword, 1.0f, 0, 0, 0},
		{"quarter punch wear", {}, worn, 0.2f, 0, 0, 1638},
		{"quarter punch late wear", {}, worn, 0.2f, 65535, 0, 1638},
		{"full punch wear", {}, worn, 5.0f, 0, 0, 6553},
		{"full punch late wear", {}, worn, 5.0f, 60000, 0, 6554},
		{"no interval, same instant", {{"fleshy", 100}}, no_wait, 0.0f, 0, 10, 0},
		{"damage clamps", {{"fleshy", 32767}}, huge, 1.4f, 0, 65535, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const HitParams got = getHitParams(c.armor, c.caps, c.time, c.wear);
		EXPECT_EQ(got.hp, c.hp);
		EXPECT_EQ(got.wear, c.hit_wear);
	}
}

TEST(PunchDamage, Table)
{
	ToolCapabilities sword;
	sword.full_punch_interval = 1.0f;
	sword.damage_groups["fleshy"] = 10;
	sword.punch_attack_uses = 3;
	const ItemStack hand;
	const ItemStack blade("testmod:sword", 1, 50000, nullptr);
	const struct
	{
		const char *what;
		GroupRatings armor;
		const ItemStack *item;
		bool punched;
		s32 hp;
		s32 wear;
	} cases[] = {
		{"immortal", {{"fleshy", 100}, {"immortal", 1}}, &blade, false, 0, 0},
		{"punch_operable, empty hand", {{"fleshy", 100}, {"punch_operable", 1}}, &hand, false, 0, 0},
		{"punch_operable, an item", {{"fleshy", 100}, {"punch_operable", 1}}, &blade, true, 10, 21846},
		{"punch_operable, no item", {{"fleshy", 100}, {"punch_operable", 1}}, nullptr, true, 10, 21845},
		{"plain hand", {{"fleshy", 100}}, &hand, true, 10, 21845},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// initial_wear is not consulted; the item's wear is.
		const PunchOutcome got = getPunchDamage(c.armor, sword, c.item, 1.0f, 60000);
		EXPECT_EQ(got.punched, c.punched);
		EXPECT_EQ(got.hit.hp, c.hp);
		EXPECT_EQ(got.hit.wear, c.wear);
	}
}

TEST(ToolRange, Table)
{
	auto idef = vxtest::test_items();
	ItemDefinition far;
	far.name = "testmod:far";
	far.range = 9.0f;
	idef->registerItem(far);
	ItemDefinition hand = idef->get("");
	hand.range = 5.0f;

	auto withRange = [](const char *name, const char *range) {
		ItemStack s(name, 1, 0, nullptr);
		s.metadata.setString("range", range);
		return s;
	};
	const ItemStack soil("testmod:soil", 1, 0, nullptr);
	const ItemStack empty;
	const struct
	{
		const char *what;
		ItemStack wielded;
		ItemStack hand;
		f32 range;
	} cases[] = {
		{"metadata wins", withRange("testmod:far", "7.5"), empty, 7.5f},
		{"metadata not a number", withRange("testmod:far", "far"), empty, 0.0f},
		{"negative metadata falls back to the hand", withRange("testmod:far", "-2"),
			withRange("", "3"), 3.0f},
		{"the definition", ItemStack("testmod:far", 1, 0, nullptr), empty, 9.0f},
		{"neither set", soil, empty, 4.0f},
		{"hand metadata", soil, withRange("", "6"), 6.0f},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(getToolRange(c.wielded, c.hand, idef.get()), c.range);
	}

	idef->registerItem(hand);
	EXPECT_EQ(getToolRange(soil, empty, idef.get()), 5.0f);
}
