#include "script/lua/value_packer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "script/lua/lua_headers.h"
#include "tests/script/lua/packer_fixture.h"
#include "tests/script/lua/test_script.h"

using namespace vxtest;

namespace
{

// Two states: values are built in `from` as the global `v`, packed, and
// rebuilt in `to` as the global `v`.
struct PackerTest : ::testing::Test
{
	TestScript from, to;

	PackerTest()
	{
		for (TestScript *s : {&from, &to}) {
			s->run("core = core or {}; core.known_metatables = {}");
			register_box(s->getStack());
		}
	}

	std::unique_ptr<PackedValue> packGlobal(TestScript &s, const char *name = "v")
	{
		lua_State *L = s.getStack();
		lua_getglobal(L, name);
		std::unique_ptr<PackedValue> pv;
		try {
			pv.reset(script_pack(L, -1));
		} catch (...) {
			lua_pop(L, 1);
			throw;
		}
		lua_pop(L, 1);
		return pv;
	}

	void unpackGlobal(TestScript &s, PackedValue *pv, const char *name = "v")
	{
		lua_State *L = s.getStack();
		const int top = lua_gettop(L);
		script_unpack(L, pv);
		ASSERT_EQ(lua_gettop(L), top + 1);
		lua_setglobal(L, name);
	}

	// Builds `v` from the code, copies it across and evaluates the check.
	std::string roundTrip(const std::string &code, const std::string &check)
	{
		from.run(code);
		auto pv = packGlobal(from);
		unpackGlobal(to, pv.get());
		return to.eval(check);
	}
};

struct RoundTripCase
{
	const char *build;
	const char *check;
	const char *expected;
};

TEST_F(PackerTest, ValuesKeepTheirShapeAndIdentities)
{
	const RoundTripCase cases[] = {
		{"v = nil", "v == nil", "true"},
		{"v = {1, 2, 'x', true, false, 2.5}",
				"#v == 6 and v[3] == 'x' and v[4] and not v[5] and v[6] == 2.5", "true"},
		{"v = {}; v.self = v", "v.self == v", "true"},
		{"local s = {n = 1}; v = {a = s, b = s, list = {s}}",
				"v.a == v.b and v.list[1] == v.a and v.a.n", "1"},
		{"local f = function(x) return x * 2 end; v = {f, f}",
				"v[1] == v[2] and v[1](21)", "42"},
		{"v = {[1.5] = 'a', [-2^31 - 1] = 'b', [true] = 'c', ['a\\0b'] = 'd'}",
				"v[1.5] .. v[-2^31 - 1] .. v[true] .. v['a\\0b']", "abcd"},
		{"local k = {}; v = {[k] = k}", "next(v) == select(2, next(v))", "true"},
		{"v = {s = 'a\\0b\\0'}", "#v.s", "4"},
		{"v = 'x\\0y'", "#v", "3"},
		{"v = {[-2^31] = 'lo', [2^31 - 1] = 'hi', [0] = 'zero'}",
				"v[-2^31] .. v[2^31 - 1] .. v[0]", "lohizero"},
		{"v = {a = {b = {c = {d = 'deep'}}}, n = -0.5}", "v.a.b.c.d .. v.n", "deep-0.5"},
		{"v = function() return 7 end", "v()", "7"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.build);
		EXPECT_EQ(roundTrip(c.build, c.check), c.expected);
	}
}

TEST_F(PackerTest, NilAndIndexPastTheTopGiveOneNil)
{
	lua_State *L = from.getStack();
	std::unique_ptr<PackedValue> pv(script_pack(L, lua_gettop(L) + 5));
	ASSERT_EQ(pv->instrs.size(), 1u);
	EXPECT_EQ(pv->instrs[0].type, LUA_TNIL);
	lua_State *T = to.getStack();
	const int top = lua_gettop(T);
	script_unpack(T, pv.get());
	EXPECT_EQ(lua_gettop(T), top + 1);
	EXPECT_TRUE(lua_isnil(T, -1));
	lua_pop(T, 1);
}

TEST_F(PackerTest, KnownMetatableIsSetAfterTheContents)
{
	for (TestScript *s : {&from, &to})
		s->run("local mt = {__newindex = function() error('filled after the metatable') end}"
				" core.known_metatables.guarded = mt; core.known_metatables[mt] = 'guarded'");
	EXPECT_EQ(roundTrip("v = setmetatable({a = 1, 'x', sub = {}}, core.known_metatables.guarded)",
				  "getmetatable(v) == core.known_metatables.guarded and v.a .. v[1]"),
			"1x");
	// A metatable without a name does not travel.
	EXPECT_EQ(roundTrip("v = setmetatable({}, {})", "getmetatable(v) == nil"), "true");
}

TEST_F(PackerTest, RefusedValuesNameTheirType)
{
	const std::pair<const char *, const char *> cases[] = {
		{"v = coroutine.create(function() end)", "Cannot serialize type thread"},
		{"v = {co = coroutine.create(function() end)}", "Cannot serialize type thread"},
		{"v = print", "Unable to dump function"},
		{"v = newproxy(true)", "Cannot serialize unsupported userdata"},
	};
	for (const auto &[build, message] : cases) {
		SCOPED_TRACE(build);
		from.run(build);
		try {
			packGlobal(from);
			ADD_FAILURE() << "packed";
		} catch (const LuaError &e) {
			EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
		}
	}
	lua_State *L = from.getStack();
	lua_pushlightuserdata(L, &L);
	try {
		delete script_pack(L, -1);
		ADD_FAILURE() << "packed";
	} catch (const LuaError &e) {
		EXPECT_STREQ(e.what(), "Cannot serialize type userdata");
	}
	lua_pop(L, 1);
}

TEST_F(PackerTest, UserdataPayloadIsHandedOverOnceAndFreedOnce)
{
	const int before = g_box_payloads_live;
	from.run("v = {TestBox(3), TestBox(4)}");
	{
		auto pv = packGlobal(from);
		EXPECT_TRUE(pv->contains_userdata);
		EXPECT_EQ(g_box_payloads_live, before + 2);
		unpackGlobal(to, pv.get());
		EXPECT_FALSE(pv->contains_userdata);
		EXPECT_EQ(g_box_payloads_live, before);
		EXPECT_EQ(to.eval("v[1]:get() + v[2]:get()"), "7");
	}
	{
		// Never unpacked: the value frees its payloads.
		auto pv = packGlobal(from);
		EXPECT_EQ(g_box_payloads_live, before + 2);
	}
	EXPECT_EQ(g_box_payloads_live, before);
	// A failure after a payload was made frees it too.
	from.run("v = {TestBox(1), coroutine.create(function() end)}");
	EXPECT_THROW(packGlobal(from), LuaError);
	EXPECT_EQ(g_box_payloads_live, before);
}

TEST_F(PackerTest, DeepNestingIsRefusedWithTheLimit)
{
	from.run("local t = {}; v = t; for i = 1, 100000 do t.n = {}; t = t.n end");
	try {
		packGlobal(from);
		ADD_FAILURE() << "packed";
	} catch (const LuaError &e) {
		EXPECT_NE(std::string(e.what()).find(std::to_string(PACK_MAX_DEPTH)), std::string::npos);
	}
	// Just within the limit still travels.
	EXPECT_EQ(roundTrip("local t = {}; v = t; for i = 1, 1000 do t[1] = {}; t = t[1] end",
				  "(function() local n, t = 0, v; while t[1] do n = n + 1; t = t[1] end;"
				  " return n end)()"),
			"1000");
}

TEST_F(PackerTest, HugeTablePacksInLinearTime)
{
	EXPECT_EQ(roundTrip("v = {}; for i = 1, 1000000 do v[i] = 'a' .. i end",
				  "#v .. v[1000000]"),
			"1000000a1000000");
}

TEST_F(PackerTest, FourThreadsUnpackOneValueAtOnce)
{
	from.run("local s = {1, 2, 3}; v = {a = s, b = s, f = function() return 5 end,"
			" s = 'text', list = {}}; for i = 1, 200 do v.list[i] = {i, tostring(i)} end");
	auto pv = packGlobal(from);
	std::vector<std::unique_ptr<TestScript>> states;
	for (int i = 0; i < 4; ++i)
		states.push_back(std::make_unique<TestScript>());
	std::vector<std::string> results(4);
	std::vector<std::thread> threads;
	for (int i = 0; i < 4; ++i)
		threads.emplace_back([&, i] {
			for (int round = 0; round < 20; ++round)
				unpackGlobal(*states[i], pv.get());
			results[i] = states[i]->eval("tostring(v.a == v.b) .. v.f() .. #v.list .. v.list[200][2]");
		});
	for (auto &t : threads)
		t.join();
	for (const auto &r : results)
		EXPECT_EQ(r, "true5200200");
}

using PackerDeathTest = PackerTest;

TEST_F(PackerDeathTest, OneNameWithOtherFunctionsEndsTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				script_register_packer(from.getStack(), BOX_CLASS, box_pack_in,
						[](lua_State *, void *) {});
			},
			"Packer registered twice with mismatching callbacks");
}

} // namespace
