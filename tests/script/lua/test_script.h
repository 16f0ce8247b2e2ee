// A Lua state of the given type for the scripting tests, with a way to run
// code in it, and a game definition that stands in for the server or the
// client (its mods, the client's in-memory mod files and mods-loaded flag).
#pragma once

#include <map>
#include <string>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "content/mods.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_vfs.h"
#include "script/lua/script_api_base.h"
#include "tests/script/lua/script_runner.h"
#include "world/common/gamedef.h"

namespace vxtest
{

class ScriptGameDef : public IGameDef, public ClientModHost
{
public:
	const NodeDefManager *getNodeDefManager() override { return nullptr; }
	IItemDefManager *getItemDefManager() override { return nullptr; }
	ICraftDefManager *getCraftDefManager() override { return nullptr; }
	bool isClient() override { return true; }
	content_t allocateUnknownNodeId(const std::string &) override { return 0; }

	const ModSpec *getModSpec(const std::string &name) const override
	{
		auto it = mods.find(name);
		return it == mods.end() ? nullptr : &it->second;
	}
	bool modsLoaded() const override { return mods_loaded; }
	ModVFS *getModVFS() override { return &vfs; }

	std::map<std::string, ModSpec> mods;
	ModVFS vfs;
	bool mods_loaded = true;
};

class TestScript : public ScriptApiBase
{
public:
	explicit TestScript(ScriptingType type = ScriptingType::Server,
			IGameDef *gamedef = nullptr) :
		ScriptApiBase(type)
	{
		setGameDef(gamedef);
	}

	using ScriptApiBase::setSSCSMEnv;

	// Runs the code as a callback named `fxn`; a Lua error throws LuaError.
	void run(const std::string &code, const char *fxn = "test") { run_code(*this, code, fxn); }

	// The value of a Lua expression as text (through tostring).
	std::string eval(const std::string &expr) { return eval_code(*this, expr); }

	// The Lua error the code raises, "" when none.
	std::string errorOf(const std::string &code) { return error_of_code(*this, code); }

	// The built-in layer's stand-in from tests/data/script.
	void loadBuiltinStub()
	{
		loadScript(std::string(VX_TEST_DATA_DIR) + "/script/builtin_stub.lua");
	}
};

// The global settings with one value of "deprecated_lua_api_handling",
// for as long as the object lives. A thread reads the mode once, so each
// mode under test is read on a thread of its own.
class DeprecationSetting
{
public:
	explicit DeprecationSetting(const std::string &mode)
	{
		Settings::createLayer(SL_GLOBAL);
		g_settings->set("deprecated_lua_api_handling", mode);
	}
	~DeprecationSetting() { delete Settings::getLayer(SL_GLOBAL); }
	DeprecationSetting(const DeprecationSetting &) = delete;
	DeprecationSetting &operator=(const DeprecationSetting &) = delete;
};

} // namespace vxtest
