// The LevelDB map and account stores, checked from outside with Python's
// plyvel: the keys on disk, the value layouts decoded with struct, and what
// a store does with values that other versions or a damaged disk left.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "storage/database_leveldb.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

// Runs a Python program with plyvel against a LevelDB folder; its output.
std::string plyvel(const std::string &db_path, const std::string &program)
{
	const std::string script = "import json, struct, sys, plyvel\n"
			"db = plyvel.DB(sys.argv[1], create_if_missing=True)\n" + program;
	const vxtest::ProcessResult r =
			vxtest::run_process("/usr/bin/python3", {"-c", script, db_path});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

const char *const DUMP_KEYS =
		"print(json.dumps([[k.decode(), v.decode('latin-1')] for k, v in db]))\n";

const char *const DECODE_AUTH = R"(
out = {}
for k, v in db:
    p = 1
    n, = struct.unpack_from('>H', v, p); p += 2
    password = v[p:p + n].decode(); p += n
    count, = struct.unpack_from('>H', v, p); p += 2
    privs = []
    for _ in range(count):
        n, = struct.unpack_from('>H', v, p); p += 2
        privs.append(v[p:p + n].decode()); p += n
    last, = struct.unpack_from('>q', v, p); p += 8
    out[k.decode()] = [v[0], password, privs, last, p == len(v)]
print(json.dumps(out, sort_keys=True))
)";

std::string put(const std::string &key_expr, const std::string &value_expr)
{
	return "db.put(" + key_expr + ", " + value_expr + ")\n";
}

} // namespace

TEST(LevelDBMap, BlockKeysAreDecimalTextOnDisk)
{
	vxtest::TempDir tmp;
	const v3s16 positions[] = {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
	{
		Database_LevelDB db(tmp.path());
		for (const v3s16 &p : positions)
			EXPECT_TRUE(db.saveBlock(p, "b" + std::to_string(p.X + 2 * p.Y + 4 * p.Z)));
	}
	EXPECT_EQ(plyvel(tmp.file("map.db"), DUMP_KEYS),
			"[[\"-1\", \"b-1\"], [\"-16777216\", \"b-4\"], [\"-4096\", \"b-2\"], [\"0\", \"b0\"]]\n");

	Database_LevelDB db(tmp.path());
	std::vector<v3s16> listed = {v3s16(9, 9, 9)};
	db.listAllLoadableBlocks(listed);
	// Appended in key order, after what the vector held.
	EXPECT_EQ(listed, (std::vector<v3s16>{{9, 9, 9}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0},
			{0, 0, 0}}));
}

TEST(LevelDBMap, SavesLoadsAndDeletesBlocks)
{
	vxtest::TempDir tmp;
	Database_LevelDB db(tmp.path());
	const std::string blob("\0\x01zstd\xff", 7);
	const v3s16 far(2047, -2048, 1000);

	std::string got = "stale";
	db.loadBlock(far, &got);
	EXPECT_EQ(got, "");
	EXPECT_TRUE(db.deleteBlock(far));

	EXPECT_TRUE(db.saveBlock(far, blob));
	db.loadBlock(far, &got);
	EXPECT_EQ(got, blob);
	EXPECT_TRUE(db.saveBlock(far, "newer"));
	db.loadBlock(far, &got);
	EXPECT_EQ(got, "newer");
	EXPECT_TRUE(db.deleteBlock(far));
	db.loadBlock(far, &got);
	EXPECT_EQ(got, "");
	db.beginSave();
	db.endSave();
}

TEST(LevelDBMap, KeysThatAreNoNumberListAsTheOrigin)
{
	vxtest::TempDir tmp;
	plyvel(tmp.file("map.db"), put("b'junk'", "b'x'") + put("b'4096'", "b'y'"));
	Database_LevelDB db(tmp.path());
	std::vector<v3s16> listed;
	db.listAllLoadableBlocks(listed);
	EXPECT_EQ(listed, (std::vector<v3s16>{{0, 1, 0}, {0, 0, 0}}));
}

TEST(LevelDBMap, OpenFailuresNameLevelDB)
{
	vxtest::TempDir tmp;
	// Held open by another object: LevelDB's lock refuses a second one.
	Database_LevelDB first(tmp.path());
	const std::string locked = dbtest::messageOf([&] { Database_LevelDB second(tmp.path()); });
	EXPECT_EQ(locked.rfind("LevelDB error: ", 0), 0u) << locked;

	// A plain file where the folder should be.
	tmp.write("auth.db", "not a database");
	const std::string blocked = dbtest::messageOf([&] { AuthDatabaseLevelDB db(tmp.path()); });
	EXPECT_EQ(blocked.rfind("LevelDB error: ", 0), 0u) << blocked;
}

TEST(LevelDBAuth, ValuesFollowTheDocumentedLayout)
{
	vxtest::TempDir tmp;
	{
		AuthDatabaseLevelDB db(tmp.path());
		AuthEntry bob = dbtest::account("bob", {"interact", "shout"});
		bob.last_login = 4102444800; // 2100-01-01, past 32 bits
		bob.id = 77;
		EXPECT_TRUE(db.createAuth(bob));
		EXPECT_EQ(bob.id, 77u); // no id is assigned
		AuthEntry ann = dbtest::account("ann");
		ann.last_login = -5;
		EXPECT_TRUE(db.saveAuth(ann));
	}
	EXPECT_EQ(plyvel(tmp.file("auth.db"), DECODE_AUTH),
			"{\"ann\": [1, \"#1#c2FsdA#dmVyaWZpZXI\", [], -5, true], "
			"\"bob\": [1, \"#1#c2FsdA#dmVyaWZpZXI\", [\"interact\", \"shout\"], 4102444800, true]}\n");

	AuthDatabaseLevelDB db(tmp.path());
	AuthEntry got;
	ASSERT_TRUE(db.getAuth("bob", got));
	EXPECT_EQ(got.id, 1u);
	EXPECT_EQ(got.name, "bob");
	EXPECT_EQ(got.password, "#1#c2FsdA#dmVyaWZpZXI");
	EXPECT_EQ(got.privileges, (std::vector<std::string>{"interact", "shout"}));
	EXPECT_EQ(got.last_login, 4102444800);
	ASSERT_TRUE(db.getAuth("ann", got));
	EXPECT_TRUE(got.privileges.empty());
	EXPECT_EQ(got.last_login, -5);

	std::vector<std::string> names = {"stale"};
	db.listNames(names);
	EXPECT_EQ(names, (std::vector<std::string>{"ann", "bob"}));
	EXPECT_FALSE(db.getAuth("carl", got));
	EXPECT_TRUE(db.deleteAuth("carl"));
	EXPECT_TRUE(db.deleteAuth("bob"));
	EXPECT_FALSE(db.getAuth("bob", got));
}

TEST(LevelDBAuth, NewerOrCutValuesAreNotRead)
{
	vxtest::TempDir tmp;
	// version 1, password "pw", one privilege "fly", last login 1
	const std::string whole = "b'\\x01\\x00\\x02pw\\x00\\x01\\x00\\x03fly" +
			std::string("\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x01'");
	std::string program = put("b'newer'", "b'\\x02\\x00\\x02pw\\x00\\x00'") +
			put("b'whole'", whole) + put("b'empty'", "b''");
	// Cut inside every field: version, password length and text, privilege
	// count, privilege, last login.
	for (int len : {1, 2, 4, 6, 8, 10, 13})
		program += put("b'cut" + std::to_string(len) + "'", whole + "[:" + std::to_string(len) + "]");
	plyvel(tmp.file("auth.db"), program);

	AuthDatabaseLevelDB db(tmp.path());
	AuthEntry untouched = dbtest::account("before", {"x"});
	AuthEntry got = untouched;
	EXPECT_FALSE(db.getAuth("newer", got));
	EXPECT_EQ(got.name, "before");

	ASSERT_TRUE(db.getAuth("whole", got));
	EXPECT_EQ(got.privileges, (std::vector<std::string>{"fly"}));
	EXPECT_EQ(got.last_login, 1);

	const std::set<std::string> texts = {"EOF", "deSerializeString16: size not read",
			"deSerializeString16: truncated"};
	for (const char *name : {"empty", "cut1", "cut2", "cut4", "cut6", "cut8", "cut10", "cut13"}) {
		SCOPED_TRACE(name);
		got = untouched;
		try {
			db.getAuth(name, got);
			ADD_FAILURE() << "read a cut value";
		} catch (const SerializationError &e) {
			EXPECT_TRUE(texts.count(e.what())) << e.what();
		}
		EXPECT_EQ(got.name, "before");
		EXPECT_EQ(got.privileges, untouched.privileges);
	}
}

TEST(LevelDBAuthDeathTest, MorePrivilegesThanTheCountHoldsIsFatal)
{
	vxtest::TempDir tmp;
	AuthEntry many = dbtest::account("many");
	many.privileges.assign(65536, "p");
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				AuthDatabaseLevelDB db(tmp.path());
				db.saveAuth(many);
			},
			"Unsupported number of privileges");
}
