// What the server asks of the game's Lua about accounts, chat and media
// added at run time, on a real server of our game: each case puts its own
// auth handler tables into `core` and calls the engine side.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "base/system/exceptions.h"
#include "script/lua/lua_headers.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

class ServerCallbacks : public ::testing::Test
{
protected:
	void SetUp() override { s.start(); }

	// The text of the LuaError the call throws; "" when it returns.
	static std::string errorOf(const std::function<void()> &call)
	{
		try {
			call();
		} catch (const LuaError &e) {
			return e.what();
		}
		return "";
	}

	StonefieldServer s;
};

TEST_F(ServerCallbacks, AuthEntriesFromTheActiveHandler)
{
	struct Case
	{
		const char *name;
		// Sets core.registered_auth_handler and core.builtin_auth_handler.
		const char *handlers;
		const char *error; // part of the LuaError, or "" for none
		bool found;
		std::string password;
		std::set<std::string> privs;
		s64 last_login;
	};
	const Case cases[] = {
		{"the built-in handler when none is registered",
				"core.registered_auth_handler = nil\n"
				"core.builtin_auth_handler = {get_auth = function(name)\n"
				"  return {password = 'pw-' .. name, privileges = {interact = true},\n"
				"    last_login = 1700000000} end}",
				"", true, "pw-anna", {"interact"}, 1700000000},
		{"a registered handler wins",
				"core.registered_auth_handler = {get_auth = function()\n"
				"  return {password = 'mine', privileges = {}, last_login = 1} end}\n"
				"core.builtin_auth_handler = {get_auth = function() error('not me') end}",
				"", true, "mine", {}, 1},
		{"no handler at all",
				"core.registered_auth_handler = nil\ncore.builtin_auth_handler = nil",
				"Authentication handler table not valid", false, "", {}, 0},
		{"a handler that is not a table",
				"core.registered_auth_handler = 'x'",
				"Authentication handler table not valid", false, "", {}, 0},
		{"no such account", "core.registered_auth_handler = {get_auth = function() end}", "",
				false, "", {}, 0},
		{"false privileges are left out",
				"core.registered_auth_handler = {get_auth = function() return {password = 'p',\n"
				"  privileges = {interact = true, shout = false, fly = 1}, last_login = 0} end}",
				"", true, "p", {"interact", "fly"}, 0},
		{"last_login as a numeric string",
				"core.registered_auth_handler = {get_auth = function() return {password = 'p',\n"
				"  privileges = {}, last_login = '42'} end}",
				"", true, "p", {}, 42},
		{"last_login as a boolean",
				"core.registered_auth_handler = {get_auth = function() return {password = 'p',\n"
				"  privileges = {}, last_login = true} end}",
				"Authentication handler didn't return last_login", false, "", {}, 0},
		{"no last_login",
				"core.registered_auth_handler = {get_auth = function() return {password = 'p',\n"
				"  privileges = {}} end}",
				"Authentication handler didn't return last_login", false, "", {}, 0},
		{"no password",
				"core.registered_auth_handler = {get_auth = function() return {\n"
				"  privileges = {}, last_login = 1} end}",
				"Authentication handler didn't return password", false, "", {}, 0},
		{"no privileges",
				"core.registered_auth_handler = {get_auth = function() return {password = 'p',\n"
				"  last_login = 1} end}",
				"Authentication handler didn't return privilege table", false, "", {}, 0},
		{"a privilege named by a number",
				"core.registered_auth_handler = {get_auth = function() return {password = 'p',\n"
				"  privileges = {interact = true, [7] = true}, last_login = 1} end}",
				"not a string", false, "", {}, 0},
		{"an entry that is not a table",
				"core.registered_auth_handler = {get_auth = function() return 5 end}",
				"table expected, got number", false, "", {}, 0},
		{"no get_auth", "core.registered_auth_handler = {create_auth = function() end}",
				"Authentication handler missing get_auth", false, "", {}, 0},
		{"get_auth fails: its mod and the callback are named",
				"core.registered_auth_handler = {mod_origin = 'accounts',\n"
				"  get_auth = function() error('database gone') end}",
				"error from mod 'accounts' in callback getAuth(): ", false, "", {}, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		s.run(c.handlers);
		// Destinations keep their values unless an account is found.
		std::string password = "untouched";
		std::set<std::string> privs = {"untouched"};
		s64 last_login = -77;
		bool found = false;
		const std::string error = errorOf([&] {
			found = s.script().getAuth("anna", &password, &privs, &last_login);
		});
		if (*c.error) {
			EXPECT_NE(error.find(c.error), std::string::npos) << error;
		} else {
			EXPECT_EQ(error, "");
		}
		EXPECT_EQ(found, c.found);
		if (c.found) {
			EXPECT_EQ(password, c.password);
			EXPECT_EQ(privs, c.privs);
			EXPECT_EQ(last_login, c.last_login);
		} else {
			EXPECT_EQ(password, "untouched");
			EXPECT_EQ(privs, (std::set<std::string>{"untouched"}));
			EXPECT_EQ(last_login, -77);
		}
	}
	// Null destinations are skipped.
	s.run("core.registered_auth_handler = {get_auth = function() return {password = 'p',\n"
		  "  privileges = {}, last_login = 3} end}");
	EXPECT_TRUE(s.script().getAuth("anna", nullptr, nullptr, nullptr));
}

TEST_F(ServerCallbacks, CreateAndSetPasswordReachTheHandler)
{
	s.run("calls = {}\n"
		  "core.registered_auth_handler = {mod_origin = 'accounts',\n"
		  "  get_auth = function() end,\n"
		  "  create_auth = function(name, pw) calls[#calls + 1] = 'create ' .. #name .. ' ' .. pw end,\n"
		  "  set_password = function(name, pw) calls[#calls + 1] = 'set ' .. pw\n"
		  "    return answer end}");
	ServerScripting &sc = s.script();
	// A name with a zero byte reaches Lua whole.
	sc.createAuth(std::string("an\0na", 5), "#1#salt#verifier");
	EXPECT_EQ(s.eval("calls[1]"), "create 5 #1#salt#verifier");

	const struct
	{
		const char *answer;
		bool result;
	} answers[] = {{"true", true}, {"nil", false}, {"false", false}, {"1", true}};
	for (const auto &a : answers) {
		SCOPED_TRACE(a.answer);
		s.run(std::string("answer = ") + a.answer);
		EXPECT_EQ(sc.setPassword("anna", "new"), a.result);
	}

	s.run("core.registered_auth_handler.create_auth = nil\n"
		  "core.registered_auth_handler.set_password = nil");
	EXPECT_EQ(errorOf([&] { sc.createAuth("anna", "x"); }),
			"Authentication handler missing create_auth");
	EXPECT_EQ(errorOf([&] { sc.setPassword("anna", "x"); }),
			"Authentication handler missing set_password");

	s.run("core.registered_auth_handler.create_auth = function() error('full') end\n"
		  "core.registered_auth_handler.set_password = function() error('locked') end");
	EXPECT_NE(errorOf([&] { sc.createAuth("anna", "x"); })
					  .find("error from mod 'accounts' in callback createAuth(): "),
			std::string::npos);
	EXPECT_NE(errorOf([&] { sc.setPassword("anna", "x"); })
					  .find("error from mod 'accounts' in callback setPassword(): "),
			std::string::npos);
}

// The built-in handler keeps accounts in the world's auth database: a new
// account gets "default_privs" and no login yet; a password change for an
// unknown name makes the account.
TEST_F(ServerCallbacks, TheBuiltinHandlerKeepsAccountsInTheWorld)
{
	ServerScripting &sc = s.script();
	g_settings->set("default_privs", "interact, fly,shout");
	std::string password;
	std::set<std::string> privs;
	s64 last_login = 0;
	EXPECT_FALSE(sc.getAuth("anna", &password, &privs, &last_login));

	sc.createAuth("anna", "#1#salt#v1");
	ASSERT_TRUE(sc.getAuth("anna", &password, &privs, &last_login));
	EXPECT_EQ(password, "#1#salt#v1");
	EXPECT_EQ(privs, (std::set<std::string>{"interact", "fly", "shout"}));
	EXPECT_EQ(last_login, -1);
	// Created twice, the first account stays.
	sc.createAuth("anna", "#1#salt#other");
	ASSERT_TRUE(sc.getAuth("anna", &password, nullptr, nullptr));
	EXPECT_EQ(password, "#1#salt#v1");

	EXPECT_TRUE(sc.setPassword("anna", "#1#salt#v2"));
	ASSERT_TRUE(sc.getAuth("anna", &password, nullptr, nullptr));
	EXPECT_EQ(password, "#1#salt#v2");
	EXPECT_TRUE(sc.setPassword("bert", "#1#salt#b"));
	EXPECT_TRUE(sc.getAuth("bert", nullptr, nullptr, nullptr));
	EXPECT_EQ(s.eval("core.builtin_auth_handler.mod_origin"), "*builtin*");

	// A second registration is refused; the first keeps its mod.
	s.run("core.register_authentication_handler({get_auth = function() end})");
	EXPECT_NE(s.errorOf("core.register_authentication_handler({})")
					  .find("a handler was already registered"),
			std::string::npos);
	EXPECT_FALSE(sc.getAuth("anna", nullptr, nullptr, nullptr));
}

TEST_F(ServerCallbacks, ChatCallbacksAndTheChatLine)
{
	s.run("seen = {}\n"
		  "for i = 1, 3 do core.register_on_chat_message(function(name, message)\n"
		  "  seen[#seen + 1] = i .. ':' .. #name .. ':' .. #message\n"
		  "  return message == 'handled by ' .. i end) end");
	const struct
	{
		const char *message;
		bool handled;
		const char *seen;
	} cases[] = {
		{"hello", false, "1:4:5,2:4:5,3:4:5"},
		{"handled by 1", true, "1:4:12"},
		{"handled by 3", true, "1:4:12,2:4:12,3:4:12"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.message);
		EXPECT_EQ(s.script().on_chat_message("anna", c.message), c.handled);
		EXPECT_EQ(s.eval("table.concat(seen, ',')"), c.seen);
		s.run("seen = {}");
	}
	// Bytes a client may send, zeros included, arrive whole.
	EXPECT_FALSE(s.script().on_chat_message("anna", std::string("a\0b\xff", 4)));
	EXPECT_EQ(s.eval("seen[1]"), "1:4:4");
}

TEST_F(ServerCallbacks, AFaultyChatFormatIsAModErrorNotACrash)
{
	ServerScripting &sc = s.script();
	EXPECT_EQ(sc.formatChatMessage("anna", "hi there"), "<anna> hi there");

	const struct
	{
		const char *format;
		const char *line;  // the result, or
		const char *error; // part of the LuaError
	} cases[] = {
		{"function(name, message) return name .. ': ' .. message end", "anna: hi", ""},
		{"function() return 12 end", "12", ""},
		{"function() error('broken format') end", "", "broken format"},
		{"function() return {} end", "", "returned a table, not a string"},
		{"function() end", "", "returned a nil, not a string"},
		{"nil", "", "attempt to call"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.format);
		s.run(std::string("core.format_chat_message = ") + c.format);
		std::string line;
		const std::string error = errorOf([&] { line = sc.formatChatMessage("anna", "hi"); });
		if (*c.error) {
			EXPECT_NE(error.find(c.error), std::string::npos) << error;
			EXPECT_NE(error.find("in callback formatChatMessage(): "), std::string::npos)
					<< error;
		} else {
			EXPECT_EQ(error, "");
			EXPECT_EQ(line, c.line);
		}
	}
}

TEST_F(ServerCallbacks, DynamicMediaCallbacksByToken)
{
	ServerScripting &sc = s.script();
	s.run("added = {}");
	LogCapture verbose(LL_VERBOSE);
	u32 token = 0;
	{
		ScriptCallGuard guard(&sc);
		lua_State *L = sc.getStack();
		luaL_loadstring(L, "return function(name) added[#added + 1] = name end");
		lua_call(L, 0, 1);
		lua_pushnil(L); // the index counts from the top
		token = ScriptApiServer::allocateDynamicMediaCallback(L, -2);
	}
	EXPECT_EQ(s.eval("type(core.dynamic_media_callbacks[" + std::to_string(token) + "])"),
			"function");

	// Any number of clients may report the file.
	sc.on_dynamic_media_added(token, "anna");
	sc.on_dynamic_media_added(token, std::string("b\0b", 3));
	EXPECT_EQ(s.eval("#added .. ' ' .. added[1] .. ' ' .. #added[2]"), "2 anna 3");

	sc.freeDynamicMediaCallback(token);
	sc.freeDynamicMediaCallback(token);
	EXPECT_EQ(s.eval("next(core.dynamic_media_callbacks)"), "nil");
	// A freed token has no function to call.
	EXPECT_NE(errorOf([&] { sc.on_dynamic_media_added(token, "anna"); }).find("function expected"),
			std::string::npos);

	const auto has = [&](const std::string &text) {
		for (const std::string &l : verbose.lines())
			if (l.find(text) != std::string::npos)
				return true;
		return false;
	};
	const std::string t = std::to_string(token);
	EXPECT_TRUE(has("allocateDynamicMediaCallback() = " + t));
	EXPECT_TRUE(has("freeDynamicMediaCallback(" + t + ")"));

	// A failing callback blames the running mod and names the callback.
	{
		ScriptCallGuard guard(&sc);
		lua_State *L = sc.getStack();
		luaL_loadstring(L, "return function() error('no room') end");
		lua_call(L, 0, 1);
		token = ScriptApiServer::allocateDynamicMediaCallback(L, -1);
	}
	const std::string error = errorOf([&] { sc.on_dynamic_media_added(token, "anna"); });
	EXPECT_NE(error.find("in callback on_dynamic_media_added(): "), std::string::npos) << error;
	EXPECT_NE(error.find("no room"), std::string::npos) << error;
}

// Once every mod has loaded, and not before: the last mod's definitions
// are there when the callbacks run.
TEST(ServerCallbacksLoading, ModsLoadedRunsOnceAfterTheLastMod)
{
	StonefieldServer s;
	s.addWorldMod("first", "core.register_on_mods_loaded(function()\n"
						   "  seen_late = core.registered_nodes['second:block'] ~= nil\n"
						   "  runs = (runs or 0) + 1 end)");
	s.addWorldMod("second", "first",
			"core.register_node('second:block', {})\n"
			"assert(runs == nil, 'ran during loading')");
	s.start();
	EXPECT_EQ(s.eval("runs"), "1");
	EXPECT_EQ(s.eval("seen_late"), "true");
}

} // namespace
