// A stand-in for the game's entity code until the Lua side exists: the
// entity callbacks recorded in the environment recorder's list, with
// programmable answers (which names are registered, the properties an
// entity gets, its stored state, whether it handles punches, and what runs
// inside on_death).
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "tests/server/world/environment_fakes.h"
#include "world/objects/collision.h"
#include "world/objects/object_properties.h"

namespace vxtest
{

class EntityScripts : public CallbackRecorder
{
public:
	EntityScripts() : ScriptApiBase(ScriptingType::Server) {}

	bool luaentity_Add(u16 id, const char *name) override
	{
		calls.push_back("add " + std::to_string(id) + " " + name);
		return registered.count(name) != 0;
	}
	void luaentity_Remove(u16 id) override { calls.push_back("remove " + std::to_string(id)); }
	void luaentity_GetProperties(u16 id, ServerActiveObject *self, ObjectProperties *prop,
			const std::string &name) override
	{
		calls.push_back("properties " + std::to_string(id) + " " + name);
		*prop = properties;
	}
	void luaentity_Activate(u16 id, const std::string &staticdata, u32 dtime_s) override
	{
		calls.push_back("activate " + std::to_string(id) + " " + staticdata + " " +
				std::to_string(dtime_s));
	}
	void luaentity_Deactivate(u16 id, bool removal) override
	{
		calls.push_back("deactivate " + std::to_string(id) + (removal ? " removal" : " store"));
	}
	std::string luaentity_GetStaticdata(u16 id) override { return staticdata; }
	void luaentity_Step(u16 id, float dtime, const CollisionMoveResult *moveresult) override
	{
		++steps;
		last_moveresult_given = moveresult != nullptr;
		if (moveresult)
			last_moveresult = *moveresult;
	}
	bool luaentity_Punch(u16 id, ServerActiveObject *puncher, float time_from_last_punch,
			const ToolCapabilities *toolcap, v3f dir, s32 damage) override
	{
		calls.push_back("punch " + std::to_string(id) + " damage=" + std::to_string(damage));
		return punch_handled;
	}
	bool luaentity_run_simple_callback(u16 id, ServerActiveObject *other,
			const char *field) override
	{
		calls.push_back(std::string(field) + " " + std::to_string(id) + " " +
				std::to_string(other ? other->getId() : 0));
		if (on_simple_callback)
			on_simple_callback(field, id);
		return true;
	}

	std::set<std::string> registered{"test:ent"};
	ObjectProperties properties;
	std::string staticdata = "lua state";
	bool punch_handled = false;
	std::function<void(const std::string &field, u16 id)> on_simple_callback;
	int steps = 0;
	bool last_moveresult_given = false;
	CollisionMoveResult last_moveresult;
};

} // namespace vxtest
