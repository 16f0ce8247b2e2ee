// core.auth over the world's auth database, for every backend a world may
// choose; the SQLite3 rows are read back with the sqlite3 program.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

using namespace vxtest;

namespace
{

void use_auth_backend(StonefieldServer &s, const std::string &backend)
{
	s.user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
			"player_backend = sqlite3\nauth_backend = " + backend + "\n"
			"mod_storage_backend = sqlite3\n");
}

class AuthApi : public ::testing::TestWithParam<std::string>
{
protected:
	void SetUp() override
	{
		use_auth_backend(s, GetParam());
		s.start();
	}
	StonefieldServer s;
};

TEST_P(AuthApi, AccountsReadSavedCreatedAndDeleted)
{
	// Each line is a Lua expression and the text it must give, in order:
	// later lines see what earlier ones stored.
	const struct
	{
		const char *expr;
		const char *result;
	} steps[] = {
		{"#core.auth.list_names()", "0"},
		{"select('#', core.auth.read('nobody'))", "0"},
		{"core.auth.create({id = 999, name = 'anna', password = '#1#s#v',\n"
		 "  privileges = {interact = true}, last_login = 1700000000}).id ~= 999", "true"},
		{"core.auth.read('anna').password", "#1#s#v"},
		{"core.auth.read('anna').last_login", "1700000000"},
		{"core.auth.read('anna').name", "anna"},
		// A privilege mapped to false is still stored, and read back true.
		{"(function() local a = core.auth.read('anna')\n"
		 "  a.privileges.fly = false\n"
		 "  return core.auth.save(a) end)()", "true"},
		{"core.auth.read('anna').privileges.fly", "true"},
		{"core.auth.read('anna').privileges.interact", "true"},
		// Without an id, or with one that is no number, nothing is saved.
		{"core.auth.save({name = 'anna', password = 'x', privileges = {},\n"
		 "  last_login = 0})", "false"},
		{"core.auth.save({id = true, name = 'anna', password = 'x', privileges = {},\n"
		 "  last_login = 0})", "false"},
		{"core.auth.save({id = core.auth.read('anna').id, name = 'anna', password = 'x',\n"
		 "  privileges = 'all', last_login = 0})", "false"},
		{"core.auth.save({id = core.auth.read('anna').id, name = 'anna', password = 'x',\n"
		 "  privileges = {}, last_login = 'yesterday'})", "false"},
		{"core.auth.read('anna').password", "#1#s#v"},
		// An existing name is never replaced by create.
		{"select('#', core.auth.create({name = 'anna', password = 'stolen',\n"
		 "  privileges = {server = true}, last_login = 0}))", "0"},
		{"core.auth.read('anna').password", "#1#s#v"},
		{"core.auth.read('anna').privileges.server", "nil"},
		{"select('#', core.auth.create({name = 'bert', password = 'p'}))", "0"},
		{"(core.auth.read('bert'))", "nil"},
		// A privilege that is not named by a string is refused outright.
		{"select(2, pcall(core.auth.create, {name = 'bert', password = 'p',\n"
		 "  privileges = {[1] = true}, last_login = 0})):match('privileges: .*number') ~= nil",
				"true"},
		{"(core.auth.read('bert'))", "nil"},
		{"select(2, pcall(core.auth.save, {id = core.auth.read('anna').id, name = 'anna',\n"
		 "  password = 'x', privileges = {[true] = true}, last_login = 0}))\n"
		 "  :match('privileges: .*boolean') ~= nil", "true"},
		{"core.auth.read('anna').password", "#1#s#v"},
		{"core.auth.create({name = 'bert', password = 'p', privileges = {},\n"
		 "  last_login = -1}).name", "bert"},
		{"(function() local n = core.auth.list_names() table.sort(n)\n"
		 "  return table.concat(n, ',') end)()", "anna,bert"},
		{"core.auth.delete('bert')", "true"},
		{"(core.auth.read('bert'))", "nil"},
		{"select('#', core.auth.reload())", "0"},
		{"core.auth.read('anna').password", "#1#s#v"},
		{"table.concat(core.auth.list_names(), ',')", "anna"},
	};
	for (const auto &step : steps) {
		SCOPED_TRACE(step.expr);
		EXPECT_EQ(s.eval(step.expr), step.result);
	}
}

INSTANTIATE_TEST_SUITE_P(Backends, AuthApi,
		::testing::Values("sqlite3", "files", "leveldb", "dummy"),
		[](const auto &info) { return info.param; });

// While the mods load there is no world: every function returns nothing,
// and the "log" setting reports the call with the mod's line.
TEST(AuthApiLoading, CallsDuringScriptInitReturnNothing)
{
	StonefieldServer s;
	g_settings->set("deprecated_lua_api_handling", "log");
	s.addWorldMod("early", R"(counts = {}
local account = {id = 1, name = 'a', password = 'p', privileges = {}, last_login = 0}
counts[#counts + 1] = select('#', core.auth.read('a'))
counts[#counts + 1] = select('#', core.auth.save(account))
counts[#counts + 1] = select('#', core.auth.create(account))
counts[#counts + 1] = select('#', core.auth.delete('a'))
counts[#counts + 1] = select('#', core.auth.list_names())
counts[#counts + 1] = select('#', core.auth.reload())
)");
	LogCapture warnings(LL_WARNING);
	s.start();
	EXPECT_EQ(s.eval("table.concat(counts, ',')"), "0,0,0,0,0,0");
	EXPECT_EQ(s.eval("#core.auth.list_names()"), "0");
	size_t reported = 0;
	for (const std::string &line : warnings.lines()) {
		if (line.find("Calling this function during script init is disallowed.") ==
				std::string::npos)
			continue;
		reported++;
		EXPECT_NE(line.find("early/init.lua:"), std::string::npos) << line;
	}
	EXPECT_GE(reported, 1u);
}

// What core.auth writes is what the sqlite3 program reads: one account
// row with its name, password text and last login, one row per privilege.
TEST(AuthApiSqlite, RowsOnDisk)
{
	StonefieldServer s;
	use_auth_backend(s, "sqlite3");
	s.start();
	s.run("core.auth.create({name = 'anna', password = '#1#salt#verifier',\n"
		  "  privileges = {interact = true, shout = true}, last_login = 1700000000})\n"
		  "local b = core.auth.create({name = 'bert', password = 'legacy',\n"
		  "  privileges = {}, last_login = 5})\n"
		  "b.privileges = {fly = false}\n"
		  "b.last_login = 6\n"
		  "assert(core.auth.save(b))");
	const auto query = [&](const std::string &sql) {
		const ProcessResult r = run_process("sqlite3", {s.worldPath() + "/auth.sqlite", sql});
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		return r.out;
	};
	EXPECT_EQ(query("SELECT name, password, last_login FROM auth ORDER BY name"),
			"anna|#1#salt#verifier|1700000000\nbert|legacy|6\n");
	EXPECT_EQ(query("SELECT auth.name, user_privileges.privilege FROM user_privileges "
					"JOIN auth ON auth.id = user_privileges.id ORDER BY 1, 2"),
			"anna|interact\nanna|shout\nbert|fly\n");
}

} // namespace
