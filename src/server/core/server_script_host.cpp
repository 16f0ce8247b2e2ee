#include "server/core/server_script_host.h"

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "content/mods.h"
#include "server/lua/server_scripting.h"

namespace
{

class LuaServerScriptHost : public ServerScriptHost
{
public:
	explicit LuaServerScriptHost(Server *server) :
		m_scripting(std::make_unique<ServerScripting>(server))
	{}

	void loadBuiltin() override { m_scripting->loadBuiltin(); }

	void loadMods(const std::vector<ModSpec> &mods) override
	{
		for (const ModSpec &mod : mods) {
			const std::string path = mod.path + DIR_DELIM + "init.lua";
			infostream << "  [" << mod.name << "] [\"" << path << "\"]" << std::endl;
			const u64 start = porting::getTimeMs();
			m_scripting->loadMod(path, mod.name);
			infostream << "Mod \"" << mod.name << "\" loaded after "
					<< porting::getTimeMs() - start << " ms" << std::endl;
		}
	}

	void saveGlobals() override { m_scripting->saveGlobals(); }
	void initializeEnvironment(ServerEnvironment *env) override
	{
		m_scripting->initializeEnvironment(env);
	}
	void initAsync() override { m_scripting->initAsync(); }
	ServerScripting *getScripting() override { return m_scripting.get(); }
	void on_shutdown() override { m_scripting->on_shutdown(); }

private:
	std::unique_ptr<ServerScripting> m_scripting;
};

} // namespace

std::unique_ptr<ServerScriptHost> make_server_script_host(Server *server)
{
	return std::make_unique<LuaServerScriptHost>(server);
}
