// A sandboxed Lua state over a real folder tree, for the sandbox tests and
// benchmark:
//
//   <root>/share/builtin/            the built-in folder (path_share = share)
//   <root>/game/                     the game's folder
//   <root>/mods/moda, mods/modb      two loaded mods
//   <root>/mod_data/                 the mod data folder
//   <root>/world/                    the world, with worldmods/, game/, .git/
//   <root>/world/pelldorn.conf       the main configuration file
//   <root>/outside/secret.txt        what no script may reach
//
// The game definition answers the game's folders the way the server does.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "content/mods.h"
#include "content/subgames.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_security.h"
#include "tests/script/lua/script_runner.h"
#include "world/common/gamedef.h"

namespace vxtest
{

class SandboxGameDef : public IGameDef
{
public:
	const NodeDefManager *getNodeDefManager() override { return nullptr; }
	IItemDefManager *getItemDefManager() override { return nullptr; }
	ICraftDefManager *getCraftDefManager() override { return nullptr; }
	bool isClient() override { return false; }
	content_t allocateUnknownNodeId(const std::string &) override { return 0; }

	const std::vector<ModSpec> &getMods() const override { return mods; }
	const SubgameSpec *getGameSpec() const override { return game.path.empty() ? nullptr : &game; }
	std::string getWorldPath() const override { return world_path; }
	std::string getModDataPath() const override { return mod_data_path; }

	std::vector<ModSpec> mods;
	SubgameSpec game;
	std::string world_path;
	std::string mod_data_path;
};

// The folder tree above, made in an empty folder (a test's or a
// benchmark's); path_share and g_settings_path point into it for as long as
// the object lives.
class SandboxTree
{
public:
	explicit SandboxTree(const std::string &root) : m_root(fs::AbsolutePath(root))
	{
		for (const char *dir : {"share/builtin/game", "game/mods", "mods/moda", "mods/modb",
				     "mod_data/moda", "world/worldmods/wm", "world/game", "world/.git",
				     "world/sub/.GIT", "outside"})
			fs::CreateAllDirs(file(dir));
		for (const char *name : {"share/builtin/init.lua", "share/builtin/game/init.lua",
				     "game/game.conf", "mods/moda/init.lua", "mods/modb/init.lua",
				     "world/world.zm", "world/worldmods/wm/init.lua",
				     "world/game/game.conf", "world/.git/config",
				     "world/pelldorn.conf", "outside/secret.txt"})
			write(name, std::string("-- ") + name + "\n");

		m_old_share = porting::path_share;
		m_old_settings_path = g_settings_path;
		porting::path_share = file("share");
		g_settings_path = file("world/pelldorn.conf");

		gamedef.game = SubgameSpec("testgame", file("game"));
		gamedef.mods = {ModSpec("moda", file("mods/moda")), ModSpec("modb", file("mods/modb"))};
		gamedef.world_path = file("world");
		gamedef.mod_data_path = file("mod_data");
	}
	~SandboxTree()
	{
		porting::path_share = m_old_share;
		g_settings_path = m_old_settings_path;
	}
	SandboxTree(const SandboxTree &) = delete;
	SandboxTree &operator=(const SandboxTree &) = delete;

	// root + "/" + name; the root is resolved, as temporary folders may
	// sit behind a link.
	std::string file(const std::string &name) const { return m_root + "/" + name; }
	void write(const std::string &name, const std::string &content) const
	{
		FILE *f = fopen(file(name).c_str(), "wb");
		const bool ok = f && fwrite(content.data(), 1, content.size(), f) == content.size();
		if (f)
			fclose(f);
		if (!ok)
			throw BaseException("cannot write " + file(name));
	}

	SandboxGameDef gamedef;

private:
	std::string m_root;
	std::string m_old_share;
	std::string m_old_settings_path;
};

// A server-like environment: the game policy, mod names trusted unless a
// test says otherwise.
class SandboxScript : public ScriptApiSecurity
{
public:
	explicit SandboxScript(IGameDef *gamedef, ScriptingType type = ScriptingType::Server,
			bool sandboxed = true) :
		ScriptApiBase(type)
	{
		setGameDef(gamedef);
		if (sandboxed)
			initializeSecurity();
	}

	bool trusted = true;

	bool modNamesAreTrusted() override { return trusted; }
	bool checkPathInternal(const std::string &abs_path, bool write_required,
			bool *write_allowed) override
	{
		return checkPathWithGamedef(getStack(), abs_path, write_required, write_allowed);
	}

	// Runs code as a chunk of the sandbox; a Lua error throws LuaError.
	void run(const std::string &code) { run_code(*this, code); }
	// The Lua error the code raises, "" when none.
	std::string errorOf(const std::string &code) { return error_of_code(*this, code); }
	// The value of a Lua expression as text (through tostring).
	std::string eval(const std::string &expr) { return eval_code(*this, expr); }
};

} // namespace vxtest
