// The Lua state of server-sent client mods. It has no game definition:
// everything it knows of the client comes through the requests of its
// environment's channel, and it runs only on that environment's thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "script/lua/script_api_security.h"

class SSCSMEnvironment;

// The engine's entry points into the state.
class ScriptApiSSCSM : virtual public ScriptApiBase
{
public:
	// In list order; the first failing mod ends the loop (ModError or
	// LuaError leaves) and the ones after it are not loaded.
	void load_mods(const std::vector<std::pair<std::string, std::string>> &mods);
	// core.registered_globalsteps with dtime.
	void environment_step(float dtime);
	// Asks the client for its definitions and replaces core's
	// registered_items, _nodes, _craftitems, _tools and _aliases.
	void after_content_received();

protected:
	// The virtual base is built by the most derived class.
	ScriptApiSSCSM() : ScriptApiBase(ScriptingType::SSCSM) {}
};

class SSCSMScripting : public ScriptApiSSCSM, public ScriptApiSecurity
{
public:
	explicit SSCSMScripting(SSCSMEnvironment *env);

protected:
	// No file reaches these mods through the path policy; the refusal is
	// silent, since a server's scripts may probe at will.
	bool checkPathInternal(const std::string &abs_path, bool write_required,
			bool *write_allowed) override;
};

// core.get_node_or_nil of this state, through the client thread.
class ModApiSSCSM
{
public:
	static void Initialize(lua_State *L, int top);
	static int l_get_node_or_nil(lua_State *L);
};
