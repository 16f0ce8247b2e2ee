// Pointed things: log form, equality and reading; pointabilities: which
// entry decides, and their byte form.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/bytes.h"
#include "world/common/pointedthing.h"

using vxtest::unhex;

TEST(PointedThing, DumpsForLogs)
{
	PointedThing node(v3s16(1, -2, 3), v3s16(1, -1, 3), v3s16(1, -2, 3),
			v3f(), v3f(), 0, 0, POINTABLE);
	EXPECT_EQ(node.dump(), "[node under=1,-2,3 above=1,-1,3]");
	EXPECT_EQ(PointedThing(513, v3f(), v3f(), v3f(), 0, POINTABLE).dump(), "[object 513]");
	EXPECT_EQ(PointedThing().dump(), "[nothing]");
	PointedThing odd;
	odd.type = (PointedThingType)7;
	EXPECT_EQ(odd.dump(), "[unknown PointedThing]");
}

TEST(PointedThing, EqualityIgnoresMeasurements)
{
	const PointedThing a(v3s16(1, 2, 3), v3s16(1, 3, 3), v3s16(1, 2, 3),
			v3f(10, 20, 30), v3f(0, 1, 0), 2, 4.0f, POINTABLE);
	PointedThing b = a;
	b.distanceSq = 99;
	b.intersection_point = v3f(0, 0, 0);
	b.box_id = 5;
	EXPECT_EQ(a, b);
	b.pointability = POINTABLE_BLOCKING;
	EXPECT_NE(a, b);
	b = a;
	b.node_real_undersurface = v3s16(0, 0, 0);
	EXPECT_NE(a, b);

	const PointedThing o1(5, v3f(), v3f(), v3f(), 1, POINTABLE);
	PointedThing o2(5, v3f(1, 1, 1), v3f(), v3f(), 2, POINTABLE);
	EXPECT_EQ(o1, o2);
	o2.object_id = 6;
	EXPECT_NE(o1, o2);
	EXPECT_NE(o1, a);
	EXPECT_EQ(PointedThing(), PointedThing());
}

TEST(PointedThing, ReadKeepsWhatIsNotSent)
{
	PointedThing pt;
	pt.distanceSq = 12;
	pt.box_id = 3;
	pt.pointability = POINTABLE_BLOCKING;
	std::istringstream is(unhex("00 01 00 01 FF FE 00 03 00 01 FF FF 00 03"));
	pt.deSerialize(is);
	EXPECT_EQ(pt.type, POINTEDTHING_NODE);
	EXPECT_EQ(pt.node_undersurface, v3s16(1, -2, 3));
	EXPECT_EQ(pt.node_abovesurface, v3s16(1, -1, 3));
	EXPECT_EQ(pt.distanceSq, 12);
	EXPECT_EQ(pt.box_id, 3);
	EXPECT_EQ(pt.pointability, POINTABLE_BLOCKING);

	std::istringstream obj(unhex("00 02 02 01"));
	pt.deSerialize(obj);
	EXPECT_EQ(pt.type, POINTEDTHING_OBJECT);
	EXPECT_EQ(pt.object_id, 513);
}

TEST(Pointabilities, GroupAndNameMatching)
{
	Pointabilities p;
	p.node_groups = {{"a", POINTABLE_NOT}, {"b", POINTABLE}, {"c", POINTABLE_BLOCKING}};
	p.nodes = {{"mymod:glass", POINTABLE_NOT}};
	p.object_groups = {{"fleshy", POINTABLE_BLOCKING}, {"immortal", POINTABLE_NOT}};
	p.objects = {{"mymod:ghost", POINTABLE}};

	struct Case
	{
		const char *what;
		std::optional<PointabilityType> got, expected;
	};
	const Case cases[] = {
		{"a b c", p.matchNode("x", {{"a", 1}, {"b", 1}, {"c", 1}}), POINTABLE},
		{"a c", p.matchNode("x", {{"a", 1}, {"c", 1}}), POINTABLE_NOT},
		{"c", p.matchNode("x", {{"c", 1}}), POINTABLE_BLOCKING},
		{"b = 0", p.matchNode("x", {{"b", 0}}), std::nullopt},
		{"b negative", p.matchNode("x", {{"b", -1}}), std::nullopt},
		{"no groups", p.matchNode("x", {}), std::nullopt},
		{"name beats groups", p.matchNode("mymod:glass", {{"b", 1}}), POINTABLE_NOT},
		{"object name", p.matchObject("mymod:ghost", {{"immortal", 1}}), POINTABLE},
		{"object groups", p.matchObject("x", {{"fleshy", 3}, {"immortal", 1}}), POINTABLE_NOT},
		{"player ignores names", p.matchPlayer({{"fleshy", 100}}), POINTABLE_BLOCKING},
		{"node groups are not object groups", p.matchObject("x", {{"b", 1}}), std::nullopt},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(c.got, c.expected);
	}
}

TEST(Pointabilities, ByteFormRoundTripAndUnknownKinds)
{
	Pointabilities p;
	p.nodes = {{"n1", POINTABLE}, {"n2", POINTABLE_NOT}};
	p.node_groups = {{"g", POINTABLE_BLOCKING}};
	p.objects = {{"o", POINTABLE_NOT}};
	p.object_groups = {{"og", POINTABLE}};
	std::ostringstream os;
	p.serialize(os);

	Pointabilities read;
	read.nodes = {{"stale", POINTABLE}};
	std::istringstream is(os.str());
	read.deSerialize(is);
	EXPECT_EQ(read.nodes, p.nodes);
	EXPECT_EQ(read.node_groups, p.node_groups);
	EXPECT_EQ(read.objects, p.objects);
	EXPECT_EQ(read.object_groups, p.object_groups);

	// Kind 7 of a newer peer reads as pointable; a repeated name keeps the last.
	std::istringstream odd(unhex("00 00 00 00 02 00 01 61 07 00 01 61 00"
			"00 00 00 01 00 01 62 07 00 00 00 00 00 00 00 00"));
	read.deSerialize(odd);
	EXPECT_EQ(read.nodes, (Pointabilities::TypeMap{{"a", POINTABLE_NOT}}));
	EXPECT_EQ(read.node_groups, (Pointabilities::TypeMap{{"b", POINTABLE}}));
}
