// Scripted entities of a real server of our game: their tables, initial
// properties, callbacks and stored state, as mods define them.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "world/block/mapblock.h"
#include "world/objects/object_properties.h"
#include "world/objects/luaentity_sao.h"
#include "world/objects/player_hp_change_reason.h"

using namespace vxtest;

namespace
{

const std::string ENTITY_MOD = LUA_NOTE_LOG + R"(
function count(t)
	local n = 0
	for _ in pairs(t) do n = n + 1 end
	return n
end
function id_of(obj)
	for id, ref in pairs(core.object_refs) do
		if ref == obj then return id end
	end
end
function spawn(name, data)
	return id_of(core.add_entity({x = 1, y = 1, z = 1}, name, data))
end

core.register_entity("et:plain", {})
core.register_entity("et:five", {get_staticdata = function() return 5 end})
core.register_entity("et:old", {hp_max = 7})
core.register_entity("et:both", {hp_max = 7, initial_properties = {hp_max = 3}})
core.register_entity("et:new", {initial_properties = {hp_max = 4}})
core.register_entity("et:mortal", {
	on_death = function(self, killer) note("death " .. tostring(killer)) end,
})
core.register_entity("et:watcher", {
	on_activate = function(self, data, dtime_s)
		note("activate " .. data .. " " .. dtime_s)
	end,
	on_step = function(self, dtime, moveresult)
		note("step " .. type(dtime) .. " " .. type(moveresult))
	end,
	on_punch = function(self, puncher, time, caps, dir, damage)
		note("punch " .. tostring(puncher) .. " " .. type(caps) .. " " .. dir.x .. " " .. damage)
		return "handled"
	end,
	on_rightclick = function(self, clicker) note("rightclick " .. tostring(clicker)) end,
	on_deactivate = function(self, removal) note("deactivate " .. tostring(removal)) end,
})
core.register_entity("et:gone", {
	on_activate = function(self) self.object:remove() end,
})
core.register_entity("et:badfield", {on_step = {}})
-- A definition whose fields come from a function.
core.register_entity("et:lazy", {})
core.registered_entities["et:lazy"].__index = function(t, k)
	if k == "on_step" then error("no steps here") end
	if k == "get_staticdata" then return function() return "lazy" end end
end
core.register_entity("et:badstatic", {get_staticdata = function() return {} end})
-- Attaches its new child elsewhere and removes it, from inside the callback.
core.register_entity("et:grabby", {
	on_attach_child = function(self, child)
		note("attach_child")
		child:set_attach(elsewhere)
		child:remove()
	end,
})
core.register_entity("et:rider", {
	on_detach = function(self, parent) note("detach") end,
})
core.register_entity("et:keeper", {
	on_activate = function(self, data) self.data = data; restored = data end,
	get_staticdata = function(self) return self.data end,
})
)";

struct EntityServer : StonefieldServer
{
	explicit EntityServer(const char *deprecation_mode = "none")
	{
		g_settings->set("deprecated_lua_api_handling", deprecation_mode);
		addWorldMod("et", ENTITY_MOD);
		start();
		server->getEnv()->getServerMap().emergeBlock(v3s16(0, 0, 0), true)->setGenerated(true);
	}
	u16 spawn(const std::string &name, const std::string &data = "")
	{
		const std::string id = eval("spawn('" + name + "', '" + data + "')");
		return id == "nil" ? 0 : static_cast<u16>(std::stoi(id));
	}
	LuaEntitySAO *entity(u16 id)
	{
		return dynamic_cast<LuaEntitySAO *>(server->getEnv()->getActiveObject(id));
	}
};

// Runs the body in a thread of its own: the deprecation mode is read once
// per thread.
void in_thread(const std::function<void()> &body)
{
	std::thread(body).join();
}

size_t count_with(const std::vector<std::string> &lines, const std::string &text)
{
	size_t n = 0;
	for (const std::string &line : lines)
		n += line.find(text) != std::string::npos;
	return n;
}

} // namespace

TEST(LuaEntities, TablesAndResults)
{
	EntityServer s;
	ScriptApiEntity &script = s.script();

	{
		LogCapture errors(LL_ERROR);
		const std::string before = s.eval("count(core.luaentities)");
		EXPECT_FALSE(script.luaentity_Add(999, "et:nothing"));
		EXPECT_EQ(count_with(errors.lines(), "LuaEntity name \"et:nothing\" not defined"), 1u);
		EXPECT_EQ(s.eval("core.luaentities[999]"), "nil");
		EXPECT_EQ(s.eval("count(core.luaentities)"), before);
	}

	const u16 plain = s.spawn("et:plain");
	ASSERT_NE(plain, 0);
	const std::string id = std::to_string(plain);
	EXPECT_EQ(s.eval("core.luaentities[" + id + "].object == core.object_refs[" + id + "]"),
			"true");
	EXPECT_EQ(s.eval("getmetatable(core.luaentities[" + id + "]) == "
			"core.registered_entities['et:plain']"), "true");
	EXPECT_EQ(script.luaentity_GetStaticdata(plain), "");
	EXPECT_EQ(script.luaentity_GetStaticdata(s.spawn("et:five")), "5");

	// Activation removing the entity again gives nothing back.
	EXPECT_EQ(s.eval("select('#', core.add_entity({x = 0, y = 0, z = 0}, 'et:gone'))"), "0");

	// An unknown name still makes an object, one the scripts never see.
	const u16 unknown = s.spawn("et:nothing");
	ASSERT_NE(unknown, 0);
	EXPECT_FALSE(s.entity(unknown)->isRegistered());
	EXPECT_EQ(s.eval("core.luaentities[" + std::to_string(unknown) + "]"), "nil");

	// Destroying the object drops its table.
	s.server->getEnv()->removeObjectNow(s.entity(plain));
	EXPECT_EQ(s.eval("core.luaentities[" + id + "]"), "nil");
}

TEST(LuaEntities, CallbacksInTheirOrderWithTheirArguments)
{
	EntityServer s;
	const u16 id = s.spawn("et:watcher", "hello");
	ASSERT_NE(id, 0);
	EXPECT_EQ(s.eval("take_log()"), "activate hello 0");

	LuaEntitySAO *obj = s.entity(id);
	obj->step(0.1f, false);
	ToolCapabilities caps;
	caps.damage_groups["fleshy"] = 3;
	EXPECT_EQ(obj->getHP(), 10);
	obj->punch(v3f(1, 0, 0), &caps, nullptr, 10.0f);
	obj->rightClick(nullptr);
	EXPECT_EQ(s.eval("take_log()"), "step number nil;punch nil table 1 3;rightclick nil");
	// on_punch handled the punch: no damage.
	EXPECT_EQ(obj->getHP(), 10);

	obj->markForRemoval();
	EXPECT_EQ(s.eval("take_log()"), "deactivate true");
}

TEST(LuaEntities, PunchWithoutCallbackAndDeathByFall)
{
	EntityServer s;
	const u16 plain = s.spawn("et:plain");
	ToolCapabilities caps;
	caps.damage_groups["fleshy"] = 3;
	EXPECT_FALSE(s.script().luaentity_Punch(plain, nullptr, 1.0f, &caps, v3f(), 3));
	s.entity(plain)->punch(v3f(1, 0, 0), &caps, nullptr, 10.0f);
	EXPECT_EQ(s.entity(plain)->getHP(), 7);

	const u16 mortal = s.spawn("et:mortal");
	s.entity(mortal)->setHP(0, PlayerHPChangeReason(PlayerHPChangeReason::FALL));
	EXPECT_EQ(s.eval("take_log()"), "death nil");
	EXPECT_TRUE(s.entity(mortal)->isGone());
}

TEST(LuaEntities, InitialPropertiesAndTheirDeprecationReport)
{
	in_thread([] {
		EntityServer s("log");
		LogCapture warnings(LL_WARNING);
		const u16 first = s.spawn("et:old");
		const u16 second = s.spawn("et:old");
		EXPECT_EQ(s.entity(first)->getHP(), 7);
		EXPECT_EQ(s.entity(second)->getHP(), 7);
		EXPECT_EQ(count_with(warnings.lines(), "(Property 'hp_max' in entity 'et:old')"), 1u);
		EXPECT_EQ(count_with(warnings.lines(), "Reading initial object properties directly "
							"from an entity definition is deprecated, move it to "
							"the 'initial_properties' table instead."),
				1u);

		EXPECT_EQ(s.entity(s.spawn("et:both"))->getHP(), 3);
		warnings.clear();
		EXPECT_EQ(s.entity(s.spawn("et:new"))->getHP(), 4);
		EXPECT_EQ(s.entity(s.spawn("et:plain"))->getHP(), 10);
		EXPECT_EQ(count_with(warnings.lines(), "deprecated"), 0u);
	});
	in_thread([] {
		EntityServer s("error");
		EXPECT_NE(s.errorOf("spawn('et:old')").find("(Property 'hp_max' in entity 'et:old')"),
				std::string::npos);
		EXPECT_EQ(s.entity(s.spawn("et:new"))->getHP(), 4);
	});
}

TEST(LuaEntities, BrokenDefinitionsAndTablesAreModErrors)
{
	EntityServer s;
	ScriptApiEntity &script = s.script();
	const struct
	{
		const char *name;
		std::function<void(u16)> call;
		const char *error;
	} cases[] = {
		{"et:badfield", [&](u16 id) { script.luaentity_Step(id, 0.1f, nullptr); },
				"entity \"et:badfield\""},
		{"et:lazy", [&](u16 id) { script.luaentity_Step(id, 0.1f, nullptr); },
				"no steps here"},
		{"et:plain",
				[&](u16 id) {
					s.run("saved_luaentities = core.luaentities; core.luaentities = nil");
					script.luaentity_Step(id, 0.1f, nullptr);
				},
				"core.luaentities is a nil, not a table"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const u16 id = s.spawn(c.name);
		ASSERT_NE(id, 0);
		try {
			c.call(id);
			ADD_FAILURE() << "no error";
		} catch (const LuaError &e) {
			EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
		}
	}
	s.run("core.luaentities = saved_luaentities");
	EXPECT_EQ(script.luaentity_GetStaticdata(s.spawn("et:lazy")), "lazy");
	// Its static copy is taken as it is added.
	EXPECT_NE(s.errorOf("spawn('et:badstatic')").find("luaentity_GetStaticdata: entity "
							  "\"et:badstatic\" (id "),
			std::string::npos);
	// The state is still usable.
	EXPECT_EQ(s.eval("1 + 1"), "2");
}

// A callback that attaches its object elsewhere and removes it runs inside
// the attachment that called it: each inner change (the new parent, then
// the removal's detach) updates both sides and stops there with its line,
// and parents and children agree throughout.
TEST(LuaEntities, AttachmentsChangedAndRemovedInsideTheirCallbacks)
{
	EntityServer s;
	const u16 grabby = s.spawn("et:grabby"), other = s.spawn("et:plain");
	const u16 rider = s.spawn("et:rider");
	ASSERT_TRUE(grabby && other && rider);
	s.run("elsewhere = core.object_refs[" + std::to_string(other) + "]");
	s.eval("take_log()");

	LogCapture verbose(LL_VERBOSE);
	s.run("core.object_refs[" + std::to_string(rider) + "]:set_attach(core.object_refs[" +
			std::to_string(grabby) + "])");
	EXPECT_EQ(count_with(verbose.lines(), "UnitSAO::setAttachment() id=" + std::to_string(rider) +
			" nested call detected (on_attach_child)."), 2u);
	// The inner calls ran no callbacks of their own.
	EXPECT_EQ(s.eval("take_log()"), "attach_child");

	LuaEntitySAO *r = s.entity(rider);
	ASSERT_NE(r, nullptr);
	EXPECT_TRUE(r->isPendingRemoval());
	object_t parent = 1;
	r->getAttachment(&parent, nullptr, nullptr, nullptr, nullptr);
	EXPECT_EQ(parent, 0);
	EXPECT_TRUE(s.entity(grabby)->getAttachmentChildIds().empty());
	EXPECT_TRUE(s.entity(other)->getAttachmentChildIds().empty());

	for (int i = 0; i < 50 && s.entity(rider); i++)
		s.server->getEnv()->step(0.1f);
	EXPECT_EQ(s.entity(rider), nullptr);
	// With no player near, the parents may have gone to their block by now.
	for (u16 id : {grabby, other}) {
		if (LuaEntitySAO *e = s.entity(id))
			EXPECT_TRUE(e->getAttachmentChildIds().empty()) << id;
	}
}

TEST(LuaEntities, StaticDataOfEveryByteSurvivesARestart)
{
	// Every byte value, zeros inside and at the end, about 50 KiB: close to
	// what a block's stored object may hold.
	const char *make_payload = "local t = {} for r = 1, 200 do for b = 0, 255 do "
				   "t[#t + 1] = string.char(b) end end "
				   "payload = table.concat(t) .. string.rep('\\0', 16)";
	StonefieldServer s;
	s.addWorldMod("et", ENTITY_MOD);
	s.start();
	s.server->getEnv()->getServerMap().emergeBlock(v3s16(0, 0, 0), true)->setGenerated(true);
	s.run(make_payload);
	s.run("assert(core.add_entity({x = 3, y = 3, z = 3}, 'et:keeper', payload))");
	EXPECT_EQ(s.eval("restored == payload"), "true");

	// Shutting down stores the entity into its block and the block on disk.
	s.server.reset();
	s.start();
	EXPECT_EQ(s.eval("restored"), "nil");
	MapBlock *block = s.server->getEnv()->getServerMap().emergeBlock(v3s16(0, 0, 0), false);
	ASSERT_NE(block, nullptr);
	s.server->getEnv()->activateBlock(block);
	s.run(make_payload);
	EXPECT_EQ(s.eval("#restored"), "51216");
	EXPECT_EQ(s.eval("restored == payload"), "true");
}
