// The one Lua handle per active object in the server's state: adding and
// removing objects (doubles that stand in for the environment's objects),
// duplicate GUIDs, handles a mod tampered with, and the HP change reason.
#include <gtest/gtest.h>

#include "script/convert/record_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/object_ref.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "world/common/serveractiveobject.h"
#include "world/objects/player_hp_change_reason.h"

using namespace vxtest;

namespace
{

class GuidObject : public ServerActiveObject
{
public:
	GuidObject(u16 id, std::string guid) : ServerActiveObject(nullptr, v3f()), m_guid(guid)
	{
		setId(id);
	}
	u8 getType() const override { return ACTIVEOBJECT_TYPE_LUAENTITY; }
	void getStaticData(std::string *result) const override { result->clear(); }
	std::string getGUID() override { return m_guid; }

private:
	std::string m_guid;
};

class ObjectRefs : public ::testing::Test
{
protected:
	void SetUp() override { s.start(); }

	// The object the handle in global `name` refers to (null: none).
	ServerActiveObject *objectOf(const std::string &name)
	{
		ScriptCallGuard guard(&s.script());
		lua_State *L = s.script().getStack();
		lua_getglobal(L, name.c_str());
		auto *block = static_cast<ObjectRef **>(luaL_checkudata(L, -1, "ObjectRef"));
		return ObjectRef::getobject(*block);
	}

	// Runs a push inside the state and keeps the pushed value as `pushed`.
	void pushAs(const std::function<void(lua_State *)> &push)
	{
		ScriptCallGuard guard(&s.script());
		lua_State *L = s.script().getStack();
		push(L);
		lua_setglobal(L, "pushed");
	}

	StonefieldServer s;
};

TEST_F(ObjectRefs, DuplicateGuidsAndRemoval)
{
	GuidObject a(7, "@same"), b(8, "@same");
	LogCapture errors(LL_ERROR);
	s.script().addObjectReference(&a);
	s.script().addObjectReference(&b);
	s.run("held_a, held_b = core.object_refs[7], core.object_refs[8]");

	EXPECT_EQ(s.eval("held_a ~= nil and held_b ~= nil"), "true");
	EXPECT_EQ(s.eval("core.objects_by_guid['@same'] == held_b"), "true");
	ASSERT_EQ(errors.lines().size(), 1u);
	EXPECT_EQ(errors.lines()[0].rfind("ScriptApiBase::addObjectReference(): Found duplicate GUID "
									 "\"@same\" while creating object id=8. previous was "
									 "\"ObjectRef (entity):  (id: 7)\"",
					  0),
			0u)
			<< errors.lines()[0];
	EXPECT_EQ(objectOf("held_a"), &a);

	s.script().removeObjectReference(&a);
	EXPECT_EQ(s.eval("core.object_refs[7]"), "nil");
	EXPECT_EQ(s.eval("core.objects_by_guid['@same']"), "nil");
	EXPECT_EQ(objectOf("held_a"), nullptr);
	EXPECT_EQ(objectOf("held_b"), &b);
	s.script().removeObjectReference(&b);
	EXPECT_EQ(objectOf("held_b"), nullptr);
}

TEST_F(ObjectRefs, PushingObjects)
{
	GuidObject added(3, "@a"), never(4, "@n");
	s.script().addObjectReference(&added);

	pushAs([&](lua_State *L) { ScriptApiBase::objectrefGetOrCreate(L, &added); });
	EXPECT_EQ(s.eval("pushed == core.object_refs[3]"), "true");
	pushAs([&](lua_State *L) { ScriptApiBase::objectrefGetOrCreate(L, &never); });
	EXPECT_EQ(s.eval("pushed"), "nil");
	pushAs([&](lua_State *L) { ScriptApiBase::objectrefGetOrCreate(L, nullptr); });
	EXPECT_EQ(objectOf("pushed"), nullptr);

	LogCapture warnings(LL_WARNING);
	added.markForRemoval();
	pushAs([&](lua_State *L) { ScriptApiBase::objectrefGetOrCreate(L, &added); });
	EXPECT_EQ(s.eval("pushed == core.object_refs[3]"), "true");
	EXPECT_EQ(warnings.lines(),
			(std::vector<std::string>{"ScriptApiBase::objectrefGetOrCreate(): Pushing ObjectRef "
									  "to removed/deactivated object, this is probably a bug."}));
	s.script().removeObjectReference(&added);
}

TEST_F(ObjectRefs, TablesAModReplacedOrRewrote)
{
	GuidObject a(5, "@x"), b(6, "@y");
	s.script().addObjectReference(&a);
	s.run("held = core.object_refs[5]; core.object_refs[5] = 'mine'");
	LogCapture errors(LL_ERROR);
	s.script().removeObjectReference(&a);
	EXPECT_EQ(objectOf("held"), nullptr) << "the engine cleared the handle it made";
	EXPECT_EQ(s.eval("core.object_refs[5]"), "nil");
	EXPECT_EQ(errors.lines().size(), 1u);

	s.run("core.object_refs = 5; core.objects_by_guid = nil");
	errors.clear();
	s.script().addObjectReference(&b);
	pushAs([&](lua_State *L) { ScriptApiBase::objectrefGetOrCreate(L, &b); });
	EXPECT_EQ(objectOf("pushed"), &b);
	s.script().removeObjectReference(&b);
	EXPECT_EQ(objectOf("pushed"), nullptr);
	EXPECT_EQ(errors.lines().size(), 4u) << "one line per table and call";
}

TEST_F(ObjectRefs, OrphanObjectEndsTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	GuidObject orphan(0, "@o");
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				pushAs([&](lua_State *L) { ScriptApiBase::objectrefGetOrCreate(L, &orphan); });
			},
			"ScriptApiBase::objectrefGetOrCreate\\(\\): Pushing orphan ObjectRef. Please open "
			"a bug report for this.");
}

struct ReasonCase
{
	const char *name;
	PlayerHPChangeReason::Type type;
	const char *mod_table; // Lua table a mod passed, or null
	bool with_object;
	const char *node;
	const char *expected; // "type from object node node_pos"
};

class HpChangeReasons : public ObjectRefs, public ::testing::WithParamInterface<ReasonCase>
{
};

TEST_P(HpChangeReasons, BecomeTables)
{
	const ReasonCase &c = GetParam();
	GuidObject puncher(9, "@p");
	s.script().addObjectReference(&puncher);
	PlayerHPChangeReason reason(c.type);
	if (c.mod_table) {
		ScriptCallGuard guard(&s.script());
		lua_State *L = s.script().getStack();
		s.run(std::string("given = ") + c.mod_table);
		lua_getglobal(L, "given");
		reason.lua_reference = luaL_ref(L, LUA_REGISTRYINDEX);
		reason.from_mod = true;
	}
	if (c.with_object)
		reason.object = &puncher;
	if (c.node) {
		reason.node = c.node;
		reason.node_pos = v3s16(1, -2, 3);
	}
	pushAs([&](lua_State *L) { push_hp_change_reason(L, reason); });
	EXPECT_EQ(s.eval("table.concat({tostring(pushed.type), pushed.from, "
					 "tostring(pushed.object == core.object_refs[9]), tostring(pushed.node), "
					 "pushed.node_pos and (pushed.node_pos.x .. ',' .. pushed.node_pos.y .. "
					 "',' .. pushed.node_pos.z) or 'nil'}, ' ')"),
			c.expected);
	if (c.mod_table)
		EXPECT_EQ(s.eval("pushed == given"), "true");
	s.script().removeObjectReference(&puncher);
}

INSTANTIATE_TEST_SUITE_P(Cases, HpChangeReasons,
		::testing::Values(
				ReasonCase{"set_hp", PlayerHPChangeReason::SET_HP, nullptr, false, nullptr,
						"set_hp engine false nil nil"},
				ReasonCase{"punch", PlayerHPChangeReason::PLAYER_PUNCH, nullptr, true, nullptr,
						"punch engine true nil nil"},
				ReasonCase{"node_damage", PlayerHPChangeReason::NODE_DAMAGE, nullptr, false,
						"sf_base:lava_source", "node_damage engine false sf_base:lava_source 1,-2,3"},
				ReasonCase{"unknown_type", static_cast<PlayerHPChangeReason::Type>(9), nullptr,
						false, nullptr, "? engine false nil nil"},
				ReasonCase{"mod_type_kept", PlayerHPChangeReason::FALL, "{type = 'trap'}", true,
						"sf_base:stone", "trap mod true sf_base:stone 1,-2,3"},
				ReasonCase{"mod_type_not_a_string", PlayerHPChangeReason::DROWNING,
						"{type = 5}", false, nullptr, "drown mod false nil nil"}),
		[](const auto &info) { return std::string(info.param.name); });

} // namespace
