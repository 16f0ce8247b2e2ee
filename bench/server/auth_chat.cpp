// Accounts and chat through the game's Lua on a server of our game.
// getAuth through the built-in auth handler over the world's auth.sqlite
// beside the same account read straight from the database (the floor the
// handler adds Lua to); a chat line through the five registered chat
// callbacks and the chat format beside one bare Lua call that runs the same
// five functions and the format itself.
#include <benchmark/benchmark.h>

#include <set>

#include "bench/support/game_server.h"
#include "script/lua/lua_headers.h"
#include "storage/database.h"
#include "tests/support/global_settings.h"

namespace
{

const char *const BENCH_MOD = R"(
for i = 1, 5 do
	core.register_on_chat_message(function(name, message) return false end)
end
function chat_floor(name, message)
	local list = core.registered_on_chat_messages
	for i = 1, #list do
		if list[i](name, message) then return true end
	end
	return core.format_chat_message(name, message)
end
)";

struct AuthChatFixture
{
	AuthChatFixture() : game(std::string(BENCH_MOD))
	{
		game.server->init();
		AuthEntry entry;
		entry.name = "anna";
		entry.password = "#1#c2FsdA#dmVyaWZpZXI";
		entry.privileges = {"interact", "shout", "fly", "fast"};
		entry.last_login = 1700000000;
		db()->createAuth(entry);
	}
	AuthDatabase *db() { return game.server->getEnv()->getAuthDatabase(); }

	vxtest::GlobalSettings settings;
	vxbench::GameServer game;
};

void BM_GetAuthThroughLua(benchmark::State &state)
{
	AuthChatFixture f;
	ServerScripting &script = f.game.script();
	std::string password;
	std::set<std::string> privs;
	s64 last_login = 0;
	for (auto _ : state) {
		bool found = script.getAuth("anna", &password, &privs, &last_login);
		benchmark::DoNotOptimize(found);
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_GetAuthDatabaseFloor(benchmark::State &state)
{
	AuthChatFixture f;
	AuthDatabase *db = f.db();
	for (auto _ : state) {
		AuthEntry entry;
		bool found = db->getAuth("anna", entry);
		std::set<std::string> privs(entry.privileges.begin(), entry.privileges.end());
		benchmark::DoNotOptimize(found);
		benchmark::DoNotOptimize(privs);
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_ChatLineThroughLua(benchmark::State &state)
{
	AuthChatFixture f;
	ServerScripting &script = f.game.script();
	const std::string message = "hello everybody, the mine is open again";
	for (auto _ : state) {
		if (!script.on_chat_message("anna", message)) {
			std::string line = script.formatChatMessage("anna", message);
			benchmark::DoNotOptimize(line);
		}
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_ChatLineBareLuaFloor(benchmark::State &state)
{
	AuthChatFixture f;
	ServerScripting &script = f.game.script();
	const std::string message = "hello everybody, the mine is open again";
	for (auto _ : state) {
		ScriptCallGuard guard(&script);
		lua_State *L = script.getStack();
		lua_getglobal(L, "chat_floor");
		lua_pushlstring(L, "anna", 4);
		lua_pushlstring(L, message.data(), message.size());
		lua_call(L, 2, 1);
		size_t len = 0;
		const char *line = lua_tolstring(L, -1, &len);
		benchmark::DoNotOptimize(std::string(line, len));
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_GetAuthThroughLua);
BENCHMARK(BM_GetAuthDatabaseFloor);
BENCHMARK(BM_ChatLineThroughLua);
BENCHMARK(BM_ChatLineBareLuaFloor);

BENCHMARK_MAIN();
