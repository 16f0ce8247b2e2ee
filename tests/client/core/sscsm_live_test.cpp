// The server-sent client mods' state over a real session: `voxara --server`
// on our game with a world mod that adds an alias and an item of no type,
// and logs the node under the joining player as the server sees it. The
// client joins, takes the server's definitions and blocks, and runs the
// content-received step, which fills the mods' registries on their own
// thread through the real controller; the client is their host. Only the
// media announcement is read by a stand-in: nothing to fetch.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "client/core/sscsm_controller.h"
#include "client/core/sscsm_environment.h"
#include "client/core/sscsm_events.h"
#include "client/core/sscsm_scripting.h"
#include "script/lua/lua_headers.h"
#include "net/protocol/toclient.h"
#include "tests/client/core/live_client.h"
#include "tests/client/core/ready_without_media.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"
#include "world/items/itemdef.h"

using namespace vxtest;

namespace sscsm_live_test
{

const char k_sscsm_live_mod[] = R"(
core.register_alias("sscsm_live:rock", "sf_base:stone")
core.register_item("sscsm_live:nothing", {type = "none", description = "Nothing"})
-- Once the block under the player has been made (a loaded machine may take
-- longer than a second).
local function log_below(player)
	local p = vector.round(player:get_pos())
	p.y = p.y - 1
	local n = core.get_node(p)
	if n.name == "ignore" then
		core.after(0.5, log_below, player)
		return
	end
	core.log("action", string.format("sscsm_live below %d,%d,%d is %s/%d/%d",
		p.x, p.y, p.z, n.name, n.param1, n.param2))
end
core.register_on_joinplayer(function(player)
	core.after(1, log_below, player)
end)
)";

class LuaChunk : public ISSCSMEvent
{
public:
	LuaChunk(std::string code, std::string *result) : m_code(std::move(code)), m_result(result) {}
	void exec(SSCSMEnvironment *env) override
	{
		lua_State *L = env->getScript()->getStack();
		const int top = lua_gettop(L);
		if (luaL_loadstring(L, m_code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
			*m_result = std::string("error: ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
		} else {
			*m_result = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
		}
		lua_settop(L, top);
	}

private:
	std::string m_code;
	std::string *m_result;
};

// The media announcement taken as "nothing to fetch": the client goes
// straight to its content-received step, which also says ready.
struct ContentWithoutMedia
{
	ToClientCommandEntry table[TOCLIENT_NUM_COMMANDS];
	ContentWithoutMedia()
	{
		for (u16 i = 0; i < TOCLIENT_NUM_COMMANDS; i++)
			table[i] = toClientCommandTable[i];
		table[TOCLIENT_ANNOUNCE_MEDIA].handler = [](Client &client, NetworkPacket *) {
			client.afterContentReceived();
		};
	}
};

} // namespace sscsm_live_test

using namespace sscsm_live_test;

TEST(SSCSMLive, RegistriesAndNodeQueryOverAServersContent)
{
	LiveServer server;
	server.addWorldMod("sscsm_live", k_sscsm_live_mod);
	ASSERT_TRUE(server.startWorld("mg_name = flat\n"));

	LiveClientFolders folders;
	TestGameDef game(TestGameDef::CLIENT);
	ContentWithoutMedia commands;
	std::unique_ptr<SSCSMController> controller = SSCSMController::create();
	ClientParts parts;
	parts.command_table = commands.table;
	parts.sscsm = controller.get();
	auto client = std::make_unique<Client>("sscsmer", "sscsm-pw", game.idef(), game.ndef(), std::move(parts));
	client->connect(server.address(), "127.0.0.1");
	const auto step_until = [&](const std::function<bool()> &done) { return step_client_until(*client, 0.05f, done); };
	ASSERT_TRUE(step_until([&] {
		return client->accessDenied() || (client->getState() == LC_Ready && server.logHolds("sscsm_live below "));
	})) << server.logText();
	// Definitions that share the unknown node's merged without a fatal
	// error of the mods' state (which would deny access).
	ASSERT_FALSE(client->accessDenied()) << client->accessDeniedReason();

	const auto lua = [&](const std::string &code) {
		std::string result;
		controller->runEvent(client.get(), std::make_unique<LuaChunk>(code, &result));
		return result;
	};
	// The client knows the alias; the mods' state has no aliases.
	EXPECT_EQ(client->getItemDefManager()->getAlias("sscsm_live:rock"), "sf_base:stone");
	EXPECT_EQ(lua("return tostring(next(core.registered_aliases))"), "nil");
	// A node is one table in both registries, with item and node fields.
	EXPECT_EQ(lua("return tostring(core.registered_items['sf_base:stone'] == core.registered_nodes['sf_base:stone'])"),
			"true");
	EXPECT_EQ(lua("local d = core.registered_nodes['sf_base:stone'] return d.type .. ',' .. tostring(d.drawtype)"),
			"node,normal");
	// The item of no type only among the items.
	EXPECT_EQ(lua("local n = 'sscsm_live:nothing' return tostring(core.registered_items[n] ~= nil) .. "
				  "tostring(core.registered_nodes[n]) .. tostring(core.registered_craftitems[n]) .. "
				  "tostring(core.registered_tools[n])"),
			"truenilnilnil");
	EXPECT_EQ(lua("return tostring(core.registered_nodes['air'] ~= nil and core.registered_nodes['ignore'] ~= nil)"),
			"true");

	// The node under the player as the server logged it, read by the mods'
	// state through the client's map.
	const std::string log = server.logText();
	const size_t at = log.find("sscsm_live below ");
	const std::string line = log.substr(at + 17, log.find('\n', at) - at - 17);
	int x = 0, y = 0, z = 0;
	char rest[256] = {};
	ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%d is %255s", &x, &y, &z, rest), 4) << line;
	const std::string pos = "{x = " + std::to_string(x) + ", y = " + std::to_string(y) + ", z = " +
			std::to_string(z) + "}";
	std::string seen;
	ASSERT_TRUE(step_until([&] {
		seen = lua("local n = core.get_node_or_nil(" + pos +
				") return n and (n.name .. '/' .. n.param1 .. '/' .. n.param2)");
		return seen != "nil";
	})) << "the client never had the block under the player";
	EXPECT_EQ(seen, rest);
	EXPECT_FALSE(client->accessDenied()) << client->accessDeniedReason() << "\n" << server.logText();

	client->Stop();
	client.reset();
	controller.reset();
}
