// What the server core asks of the game's Lua: accounts through the active
// auth handler table (the one a mod registered, else the built-in layer's),
// chat lines, the end of mod loading and of the server, and the functions
// that media added at run time call back once a client has the file.
#pragma once

#include <set>
#include <string>

#include "base/system/types.h"
#include "script/lua/script_api_base.h"

class ScriptApiServer : virtual public ScriptApiBase
{
public:
	// False, with every destination untouched, when the account does not
	// exist. A handler that is missing, fails or returns a malformed entry
	// throws LuaError.
	bool getAuth(const std::string &playername, std::string *dst_password,
			std::set<std::string> *dst_privs, s64 *dst_last_login);
	void createAuth(const std::string &playername, const std::string &password);
	bool setPassword(const std::string &playername, const std::string &password);

	// True when a chat callback handled the message, so it goes no further.
	bool on_chat_message(const std::string &name, const std::string &message);
	void on_mods_loaded();
	void on_shutdown();
	// The line core.format_chat_message makes. Its error, or a result that
	// is neither text nor a number, throws LuaError: a chat line must not
	// be able to end the process.
	std::string formatChatMessage(const std::string &name, const std::string &message);

	// Inside a Lua API call: keeps the function at f_idx in
	// core.dynamic_media_callbacks under a new random token.
	static u32 allocateDynamicMediaCallback(lua_State *L, int f_idx);
	// Freeing a token twice only clears the empty slot again.
	void freeDynamicMediaCallback(u32 token);
	void on_dynamic_media_added(u32 token, const std::string &playername);

protected:
	ScriptApiServer() : ScriptApiBase(ScriptingType::Server) {}

private:
	// Pushes the active handler table and blames its mod from now on.
	void getAuthHandler();
	// Pushes the error handler and the handler's function `field`, with
	// "Authentication handler missing <field>" when it is not one.
	void pushAuthFunction(const char *field);
	// Calls the handler's `field` with the name and the password text.
	void callAuthFunction(const char *field, const std::string &playername,
			const std::string &password, int nresults, const char *label);
};
