// Schematic files against an independent writer and reader
// (tests/tools/schematic_file.py), and the Lua text against the Lua
// interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "mapgen/schematic.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "world/nodes/nodedef.h"

namespace
{

const std::string k_tool = vxtest::source_dir() + "/tests/tools/schematic_file.py";

void py_write(const std::string &path, const std::string &spec)
{
	const auto r = vxtest::run_process("/usr/bin/python3", {k_tool, "write", path, spec});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
}

// The reader's key=value lines; empty with a failure when it refuses.
std::string py_read(const std::string &path)
{
	const auto r = vxtest::run_process("/usr/bin/python3", {k_tool, "read", path});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

std::string join(const std::vector<int> &v)
{
	std::string s;
	for (size_t i = 0; i < v.size(); i++)
		s += (i ? "," : "") + std::to_string(v[i]);
	return s;
}

// What a read schematic holds, in the tool's key=value form (version 4).
std::string describe(const Schematic &s)
{
	std::vector<int> slices, p0, p1, p2;
	for (s16 y = 0; y < s.size.Y; y++)
		slices.push_back(s.yslice_prob[y]);
	for (u32 i = 0; i < s.nodeCount(); i++) {
		p0.push_back(s.data[i].param0);
		p1.push_back(s.data[i].param1);
		p2.push_back(s.data[i].param2);
	}
	std::string names;
	for (size_t i = 0; i < s.m_node_names.size(); i++)
		names += (i ? "," : "") + s.m_node_names[i];
	return "version=4\nsize=" + std::to_string(s.size.X) + "," + std::to_string(s.size.Y) +
			"," + std::to_string(s.size.Z) + "\nslices=" + join(slices) + "\nnames=" + names +
			"\nparam0=" + join(p0) + "\nparam1=" + join(p1) + "\nparam2=" + join(p2) + "\n";
}

// A schematic that already holds something, to show a refusal keeps it.
void fill_marker(Schematic &s)
{
	s.size = v3s16(1, 1, 1);
	s.data = std::make_unique<MapNode[]>(1);
	s.data[0] = MapNode(77, 5, 6);
	s.yslice_prob = std::make_unique<u8[]>(1);
	s.yslice_prob[0] = 99;
}

bool is_marker(const Schematic &s)
{
	return s.size == v3s16(1, 1, 1) && s.data[0].param0 == 77 && s.data[0].param1 == 5 &&
			s.yslice_prob[0] == 99;
}

struct Game
{
	Game()
	{
		stone = game.node("test:stone");
		dirt = game.node("test:dirt");
		game.ndef()->setNodeRegistrationComplete(true);
		game.ndef()->runNodeResolveCallbacks();
		ndef = game.getNodeDefManager();
	}
	vxtest::TestGameDef game;
	const NodeDefManager *ndef;
	content_t stone, dirt;
};

} // namespace

TEST(SchematicFile, OlderVersionsReadWithTheirConversions)
{
	struct Case
	{
		const char *name;
		const char *file;
		// What the schematic holds afterwards.
		const char *expect;
	};
	const Case cases[] = {
		{"v0: param1 0 means always, ignore never",
				"version=0;size=1,3,1;slices=;names=s,ignore;param0=0,1,0;"
				"param1=0,200,128;param2=1,2,3",
				"version=4\nsize=1,3,1\nslices=127,127,127\nnames=s,air\n"
				"param0=0,1,0\nparam1=127,0,64\nparam2=1,2,3\n"},
		{"v1: the same rules",
				"version=1;size=2,1,1;slices=;names=s,ignore;param0=1,0;param1=0,0;param2=0,0",
				"version=4\nsize=2,1,1\nslices=127\nnames=s,air\n"
				"param0=1,0\nparam1=0,127\nparam2=0,0\n"},
		{"v2: halved, 0 stays never",
				"version=2;size=3,1,1;slices=;names=s;param0=0,0,0;param1=255,128,0;"
				"param2=0,0,0",
				"version=4\nsize=3,1,1\nslices=127\nnames=s\n"
				"param0=0,0,0\nparam1=127,64,0\nparam2=0,0,0\n"},
		{"v3: slices halved too",
				"version=3;size=1,2,1;slices=255,128;names=ignore,s;param0=0,1;"
				"param1=255,128;param2=0,7",
				"version=4\nsize=1,2,1\nslices=127,64\nnames=air,s\n"
				"param0=0,1\nparam1=127,64\nparam2=0,7\n"},
		{"v4: as stored, force bit kept",
				"version=4;size=1,2,1;slices=127,64;names=s,ignore;param0=0,1;"
				"param1=255,5;param2=0,9",
				"version=4\nsize=1,2,1\nslices=127,64\nnames=s,air\n"
				"param0=0,1\nparam1=255,5\nparam2=0,9\n"},
	};
	vxtest::TempDir tmp;
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		const std::string path = tmp.file("in.mts");
		py_write(path, tc.file);
		Schematic s;
		std::ifstream is(path, std::ios::binary);
		ASSERT_TRUE(s.deserializeFromZms(&is));
		EXPECT_EQ(describe(s), tc.expect);
		// Unresolved: one name list for the resolver.
		EXPECT_FALSE(s.isResolveDone());
		EXPECT_EQ(s.m_list_sizes, std::vector<size_t>{s.m_node_names.size()});
	}
}

TEST(SchematicFile, Version4RoundTripsThroughBothReaders)
{
	vxtest::TempDir tmp;
	const std::string spec = "version=4;size=2,3,2;slices=127,0,64;names=a:b,c:d,air;"
			"param0=0,1,2,0,1,2,0,1,2,0,1,2;param1=127,255,0,1,2,3,4,5,6,7,8,9;"
			"param2=0,1,2,3,4,5,6,7,8,9,10,11";
	py_write(tmp.file("in.mts"), spec);
	Schematic s;
	std::ifstream is(tmp.file("in.mts"), std::ios::binary);
	ASSERT_TRUE(s.deserializeFromZms(&is));

	std::ostringstream os(std::ios::binary);
	EXPECT_TRUE(s.serializeToZms(&os));
	tmp.write("out.mts", os.str());
	EXPECT_EQ(py_read(tmp.file("out.mts")), py_read(tmp.file("in.mts")));
	// Header and slices byte for byte.
	const std::string in = tmp.read("in.mts");
	EXPECT_EQ(os.str().substr(0, 4 + 2 + 6 + 3), in.substr(0, 4 + 2 + 6 + 3));
}

TEST(SchematicFile, RefusedFilesAreLoggedAndKeepTheSchematic)
{
	struct Case
	{
		const char *name;
		const char *file;
		const char *line;
	};
	const Case cases[] = {
		{"version 5", "version=5;size=1,1,1;slices=127;names=s;param0=0;param1=0;param2=0",
				"deserializeFromZms: unsupported schematic file version"},
		{"signature", "signature=ZMSX;version=4;size=1,1,1;slices=127;names=s;param0=0;"
				"param1=0;param2=0",
				"deserializeFromZms: invalid schematic file"},
	};
	vxtest::TempDir tmp;
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		py_write(tmp.file("in.mts"), tc.file);
		Schematic s;
		fill_marker(s);
		vxtest::LogCapture errors(LL_ERROR);
		std::ifstream is(tmp.file("in.mts"), std::ios::binary);
		EXPECT_FALSE(s.deserializeFromZms(&is));
		EXPECT_EQ(errors.lines(), std::vector<std::string>{tc.line});
		EXPECT_TRUE(is_marker(s));
	}
}

TEST(SchematicFile, CutHeadersAreEOF)
{
	vxtest::TempDir tmp;
	py_write(tmp.file("in.mts"),
			"version=4;size=1,2,1;slices=127,127;names=ab;param0=0,0;param1=0,0;param2=0,0");
	const std::string file = tmp.read("in.mts");
	// Signature, version, size, two slices, palette count.
	const size_t fixed = 4 + 2 + 6 + 2 + 2;
	for (size_t cut = 0; cut < fixed; cut++) {
		SCOPED_TRACE(cut);
		Schematic s;
		fill_marker(s);
		std::istringstream is(file.substr(0, cut), std::ios::binary);
		try {
			s.deserializeFromZms(&is);
			ADD_FAILURE() << "no error";
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), "EOF");
		}
		EXPECT_TRUE(is_marker(s));
	}
	// Inside the name and the node data: an error, never a schematic.
	for (size_t cut = fixed; cut < file.size(); cut++) {
		SCOPED_TRACE(cut);
		Schematic s;
		std::istringstream is(file.substr(0, cut), std::ios::binary);
		EXPECT_THROW(s.deserializeFromZms(&is), SerializationError);
	}
}

TEST(SchematicFile, HostileFilesThrowNamingTheFile)
{
	// A bomb: 8 MB of zeros for a one-node schematic.
	std::ostringstream bomb(std::ios::binary);
	bomb << "ZMSM";
	writeU16(bomb, 4);
	for (int i = 0; i < 3; i++)
		writeS16(bomb, 1);
	writeU8(bomb, 127);
	writeU16(bomb, 1);
	bomb << serializeString16("s");
	compressZlib(std::string(8 << 20, '\0'), bomb);

	std::ostringstream long_name(std::ios::binary);
	long_name << "ZMSM";
	writeU16(long_name, 4);
	for (int i = 0; i < 3; i++)
		writeS16(long_name, 1);
	writeU8(long_name, 127);
	writeU16(long_name, 1);
	writeU16(long_name, 50);
	long_name << "abc";

	struct Case
	{
		const char *name;
		const char *spec; // null: raw below
		std::string raw;
		const char *says;
	};
	const Case cases[] = {
		{"zero size", "version=4;size=0,1,1;slices=127;names=s;param0=;param1=;param2=", "",
				"is not at least 1"},
		{"negative size", "version=4;size=-3,1,1;slices=127;names=s;param0=;param1=;param2=",
				"", "is not at least 1"},
		{"past the node limit", "version=2;size=1000,1000,1000;slices=;names=s;param0=;"
				"param1=;param2=", "", "-node limit"},
		{"node data short", "version=4;size=2,1,1;slices=127;names=s;param0=0;param1=0;"
				"param2=0", "", "node data of fewer than the 8 bytes"},
		{"node data long", "version=4;size=1,1,1;slices=127;names=s;param0=0,0;param1=0,0;"
				"param2=0,0", "", "node data of more than the 4 bytes"},
		{"inflating past the bound", nullptr, bomb.str(), "node data of more"},
		{"name longer than the data", nullptr, long_name.str(), ""},
		{"truncated zlib", "version=4;size=2,2,2;slices=127,127;names=s;"
				"param0=0,0,0,0,0,0,0,0;param1=1,2,3,4,5,6,7,8;param2=0,0,0,0,0,0,0,0", "",
				""},
	};
	vxtest::TempDir tmp;
	Game g;
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		const std::string path = tmp.file("hostile.mts");
		if (tc.spec) {
			py_write(path, tc.spec);
		} else {
			tmp.write("hostile.mts", tc.raw);
		}
		if (std::string(tc.name) == "truncated zlib") {
			const std::string whole = tmp.read("hostile.mts");
			tmp.write("hostile.mts", whole.substr(0, whole.size() - 6));
		}
		Schematic s;
		fill_marker(s);
		try {
			s.loadSchematicFromFile(path, g.ndef, nullptr);
			ADD_FAILURE() << "no error";
		} catch (const SerializationError &e) {
			const std::string what = e.what();
			EXPECT_NE(what.find(path), std::string::npos) << what;
			EXPECT_NE(what.find(tc.says), std::string::npos) << what;
		}
		EXPECT_TRUE(is_marker(s));
	}
}

TEST(SchematicFile, LoadReplacesNamesAndResolves)
{
	vxtest::TempDir tmp;
	Game g;
	py_write(tmp.file("house.mts"), "version=4;size=3,1,1;slices=127;"
			"names=old:stone,air,old:dirt;param0=0,1,2;param1=127,127,127;param2=0,0,0");
	std::unordered_map<std::string, std::string> replace{
			{"old:stone", "test:stone"}, {"old:dirt", "test:dirt"}, {"old:none", "x"}};
	Schematic s;
	ASSERT_TRUE(s.loadSchematicFromFile(tmp.file("house.mts"), g.ndef, &replace));
	EXPECT_EQ(s.name, tmp.file("house.mts"));
	// Node registration is over, so the names resolve at once.
	EXPECT_TRUE(s.isResolveDone());
	EXPECT_EQ(s.data[0].getContent(), g.stone);
	EXPECT_EQ(s.data[1].getContent(), CONTENT_AIR);
	EXPECT_EQ(s.data[2].getContent(), g.dirt);

	// A missing file: false and nothing logged.
	vxtest::LogCapture errors(LL_ERROR);
	Schematic missing;
	EXPECT_FALSE(missing.loadSchematicFromFile(tmp.file("none.mts"), g.ndef, nullptr));
	EXPECT_TRUE(errors.lines().empty());
}

TEST(SchematicFile, SaveCondensesACopy)
{
	vxtest::TempDir tmp;
	Game g;
	Schematic s;
	s.size = v3s16(2, 1, 2);
	s.data = std::make_unique<MapNode[]>(4);
	s.data[0] = MapNode(g.dirt, 127);
	s.data[1] = MapNode(g.stone, 127 | SCHEMATIC_FORCE_PLACE, 3);
	s.data[2] = MapNode(g.dirt, 64);
	s.data[3] = MapNode(CONTENT_AIR, 0);
	s.yslice_prob = std::make_unique<u8[]>(1);
	s.yslice_prob[0] = 100;
	s.reset(true); // resolved: the nodes hold content ids
	ASSERT_TRUE(s.saveSchematicToFile(tmp.file("out.mts"), g.ndef));

	EXPECT_EQ(py_read(tmp.file("out.mts")),
			"version=4\nsize=2,1,2\nslices=100\nnames=test:dirt,test:stone,air\n"
			"param0=0,1,0,2\nparam1=127,255,64,0\nparam2=0,3,0,0\n");
	// The schematic itself still holds content ids.
	EXPECT_TRUE(s.isResolveDone());
	EXPECT_EQ(s.data[1].getContent(), g.stone);
	EXPECT_TRUE(s.m_node_names.empty());

	EXPECT_FALSE(s.saveSchematicToFile(tmp.file("no/such/folder/out.mts"), g.ndef));
	// Resolved but no node definitions anywhere.
	Schematic orphan;
	orphan.size = v3s16(1, 1, 1);
	orphan.data = std::make_unique<MapNode[]>(1);
	orphan.yslice_prob = std::make_unique<u8[]>(1);
	orphan.reset(true);
	EXPECT_FALSE(orphan.saveSchematicToFile(tmp.file("orphan.mts"), nullptr));
}

TEST(SchematicFile, LuaTextLines)
{
	Game g;
	struct Case
	{
		const char *name;
		u8 param1;
		bool comments;
		u32 indent;
		const char *expect;
	};
	const Case cases[] = {
		{"default indent", 127, false, 0,
				"schematic = {\n\tsize = {x=1, y=1, z=1},\n\tyslice_prob = {\n"
				"\t\t{ypos=0, prob=254},\n\t},\n\tdata = {\n"
				"\t\t{name=\"test:stone\", prob=254, param2=0},\n\t},\n}\n"},
		{"comments", 127, true, 0,
				"schematic = {\n\tsize = {x=1, y=1, z=1},\n\tyslice_prob = {\n"
				"\t\t{ypos=0, prob=254},\n\t},\n\tdata = {\n\n\t\t-- z=0, y=0\n"
				"\t\t{name=\"test:stone\", prob=254, param2=0},\n\t},\n}\n"},
		{"force place", 127 | SCHEMATIC_FORCE_PLACE, false, 0,
				"schematic = {\n\tsize = {x=1, y=1, z=1},\n\tyslice_prob = {\n"
				"\t\t{ypos=0, prob=254},\n\t},\n\tdata = {\n"
				"\t\t{name=\"test:stone\", prob=254, param2=0, force_place=true},\n\t},\n}\n"},
		{"four spaces", 10, false, 4,
				"schematic = {\n    size = {x=1, y=1, z=1},\n    yslice_prob = {\n"
				"        {ypos=0, prob=254},\n    },\n    data = {\n"
				"        {name=\"test:stone\", prob=20, param2=0},\n    },\n}\n"},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		for (bool resolved : {true, false}) {
			Schematic s;
			s.size = v3s16(1, 1, 1);
			s.data = std::make_unique<MapNode[]>(1);
			s.yslice_prob = std::make_unique<u8[]>(1);
			s.yslice_prob[0] = 127;
			s.m_ndef = g.ndef;
			if (resolved) {
				s.data[0] = MapNode(g.stone, tc.param1);
				s.reset(true);
			} else {
				s.data[0] = MapNode(0, tc.param1);
				s.m_node_names = {"test:stone"};
			}
			std::ostringstream os;
			EXPECT_TRUE(s.serializeToLua(&os, tc.comments, tc.indent));
			EXPECT_EQ(os.str(), tc.expect);
		}
	}

	// An unresolved node without a palette name: nothing written.
	Schematic bad;
	bad.size = v3s16(1, 1, 1);
	bad.data = std::make_unique<MapNode[]>(1);
	bad.data[0] = MapNode(3);
	bad.yslice_prob = std::make_unique<u8[]>(1);
	std::ostringstream os;
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(bad.serializeToLua(&os, false, 0));
	EXPECT_TRUE(os.str().empty());
	EXPECT_EQ(errors.lines().size(), 1u);
}

// The Lua interpreter reads the text back; halving the probabilities gives
// the stored ones again.
TEST(SchematicFile, LuaTextLoadsBack)
{
	Game g;
	Schematic s;
	s.size = v3s16(2, 2, 1);
	s.data = std::make_unique<MapNode[]>(4);
	s.data[0] = MapNode(g.stone, 127, 1);
	s.data[1] = MapNode(g.dirt, 0);
	s.data[2] = MapNode(g.stone, 1 | SCHEMATIC_FORCE_PLACE, 255);
	s.data[3] = MapNode(CONTENT_AIR, 64);
	s.yslice_prob = std::make_unique<u8[]>(2);
	s.yslice_prob[0] = 127;
	s.yslice_prob[1] = 33;
	s.m_ndef = g.ndef;
	s.reset(true);

	vxtest::TempDir tmp;
	std::ostringstream os;
	ASSERT_TRUE(s.serializeToLua(&os, true, 2));
	tmp.write("schem.lua", os.str());
	const std::string script =
			"dofile(arg[1])\n"
			"for _, sl in ipairs(schematic.yslice_prob) do\n"
			"  io.write(sl.ypos, ' ', sl.prob // 2, '\\n') end\n"
			"for _, n in ipairs(schematic.data) do\n"
			"  io.write(n.name, ' ', n.prob // 2, ' ', n.param2, ' ',\n"
			"    tostring(n.force_place or false), '\\n') end\n"
			"io.write(schematic.size.x, schematic.size.y, schematic.size.z, '\\n')\n";
	tmp.write("check.lua", script);
	const auto r = vxtest::run_process("/usr/bin/lua5.4",
			{tmp.file("check.lua"), tmp.file("schem.lua")});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	EXPECT_EQ(r.out, "0 127\n1 33\n"
			"test:stone 127 1 false\ntest:dirt 0 0 false\ntest:stone 1 255 true\n"
			"air 64 0 false\n"
			"221\n");
}
