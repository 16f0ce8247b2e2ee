// Stored objects: their byte form with the position clamp, the two sets of
// a block's list, and the writer's limits on data length and static_object count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "world/block/staticobject.h"
#include "world/common/serveractiveobject.h"

using vxtest::hex;
using vxtest::LogCapture;
using vxtest::unhex;

namespace
{

StaticObject static_object(u8 type, v3f pos, const std::string &data)
{
	StaticObject o;
	o.type = type;
	o.pos = pos;
	o.data = data;
	return o;
}

std::string bytes_of(StaticObjectList &list)
{
	std::ostringstream os(std::ios::binary);
	list.serialize(os);
	return os.str();
}

std::string bytes_of(const StaticObject &o)
{
	std::ostringstream os(std::ios::binary);
	o.serialize(os);
	return os.str();
}

TEST(StaticObject, ByteFormAndPositionClamp)
{
	EXPECT_EQ(hex(bytes_of(static_object(7, v3f(1.5f, -2.25f, 0), "abc"))),
			"07 00 00 05 DC FF FF F7 36 00 00 00 00 00 03 61 62 63");

	const f32 inf = std::numeric_limits<f32>::infinity();
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const struct
	{
		f32 value;
		const char *stored;
	} cases[] = {
		{3000000.0f, "7F FF FD 80"},
		{-3000000.0f, "80 00 02 80"},
		{inf, "7F FF FD 80"},
		{-inf, "80 00 02 80"},
		{nan, "00 00 00 00"},
	};
	for (const auto &c : cases) {
		const std::string b = bytes_of(static_object(1, v3f(c.value, 0, 0), ""));
		EXPECT_EQ(hex(b.substr(1, 4)), c.stored) << c.value;
	}

	StaticObject read;
	std::istringstream is(unhex("07 00 00 05 DC FF FF F7 36 00 00 00 00 00 03 61 62 63"));
	read.deSerialize(is);
	EXPECT_EQ(read.type, 7);
	EXPECT_EQ(read.pos, v3f(1.5f, -2.25f, 0));
	EXPECT_EQ(read.data, "abc");
}

class FakeObject : public ServerActiveObject
{
public:
	u8 getType() const override { return 9; }
	std::string getDescription() override { return "fake"; }
	void getStaticData(std::string *result) const override { *result = "state"; }
	bool getCollisionBox(core::aabbox3d<f32> *) const override { return false; }
	bool collideWithObjects() const override { return false; }
	ServerActiveObject *getParent() const override { return nullptr; }
};

TEST(StaticObject, BuiltFromALiveObject)
{
	FakeObject live;
	const StaticObject o(&live, v3f(1, 2, 3));
	EXPECT_EQ(o.type, 9);
	EXPECT_EQ(o.pos, v3f(1, 2, 3));
	EXPECT_EQ(o.data, "state");
}

TEST(StaticObjectList, ActiveAndStoredObjects)
{
	StaticObjectList list;
	EXPECT_EQ(hex(bytes_of(list)), "00 00 00");

	list.insert(0, static_object(1, v3f(), "s"));
	list.insert(5, static_object(2, v3f(), "a5"));
	list.insert(3, static_object(3, v3f(), "a3"));
	EXPECT_EQ(list.getStoredSize(), 1u);
	EXPECT_EQ(list.getActiveSize(), 2u);

	// Stored first, then active by id.
	EXPECT_EQ(hex(bytes_of(list)), "00 00 03 "
			"01 00 00 00 00 00 00 00 00 00 00 00 00 00 01 73 "
			"03 00 00 00 00 00 00 00 00 00 00 00 00 00 02 61 33 "
			"02 00 00 00 00 00 00 00 00 00 00 00 00 00 02 61 35");

	EXPECT_FALSE(list.storeActiveObject(4));
	EXPECT_TRUE(list.storeActiveObject(3));
	EXPECT_EQ(list.getStoredSize(), 2u);
	EXPECT_EQ(list.getActiveSize(), 1u);
	EXPECT_EQ(list.size(), 3u);

	LogCapture warnings(LL_WARNING);
	list.remove(77);
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
		"StaticObjectList::remove(): id=77 not found"}));
	list.remove(5);
	EXPECT_EQ(list.getActiveSize(), 0u);
}

TEST(StaticObjectListDeathTest, DuplicateActiveIdEndsTheProcess)
{
	StaticObjectList list;
	list.insert(5, static_object(2, v3f(), ""));
	EXPECT_DEATH(
		{
			g_logger.addOutput(&stderr_output, LL_ERROR);
			list.insert(5, static_object(2, v3f(), ""));
		},
		"StaticObjectList::insert\\(\\)");
}

TEST(StaticObjectList, ExcessiveDataIsDeletedFromTheList)
{
	StaticObjectList list;
	list.insert(0, static_object(1, v3f(), std::string(65535, 'x')));
	list.insert(0, static_object(2, v3f(), std::string(65536, 'y')));
	list.insert(8, static_object(3, v3f(), std::string(70000, 'z')));

	LogCapture errors(LL_ERROR);
	const std::string out = bytes_of(list);
	EXPECT_EQ(hex(out.substr(0, 3)), "00 00 01");
	EXPECT_EQ(out.size(), 3 + 1 + 12 + 2 + 65535u);
	EXPECT_EQ(list.size(), 1u);
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{
		"StaticObjectList::serialize(): object has excessive static data (65536), deleting it.",
		"StaticObjectList::serialize(): object has excessive static data (70000), deleting it.",
	}));
}

TEST(StaticObjectList, AListTooLongForItsCountKeepsTheFirstObjects)
{
	StaticObjectList list;
	for (int i = 0; i < 65536; i++)
		list.insert(0, static_object(1, v3f(), ""));
	list.insert(1, static_object(2, v3f(), "last"));

	LogCapture errors(LL_ERROR);
	const std::string out = bytes_of(list);
	EXPECT_EQ(hex(out.substr(0, 3)), "00 FF FF");
	EXPECT_EQ(out.size(), 3 + 65535u * 15);
	EXPECT_EQ(list.size(), 65537u);
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{
		"StaticObjectList::serialize(): too many objects (65537) in list, "
		"not writing 2 of them to disk."}));

	StaticObjectList read;
	std::istringstream is(out);
	read.deSerialize(is);
	EXPECT_EQ(read.getStoredSize(), 65535u);
}

TEST(StaticObjectList, ReadingReplacesStoredAndKeepsActive)
{
	StaticObjectList list;
	list.insert(0, static_object(1, v3f(), "old"));
	list.insert(4, static_object(2, v3f(), "active"));

	LogCapture errors(LL_ERROR);
	std::istringstream is(unhex("00 00 01 07 00 00 05 DC FF FF F7 36 00 00 00 00 00 03 61 62 63"));
	list.deSerialize(is);
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{
		"StaticObjectList::deSerialize(): deserializing objects while 1 active objects "
		"already exist (not cleared). 1 stored objects _were_ cleared"}));
	ASSERT_EQ(list.getStoredSize(), 1u);
	EXPECT_EQ(list.getAllStored()[0].data, "abc");
	EXPECT_EQ(list.getActiveSize(), 1u);
}

TEST(StaticObjectList, ShortInputKeepsTheObjectsReadBefore)
{
	const struct
	{
		std::string data;
		const char *error;
		size_t kept;
	} cases[] = {
		{unhex("00"), "EOF", 0},
		{unhex("00 00 02 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07"), "EOF", 1},
		{unhex("00 00 01 07 00 00 00 00 00 00 00 00 00 00 00 00 00 05 61"),
				"deSerializeString16: truncated", 0},
	};
	for (const auto &c : cases) {
		StaticObjectList list;
		std::istringstream is(c.data);
		try {
			list.deSerialize(is);
			ADD_FAILURE() << hex(c.data);
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), c.error);
		}
		EXPECT_EQ(list.getStoredSize(), c.kept);
	}
}

} // namespace
