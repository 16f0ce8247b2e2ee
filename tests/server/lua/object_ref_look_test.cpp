// How scripts drive the look of objects on a real server of our game:
// animation tracks, bone overrides, attachments between objects of the
// environment and the players allowed to see an object, down to what the
// players' clients are sent.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <thread>

#include "base/encoding/serialize.h"
#include "net/protocol/toclient.h"
#include "tests/server/lua/object_ref_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "world/common/activeobject.h"

using namespace vxtest;

namespace
{

// Runs f on a thread of its own, whose deprecation mode is read afresh
// from the setting.
void with_deprecation_mode(const char *mode, const std::function<void()> &f)
{
	g_settings->set("deprecated_lua_api_handling", mode);
	std::thread(f).join();
	g_settings->set("deprecated_lua_api_handling", "none");
}

// The message code clients know an animation by.
constexpr u8 SET_ANIMATION = 6;

// A unit that lives in the environment like an entity, without the game's
// entity callbacks.
class UnitDouble : public UnitSAO
{
public:
	UnitDouble(ServerEnvironment *env, v3f pos) : UnitSAO(env, pos) {}
	u8 getType() const override { return ACTIVEOBJECT_TYPE_INVALID; }
	u8 getSendType() const override { return ACTIVEOBJECT_TYPE_GENERIC; }
	bool isStaticAllowed() const override { return false; }
	void getStaticData(std::string *result) const override { result->clear(); }
	std::string getClientInitializationData(u16) override { return "unit"; }
	void step(float, bool send_recommended) override
	{
		if (send_recommended)
			sendOutdatedData();
	}
};

class ObjectRefLookTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		s.start();
		alice = s.join(2, "alice");
		alice->setBasePosition(v3f(0.0f, 0.0f, 0.0f));
		s.script().addObjectReference(&entity);
		s.run("alice = core.object_refs[" + std::to_string(alice->getId()) +
				"]; thing = core.object_refs[" + std::to_string(entity.getId()) + "]");
		s.run("function V(v) return v and (v.x .. ',' .. v.y .. (v.z and (',' .. v.z) "
			  "or '')) or 'nil' end");
	}
	void TearDown() override { s.script().removeObjectReference(&entity); }

	// A unit of the environment, its handle in the global `name`.
	UnitDouble *addUnit(const std::string &name, v3f pos = v3f())
	{
		ServerEnvironment *env = s.server->getEnv();
		auto unit = std::make_unique<UnitDouble>(env, pos);
		UnitDouble *raw = unit.get();
		const u16 id = env->addActiveObject(std::move(unit));
		EXPECT_NE(id, 0);
		s.run(name + " = core.object_refs[" + std::to_string(id) + "]");
		return raw;
	}

	std::string eval(const std::string &expr) { return s.eval(expr); }

	ObjectRefServer s;
	PlayerSAO *alice = nullptr;
	// An id far above those the environment hands out.
	EntityDouble entity{60000, v3f(10.0f, 20.0f, 30.0f)};
};

/*
	Animations
*/

TEST_F(ObjectRefLookTest, TrackIdsAndTheirRange)
{
	struct Case
	{
		const char *track;
		std::string error; // empty: accepted
	};
	const Case cases[] = {
		{"0", "Track number out of range (1 to 65536)"},
		{"65537", "Track number out of range (1 to 65536)"},
		{"-1", "Track number out of range (1 to 65536)"},
		{"0/0", "Track number out of range (1 to 65536)"},
		{"math.huge", "Track number out of range (1 to 65536)"},
		{"2^32 + 1", "Track number out of range (1 to 65536)"},
		{"1", ""},
		// The last index is named fine but cannot travel: the wire sends
		// index + 1 in 16 bits, and the object refuses it.
		{"65536", "animation track index 65535 is out of range"},
		{"'3'", ""},
		{"'walk'", ""},
		{"{}", "number expected"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.track);
		const std::string err = s.errorOf(std::string("thing:play_animation(") + c.track +
				", {max_frame = 4})");
		if (c.error.empty())
			EXPECT_EQ(err, "");
		else
			EXPECT_NE(err.find(c.error), std::string::npos) << err;
	}
	// Numbers became indices 0 and 65535, strings stayed names: "3" is not
	// track 3.
	EXPECT_TRUE(entity.getAnimation(AnimationTrack(u16(0)), nullptr));
	EXPECT_TRUE(entity.getAnimation(AnimationTrack(std::string("3")), nullptr));
	EXPECT_FALSE(entity.getAnimation(AnimationTrack(u16(2)), nullptr));
	EXPECT_TRUE(entity.getAnimation(AnimationTrack(std::string("walk")), nullptr));
	EXPECT_EQ(entity.getAllAnimations().size(), 3u);
	EXPECT_EQ(eval("(function() local n = {} for k in pairs(thing:get_animations()) do "
				   "n[#n + 1] = type(k) .. ':' .. tostring(k) end table.sort(n) "
				   "return table.concat(n, ' ') end)()"),
			"number:1 string:3 string:walk");
}

TEST_F(ObjectRefLookTest, SingleTrackMethods)
{
	const std::string get = "(function() local r, s, b, l = thing:get_animation() "
							"return V(r) .. ' ' .. s .. ' ' .. b .. ' ' .. tostring(l) end)()";
	// Never animated.
	EXPECT_EQ(eval(get), "1,1 15 0 true");
	EXPECT_EQ(eval("thing:set_animation_frame_speed(30)"), "true");
	EXPECT_FALSE(entity.getAnimation(AnimationTrack(u16(0)), nullptr));

	struct Case
	{
		const char *args;
		const char *expected;
	};
	const Case cases[] = {
		{"{x = 10, y = 5}", "5,10 15 0 true"},
		{"{x = -3, y = 2}", "0,2 15 0 true"},
		{"nil, 20, 0.5, false", "1,1 20 0.5 false"},
		{"{x = 2, y = 8}, nil, nil, nil", "2,8 15 0 true"},
		{"{x = 2, y = 8}, 10, 0, 0", "2,8 10 0 true"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args);
		s.run(std::string("thing:set_animation(") + c.args + ")");
		EXPECT_EQ(eval(get), c.expected);
	}
	EXPECT_EQ(eval("thing:set_animation_frame_speed()"), "false");
	EXPECT_EQ(eval("thing:set_animation_frame_speed(-4)"), "true");
	EXPECT_EQ(eval(get), "2,8 -4 0 true");

	// Bad numbers change nothing.
	for (const char *bad : {"thing:set_animation({x = 0/0, y = 1})",
				 "thing:set_animation(nil, 0/0)", "thing:set_animation(nil, 1e300)",
				 "thing:set_animation_frame_speed(math.huge)"}) {
		SCOPED_TRACE(bad);
		EXPECT_NE(s.errorOf(bad), "");
		EXPECT_EQ(eval(get), "2,8 -4 0 true");
	}
}

TEST_F(ObjectRefLookTest, PlayAnimationFieldsAndDefaults)
{
	const std::string dump = "(function(t) local a = thing:get_animations()[t] "
							 "return a.min_frame .. ' ' .. a.max_frame .. ' ' .. a.start_frame"
							 " .. ' ' .. a.speed .. ' ' .. a.blend .. ' ' .. tostring(a.loop)"
							 " .. ' ' .. a.priority end)";
	s.run("dump = " + dump);
	struct Case
	{
		const char *table;
		const char *expected;
	};
	const Case cases[] = {
		{"nil", "0 inf 0 1 0 true 0"},
		{"{}", "0 inf 0 1 0 true 0"},
		{"{speed = -1, min_frame = 0, max_frame = 10}", "0 10 10 -1 0 true 0"},
		{"{min_frame = 3, max_frame = 9, start_frame = 4, speed = 2, blend = 0.25, "
		 "loop = false, priority = 7.9}",
				"3 9 4 2 0.25 false 7"},
		{"{min_frame = 2}", "2 inf 2 1 0 true 0"},
		{"{priority = -2}", "0 inf 0 1 0 true -2"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.table);
		s.run(std::string("thing:play_animation(2, ") + c.table + ")");
		EXPECT_EQ(eval("dump(2)"), c.expected);
	}

	EXPECT_NE(s.errorOf("thing:play_animation(2, {min_frame = 5, max_frame = 2})")
					  .find("expected min_frame <= max_frame"),
			std::string::npos);
	EXPECT_EQ(eval("dump(2)"), "0 inf 0 1 0 true -2");
	EXPECT_NE(s.errorOf("thing:play_animation(2, 5)").find("table expected"),
			std::string::npos);
	EXPECT_NE(s.errorOf("thing:play_animation(2, {speed = 0/0})"), "");
	EXPECT_EQ(eval("dump(2)"), "0 inf 0 1 0 true -2");

	// A wrongly typed field is logged once and left at its default.
	LogCapture errors(LL_ERROR);
	s.run("for i = 1, 3 do thing:play_animation('walk', {loop = 'yes'}) end");
	EXPECT_EQ(eval("dump('walk')"), "0 inf 0 1 0 true 0");
	int logged = 0;
	for (const std::string &line : errors.lines())
		if (line.find("Invalid field loop (expected boolean got string).") != std::string::npos)
			logged++;
	EXPECT_EQ(logged, 1);

	// update_animation only changes the speed of a playing track.
	s.run("thing:update_animation(2, {speed = 5, min_frame = 1})");
	EXPECT_EQ(eval("dump(2)"), "0 inf 0 5 0 true -2");
	s.run("thing:update_animation(9, {speed = 5})");
	EXPECT_EQ(eval("thing:get_animations()[9]"), "nil");
}

TEST_F(ObjectRefLookTest, StopAnimations)
{
	s.run("thing:play_animation(1) thing:play_animation('walk') thing:play_animation(3)");
	s.run("thing:stop_animation(3) thing:stop_animation(4)");
	EXPECT_EQ(eval("thing:get_animations()[3]"), "nil");
	EXPECT_EQ(eval("#thing:get_animations()"), "1");
	s.run("thing:stop_animation()");
	EXPECT_EQ(eval("next(thing:get_animations())"), "nil");
	EXPECT_EQ(eval("V((thing:get_animation()))"), "1,1");
	EXPECT_TRUE(entity.getAllAnimations().empty());
}

TEST_F(ObjectRefLookTest, GoneObjectsPerMethod)
{
	EntityDouble other(60001);
	s.script().addObjectReference(&other);
	s.run("gone = core.object_refs[60001]");
	other.markForRemoval();
	for (const char *call : {"gone:play_animation(1)", "gone:update_animation(1, {})",
				 "gone:stop_animation()", "gone:get_animations()", "gone:set_observers({})"}) {
		SCOPED_TRACE(call);
		EXPECT_NE(s.errorOf(call).find("Invalid ObjectRef"), std::string::npos);
	}
	for (const char *call : {"gone:get_observers()", "gone:get_effective_observers()"}) {
		SCOPED_TRACE(call);
		EXPECT_NE(s.errorOf(call).find("invalid ObjectRef"), std::string::npos);
	}
	for (const char *call : {"gone:set_animation()", "gone:get_animation()",
				 "gone:set_animation_frame_speed(2)", "gone:set_bone_override('b')",
				 "gone:get_bone_override('b')", "gone:get_bone_overrides()",
				 "gone:set_attach(thing)", "gone:get_attach()", "gone:get_children()",
				 "gone:set_detach()"}) {
		SCOPED_TRACE(call);
		EXPECT_EQ(eval("select('#', " + std::string(call) + ")"), "0");
	}
	// The deprecation report comes first, whatever the handle.
	with_deprecation_mode("log", [&] {
		LogCapture warnings(LL_WARNING);
		s.run("gone:set_bone_position('b') gone:get_bone_position('b')");
		std::string all;
		for (const std::string &line : warnings.lines())
			all += line + "\n";
		EXPECT_NE(all.find("Deprecated call to set_bone_position, use set_bone_override "
						   "instead"),
				std::string::npos)
				<< all;
		EXPECT_NE(all.find("Deprecated call to get_bone_position, use get_bone_override "
						   "instead"),
				std::string::npos)
				<< all;
	});
	s.script().removeObjectReference(&other);
}

/*
	Bones
*/

// The quaternions of Euler angles as the product of the three axis
// rotations (z, then y, then x applied to the vector last), worked out by
// an independent implementation.
std::vector<core::quaternion> python_quaternions(const std::vector<v3f> &angles)
{
	std::ostringstream script;
	script << "import math\n"
			  "def axis(a, i):\n"
			  "    q = [0.0, 0.0, 0.0, math.cos(a / 2)]\n"
			  "    q[i] = math.sin(a / 2)\n"
			  "    return q\n"
			  "def mul(a, b):\n"
			  "    ax, ay, az, aw = a\n"
			  "    bx, by, bz, bw = b\n"
			  "    return [aw*bx + ax*bw + ay*bz - az*by, aw*by - ax*bz + ay*bw + az*bx,\n"
			  "            aw*bz + ax*by - ay*bx + az*bw, aw*bw - ax*bx - ay*by - az*bz]\n"
			  "for x, y, z in [";
	script.precision(17);
	for (const v3f &a : angles)
		script << "(" << (double)a.X << "," << (double)a.Y << "," << (double)a.Z << "),";
	script << "]:\n"
			  "    q = mul(mul(axis(z, 2), axis(y, 1)), axis(x, 0))\n"
			  "    print(' '.join(repr(c) for c in q))\n";
	ProcessOptions opts;
	opts.timeout_s = 30;
	const ProcessResult r = run_process("/usr/bin/python3", {"-c", script.str()}, opts);
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::vector<core::quaternion> out;
	std::istringstream is(r.out);
	double x, y, z, w;
	while (is >> x >> y >> z >> w)
		out.emplace_back((f32)x, (f32)y, (f32)z, (f32)w);
	return out;
}

TEST_F(ObjectRefLookTest, BoneRotationQuaternions)
{
	const float pi = 3.14159265358979f;
	const std::vector<v3f> angles = {
		{0.0f, pi, 0.0f},
		{0.0f, 0.0f, 0.0f},
		{pi / 2, 0.0f, 0.0f},
		{0.0f, 0.0f, pi / 2},
		{0.3f, -1.2f, 2.5f},
		{-2.0f, 0.7f, -0.1f},
		{6.0f, 6.0f, 6.0f},
		{1e-4f, 3.0f, -3.0f},
	};
	const std::vector<core::quaternion> expected = python_quaternions(angles);
	ASSERT_EQ(expected.size(), angles.size());
	for (size_t i = 0; i < angles.size(); i++) {
		const v3f &a = angles[i];
		std::ostringstream call;
		call.precision(9);
		call << "thing:set_bone_override('b', {rotation = {vec = vector.new(" << a.X << ", "
			 << a.Y << ", " << a.Z << ")}})";
		s.run(call.str());
		const core::quaternion q = entity.getBoneOverride("b").rotation.next;
		// A quaternion and its negation are the same rotation.
		const f32 sign = (q.W * expected[i].W + q.X * expected[i].X + q.Y * expected[i].Y +
								 q.Z * expected[i].Z) < 0
				? -1.0f
				: 1.0f;
		SCOPED_TRACE(call.str());
		EXPECT_NEAR(q.X, sign * expected[i].X, 1e-6);
		EXPECT_NEAR(q.Y, sign * expected[i].Y, 1e-6);
		EXPECT_NEAR(q.Z, sign * expected[i].Z, 1e-6);
		EXPECT_NEAR(q.W, sign * expected[i].W, 1e-6);
	}
	// (0, pi, 0) is a half turn about y.
	s.run("thing:set_bone_override('b', {rotation = {vec = vector.new(0, math.pi, 0)}})");
	const core::quaternion q = entity.getBoneOverride("b").rotation.next;
	EXPECT_NEAR(q.X, 0.0f, 1e-6);
	EXPECT_NEAR(q.Y, 1.0f, 1e-6);
	EXPECT_NEAR(q.Z, 0.0f, 1e-6);
	EXPECT_NEAR(q.W, 0.0f, 1e-6);
	// The vector comes back as given, in single precision.
	EXPECT_EQ(eval("math.abs(thing:get_bone_override('b').rotation.vec.y - math.pi) < 1e-6"),
			"true");
}

TEST_F(ObjectRefLookTest, BoneOverridesRoundTrip)
{
	const std::string dump =
			"(function(o) local function p(t) return V(t.vec) .. '/' .. t.interpolation .. "
			"'/' .. tostring(t.absolute) end return p(o.position) .. ' ' .. p(o.rotation) .. "
			"' ' .. p(o.scale) end)";
	s.run("dump = " + dump);
	const std::string defaults = "0,0,0/0/false 0,0,0/0/false 1,1,1/0/false";
	EXPECT_EQ(eval("dump(thing:get_bone_override('never'))"), defaults);

	s.run("thing:set_bone_override('arm', {position = {vec = vector.new(1, 2, 3), "
		  "absolute = 1, interpolation = 0.5}, rotation = {interpolation = '2'}, "
		  "scale = {absolute = true}})");
	EXPECT_EQ(eval("dump(thing:get_bone_override('arm'))"),
			"1,2,3/0.5/true 0,0,0/2/false 1,1,1/0/true");
	// Nil resets the bone to the default, and it stays listed.
	s.run("thing:set_bone_override('arm', nil)");
	EXPECT_EQ(eval("dump(thing:get_bone_overrides().arm)"), defaults);
	EXPECT_EQ(entity.getBoneOverrides().count("arm"), 1u);

	EXPECT_NE(s.errorOf("thing:set_bone_override()"), "");
	EXPECT_NE(s.errorOf("thing:set_bone_override('arm', {scale = {vec = vector.new(0/0, 1, 1)}})"),
			"");
	EXPECT_EQ(eval("dump(thing:get_bone_override('arm'))"), defaults);

	// The old pair speaks degrees and sets absolute position and rotation.
	s.run("thing:set_bone_position('leg', vector.new(4, 5, 6), vector.new(90, 0, 180))");
	const BoneOverride leg = entity.getBoneOverride("leg");
	EXPECT_TRUE(leg.position.absolute);
	EXPECT_TRUE(leg.rotation.absolute);
	EXPECT_FALSE(leg.scale.absolute);
	EXPECT_NEAR(leg.rotation.next_radians.X, 1.5707964f, 1e-6);
	EXPECT_NEAR(leg.rotation.next_radians.Z, 3.1415927f, 1e-6);
	EXPECT_EQ(eval("(function() local p, r = thing:get_bone_position('leg') "
				   "return V(p) .. ' ' .. string.format('%.3f,%.3f,%.3f', r.x, r.y, r.z) end)()"),
			"4,5,6 90.000,0.000,180.000");
	// Without arguments: bone "", zero offsets.
	s.run("thing:set_bone_position()");
	EXPECT_EQ(entity.getBoneOverrides().count(""), 1u);
}

/*
	Attachments
*/

TEST_F(ObjectRefLookTest, AttachAndDetach)
{
	UnitDouble *cart = addUnit("cart");
	UnitDouble *box = addUnit("box");
	(void)box;

	EXPECT_NE(s.errorOf("cart:set_attach(cart)").find(
					  "ObjectRef::set_attach: attaching object to itself is not allowed."),
			std::string::npos);
	EXPECT_NE(s.errorOf("cart:set_attach()"), "");

	s.run("box:set_attach(cart, 'seat', vector.new(1, 2, 3), vector.new(0, 90, 0), 1)");
	EXPECT_EQ(eval("(function() local p, b, o, r, f = box:get_attach() return "
				   "tostring(p == cart) .. ' ' .. b .. ' ' .. V(o) .. ' ' .. V(r) .. ' ' .. "
				   "tostring(f) end)()"),
			"true seat 1,2,3 0,90,0 true");
	s.run("alice:set_attach(cart)");
	EXPECT_EQ(eval("(function() local p, b, o, r, f = alice:get_attach() return "
				   "b .. ' ' .. V(o) .. ' ' .. tostring(f) end)()"),
			" 0,0,0 false");

	// Children in id order.
	EXPECT_EQ(eval("(function() local c = cart:get_children() return #c .. ' ' .. "
				   "tostring(c[1] == alice or c[1] == box) .. ' ' .. "
				   "tostring(c[2] == alice or c[2] == box) end)()"),
			"2 true true");
	const std::set<object_t> &ids = cart->getAttachmentChildIds();
	EXPECT_EQ(eval("cart:get_children()[1]:is_player()"),
			*ids.begin() == alice->getId() ? "true" : "false");

	// A loop is refused with the warning, nothing changes.
	{
		LogCapture warnings(LL_WARNING);
		s.run("cart:set_attach(box)");
		bool warned = false;
		for (const std::string &line : warnings.lines())
			warned |= line.find("Mod bug: Attempted to attach object") != std::string::npos;
		EXPECT_TRUE(warned);
	}
	EXPECT_EQ(eval("select('#', cart:get_attach())"), "0");
	EXPECT_EQ(eval("(box:get_attach()) == cart"), "true");

	s.run("alice:set_detach()");
	EXPECT_EQ(eval("select('#', alice:get_attach())"), "0");
	EXPECT_EQ(eval("#cart:get_children()"), "1");

	// Removing the parent detaches its children.
	s.run("cart:remove()");
	EXPECT_EQ(eval("select('#', box:get_attach())"), "0");
	s.server->getEnv()->step(0.1f);
}

TEST_F(ObjectRefLookTest, ChildrenThatVanishedAreOrphanHandles)
{
	UnitDouble *cart = addUnit("cart");
	addUnit("box");
	s.run("box:set_attach(cart)");
	// The child's id stays listed while its object is gone from the world.
	cart->addAttachmentChild(9999);
	EXPECT_EQ(eval("(function() local c = cart:get_children() return #c .. ' ' .. "
				   "tostring(c[1] == box) .. ' ' .. tostring(c[2]:is_valid()) end)()"),
			"2 true false");
}

// Takes the scripts' environment away and gives it back, as it is while
// the mods load.
struct EnvAccess : ScriptApiBase
{
	static auto setter() { return &EnvAccess::setEnv; }
};

TEST_F(ObjectRefLookTest, RefusedWhileModsLoad)
{
	addUnit("cart");
	ServerScripting &script = s.script();
	Environment *env = script.getEnv();
	const char *calls[] = {"thing:set_attach(cart)", "thing:get_attach()",
		"thing:get_children()", "thing:set_detach()", "thing:set_observers({})"};
	(script.*EnvAccess::setter())(nullptr);
	with_deprecation_mode("log", [&] {
		LogCapture warnings(LL_WARNING);
		for (const char *call : calls) {
			SCOPED_TRACE(call);
			EXPECT_EQ(eval(std::string("select('#', ") + call + ")"), "0");
		}
		int reports = 0;
		for (const std::string &line : warnings.lines())
			reports += line.find("Calling this function during script init is disallowed.") !=
					std::string::npos;
		EXPECT_EQ(reports, 5);
	});
	with_deprecation_mode("error", [&] {
		for (const char *call : calls) {
			SCOPED_TRACE(call);
			EXPECT_NE(s.errorOf(call).find(
							  "Calling this function during script init is disallowed."),
					std::string::npos);
		}
	});
	(script.*EnvAccess::setter())(env);
	EXPECT_EQ(entity.getObservers(), std::nullopt);
	EXPECT_EQ(eval("select('#', thing:get_attach())"), "0");
}

/*
	Observers
*/

TEST_F(ObjectRefLookTest, ObserverSets)
{
	struct Case
	{
		const char *table;
		const char *error;
	};
	const Case bad[] = {
		{"{['a b'] = true}", "Observer name is not a valid player name"},
		{"{[''] = true}", "Observer name is not a valid player name"},
		{"{['abcdefghijklmnopqrstu'] = true}", "Observer name is not a valid player name"},
		{"{alice = false}", "Values in the `observers` table need to be true"},
		{"{bob = true, carol = 0 == 1}", "Values in the `observers` table need to be true"},
		{"{[{}] = true}", "string expected"},
		{"'bob'", "table expected"},
	};
	s.run("thing:set_observers({dave = true})");
	for (const Case &c : bad) {
		SCOPED_TRACE(c.table);
		EXPECT_NE(s.errorOf(std::string("thing:set_observers(") + c.table + ")").find(c.error),
				std::string::npos);
		EXPECT_EQ(eval("next(thing:get_observers())"), "dave");
	}

	const std::string names = "(function(t) if not t then return 'nil' end local n = {} "
							  "for k, v in pairs(t) do n[#n + 1] = k .. '=' .. tostring(v) end "
							  "table.sort(n) return table.concat(n, ' ') end)";
	s.run("names = " + names);
	s.run("alice:set_observers({})");
	EXPECT_EQ(eval("names(alice:get_observers())"), "alice=true");
	s.run("alice:set_observers({bob = 1, [7] = 'x'})");
	EXPECT_EQ(eval("names(alice:get_observers())"), "7=true alice=true bob=true");
	s.run("alice:set_observers(nil)");
	EXPECT_EQ(eval("names(alice:get_observers())"), "nil");
	EXPECT_EQ(eval("names(alice:get_effective_observers())"), "nil");
}

TEST_F(ObjectRefLookTest, EffectiveObserversDownAChain)
{
	addUnit("a");
	addUnit("b");
	addUnit("c");
	s.run("b:set_attach(a) c:set_attach(b)");
	s.run("names = function(t) if not t then return 'nil' end local n = {} "
		  "for k in pairs(t) do n[#n + 1] = k end table.sort(n) return table.concat(n, ' ') "
		  "end");
	struct Case
	{
		const char *a, *b, *c; // observer tables, "nil" for unset
		const char *effective_c;
	};
	const Case cases[] = {
		{"nil", "nil", "nil", "nil"},
		{"nil", "nil", "{x = true, y = true}", "x y"},
		{"{x = true, y = true, z = true}", "nil", "nil", "x y z"},
		{"{x = true, y = true, z = true}", "{y = true, z = true, w = true}", "nil", "y z"},
		{"{x = true, y = true, z = true}", "{y = true, z = true, w = true}",
				"{z = true, q = true}", "z"},
		{"{x = true}", "nil", "{y = true}", ""},
		{"nil", "{w = true}", "{w = true, q = true}", "w"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.a) + " " + c.b + " " + c.c);
		s.run(std::string("a:set_observers(") + c.a + ") b:set_observers(" + c.b +
				") c:set_observers(" + c.c + ")");
		EXPECT_EQ(eval("names(c:get_effective_observers())"), c.effective_c);
	}
	// Observer tables of any size take bounded time.
	s.run("local t = {} for i = 1, 100000 do t['p' .. i] = true end c:set_observers(t)");
	EXPECT_EQ(eval("(function() local n = 0 for _ in pairs(c:get_observers()) do n = n + 1 "
				   "end return n end)()"),
			"100000");
}

// (id, data) of every object message in the payloads.
std::vector<std::pair<u16, std::string>> object_messages(const std::vector<std::string> &payloads)
{
	std::vector<std::pair<u16, std::string>> out;
	for (const std::string &p : payloads) {
		size_t at = 0;
		while (at + 4 <= p.size()) {
			const u16 id = readU16((const u8 *)p.data() + at);
			const u16 len = readU16((const u8 *)p.data() + at + 2);
			at += 4;
			if (at + len > p.size())
				break;
			out.emplace_back(id, p.substr(at, len));
			at += len;
		}
	}
	return out;
}

TEST_F(ObjectRefLookTest, MessagesReachOnlyEffectiveObservers)
{
	PlayerSAO *bob = s.join(3, "bob");
	bob->setBasePosition(v3f(10.0f, 0.0f, 0.0f));
	// Clients that have their definitions are told about objects.
	for (session_t peer : {2, 3})
		static_cast<FakeRemoteClient *>(s.clients->clients[peer].get())->state = CS_Active;
	UnitDouble *lamp = addUnit("lamp", v3f(20.0f, 0.0f, 0.0f));
	s.run("lamp:set_observers({alice = true})");
	// One step: the observer caches are dropped and the clients learn of
	// the objects they may see.
	s.server->AsyncRunStep(0.0f, true);
	s.server->AsyncRunStep(0.5f, false);
	static_cast<ScriptedConnection *>(s.server->getConnection())->sends.clear();

	s.run("lamp:play_animation('glow', {max_frame = 3})");
	s.server->AsyncRunStep(0.5f, false);
	auto to_lamp = [&](session_t peer) {
		int n = 0;
		// Object messages go straight to the connection.
		auto *con = static_cast<ScriptedConnection *>(s.server->getConnection());
		std::vector<std::string> payloads;
		for (const ScriptedConnection::Sent &m :
				con->sentTo(peer, TOCLIENT_ACTIVE_OBJECT_MESSAGES))
			payloads.push_back(m.payload);
		for (const auto &[id, data] : object_messages(payloads))
			n += id == lamp->getId() && !data.empty() &&
					(u8)data[0] == SET_ANIMATION;
		return n;
	};
	EXPECT_EQ(to_lamp(2), 1);
	EXPECT_EQ(to_lamp(3), 0);

	// Everybody again: bob learns of it at the next step and gets later
	// messages.
	s.run("lamp:set_observers(nil)");
	s.server->AsyncRunStep(0.5f, false);
	static_cast<ScriptedConnection *>(s.server->getConnection())->sends.clear();
	s.run("lamp:play_animation('glow', {max_frame = 5})");
	s.server->AsyncRunStep(0.5f, false);
	EXPECT_EQ(to_lamp(2), 1);
	EXPECT_EQ(to_lamp(3), 1);
}

} // namespace

