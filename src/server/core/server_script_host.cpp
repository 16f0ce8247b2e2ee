#include "server/core/server_script_host.h"

#include <set>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "content/mods.h"
#include "server/core/server.h"
#include "server/lua/emerge_scripting.h"
#include "server/lua/server_scripting.h"
#include "server/world/emerge_server.h"
#include "world/objects/player_sao.h"

namespace
{

class LuaServerScriptHost : public ServerScriptHost
{
public:
	explicit LuaServerScriptHost(Server *server) :
		m_scripting(std::make_unique<ServerScripting>(server))
	{
		// The server's own events that the game hears about.
		ServerScripting *script = m_scripting.get();
		Server::PlayerHooks hooks;
		hooks.player_event = [script](PlayerSAO *sao, const std::string &type) {
			script->player_event(sao, type);
		};
		hooks.on_dieplayer = [script](PlayerSAO *sao, const PlayerHPChangeReason &reason) {
			script->on_dieplayer(sao, reason);
		};
		hooks.on_player_hpchange = [script](PlayerSAO *sao, s32 change,
				const PlayerHPChangeReason &reason) {
			return script->on_player_hpchange(sao, change, reason);
		};
		hooks.on_punchplayer = [script](PlayerSAO *sao, ServerActiveObject *hitter, f32 time,
				const ToolCapabilities &caps, v3f dir, s32 damage) {
			return script->on_punchplayer(sao, hitter, time, caps, dir, damage);
		};
		hooks.on_respawnplayer = [script](PlayerSAO *sao) {
			return script->on_respawnplayer(sao);
		};
		hooks.on_rightclickplayer = [script](PlayerSAO *sao, ServerActiveObject *clicker) {
			script->on_rightclickplayer(sao, clicker);
		};
		hooks.on_cheat = [script](PlayerSAO *sao, const std::string &type) {
			script->on_cheat(sao, type);
		};
		server->setPlayerHooks(std::move(hooks));
		server->setModChannelCallback([script](const std::string &channel,
				const std::string &sender, const std::string &message) {
			script->on_modchannel_message(channel, sender, message);
		});

		// Chat, privileges and media added at run time go through the game.
		Server::ChatHooks chat;
		chat.on_chat_message = [script](const std::string &name, const std::string &message) {
			return script->on_chat_message(name, message);
		};
		chat.format_chat = [script](const std::string &name, const std::string &message) {
			return script->formatChatMessage(name, message);
		};
		server->setChatHooks(std::move(chat));
		server->setPrivilegeSource([script](const std::string &name) {
			std::set<std::string> privs;
			script->getAuth(name, nullptr, &privs, nullptr);
			return privs;
		});
		server->setDynamicMediaCallback([script](u32 token, const std::string &name) {
			script->on_dynamic_media_added(token, name);
		});
		server->setDynamicMediaFree([script](u32 token) {
			script->freeDynamicMediaCallback(token);
		});
	}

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
		m_scripting->on_mods_loaded();
	}

	void saveGlobals() override { m_scripting->saveGlobals(); }
	void initializeEnvironment(ServerEnvironment *env) override
	{
		m_scripting->initializeEnvironment(env);
	}
	void initAsync() override { m_scripting->initAsync(); }
	ServerScripting *getScripting() override { return m_scripting.get(); }
	void on_shutdown() override { m_scripting->on_shutdown(); }
	void node_on_receive_fields(v3s16 p, const std::string &formname,
			const std::map<std::string, std::string> &fields,
			ServerActiveObject *sender) override
	{
		m_scripting->node_on_receive_fields(p, formname, fields, sender);
	}
	void on_playerReceiveFields(ServerActiveObject *player, const std::string &formname,
			const std::map<std::string, std::string> &fields) override
	{
		m_scripting->on_playerReceiveFields(player, formname, fields);
	}

	void on_newplayer(ServerActiveObject *player) override
	{
		m_scripting->on_newplayer(player);
	}
	void on_leaveplayer(ServerActiveObject *player, bool timeout) override
	{
		m_scripting->on_leaveplayer(player, timeout);
	}
	bool can_bypass_userlimit(const std::string &name, const std::string &ip) override
	{
		return m_scripting->can_bypass_userlimit(name, ip);
	}
	bool on_prejoinplayer(const std::string &name, const std::string &ip,
			std::string *reason) override
	{
		return m_scripting->on_prejoinplayer(name, ip, reason);
	}
	void on_authplayer(const std::string &name, const std::string &ip, bool success) override
	{
		m_scripting->on_authplayer(name, ip, success);
	}
	void on_joinplayer(ServerActiveObject *player, s64 last_login) override
	{
		m_scripting->on_joinplayer(player, last_login);
	}

	// The game always has a handler: the built-in layer's, unless a mod
	// registered its own. A broken one throws LuaError from the calls.
	bool hasAuthHandler() override { return true; }
	bool getAuth(const std::string &name, std::string *password, s64 *last_login) override
	{
		return m_scripting->getAuth(name, password, nullptr, last_login);
	}
	bool createAuth(const std::string &name, const std::string &password) override
	{
		m_scripting->createAuth(name, password);
		return true;
	}
	bool setPassword(const std::string &name, const std::string &password) override
	{
		return m_scripting->setPassword(name, password);
	}
	void on_dynamic_media_added(u32 token, const std::string &name) override
	{
		m_scripting->on_dynamic_media_added(token, name);
	}

private:
	std::unique_ptr<ServerScripting> m_scripting;
};

class LuaEmergeScriptHost : public IEmergeScripting
{
public:
	LuaEmergeScriptHost(Server *server, EmergeThread *thread) : m_scripting(thread, server) {}

	void loadMod(const std::string &script_path, const std::string &mod_name) override
	{
		m_scripting.loadMod(script_path, mod_name);
	}
	void checkSetByBuiltin() override { m_scripting.checkSetByBuiltin(); }
	void on_mods_loaded() override { m_scripting.on_mods_loaded(); }
	void on_generated(BlockMakeData *data, u32 blockseed) override
	{
		m_scripting.on_generated(data, blockseed);
	}
	void on_shutdown() override { m_scripting.on_shutdown(); }

private:
	EmergeScripting m_scripting;
};

} // namespace

std::unique_ptr<ServerScriptHost> make_server_script_host(Server *server)
{
	return std::make_unique<LuaServerScriptHost>(server);
}

std::unique_ptr<IEmergeScripting> make_emerge_script_host(Server *server, EmergeThread *thread)
{
	return std::make_unique<LuaEmergeScriptHost>(server, thread);
}
