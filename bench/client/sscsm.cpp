// The server-sent client mods' hand-over: what one client frame pays for
// the step event with no globalsteps, and how many node queries cross the
// channel per second. The bare channel ping-pong, with no Lua and no
// event, is the floor both are read against.
#include <benchmark/benchmark.h>

#include <thread>

#include "client/core/sscsm_channel.h"
#include "client/core/sscsm_controller.h"
#include "client/core/sscsm_environment.h"
#include "client/core/sscsm_events.h"
#include "client/core/sscsm_scripting.h"
#include "script/lua/lua_headers.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace
{

class BenchHost : public SSCSMHost
{
public:
	IItemDefManager *getItemDefManager() override { return items.get(); }
	const NodeDefManager *getNodeDefManager() override { return &nodes; }
	void setSSCSMFatalError(const std::string &reason) override { fatal = reason; }
	MapNode getSSCSMNode(v3s16, bool *valid) override
	{
		*valid = true;
		return MapNode(CONTENT_AIR);
	}
	std::unique_ptr<IWritableItemDefManager> items = createItemDefManager();
	NodeDefManager nodes;
	std::string fatal;
};

class LuaEvent : public ISSCSMEvent
{
public:
	explicit LuaEvent(std::string code) : code(std::move(code)) {}
	void exec(SSCSMEnvironment *env) override
	{
		lua_State *L = env->getScript()->getStack();
		if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
			const std::string err = lua_tostring(L, -1);
			lua_pop(L, 1);
			throw LuaError(err);
		}
	}
	std::string code;
};

std::unique_ptr<SSCSMController> loaded_controller(BenchHost &host)
{
	auto controller = SSCSMController::create();
	controller->runEvent(&host, std::make_unique<SSCSMEventUpdateVFSFiles>(
			sscsm_builtin_files(std::string(VX_SOURCE_DIR) + "/builtin")));
	controller->runEvent(&host,
			std::make_unique<SSCSMEventLoadMods>(std::vector<std::pair<std::string, std::string>>{
					{"*client_builtin*", "*client_builtin*:init.lua"}}));
	return controller;
}

void BM_StepEventEmptyList(benchmark::State &state)
{
	BenchHost host;
	auto controller = loaded_controller(host);
	for (auto _ : state)
		controller->runEvent(&host, std::make_unique<SSCSMEventOnStep>(0.016f));
	if (!host.fatal.empty())
		state.SkipWithError(host.fatal.c_str());
}
BENCHMARK(BM_StepEventEmptyList)->UseRealTime();

void BM_GetNodeRoundTrips(benchmark::State &state)
{
	BenchHost host;
	auto controller = loaded_controller(host);
	constexpr int per_event = 1000;
	const std::string code = "local p = {x = 1, y = 2, z = 3} for i = 1, " +
			std::to_string(per_event) + " do core.get_node_or_nil(p) end";
	for (auto _ : state)
		controller->runEvent(&host, std::make_unique<LuaEvent>(code));
	if (!host.fatal.empty())
		state.SkipWithError(host.fatal.c_str());
	state.SetItemsProcessed(state.iterations() * per_event);
}
BENCHMARK(BM_GetNodeRoundTrips)->UseRealTime();

// The floor: one request and one answer through the channel, no Lua.
void BM_BareChannelRoundTrip(benchmark::State &state)
{
	auto channel = std::make_shared<StupidChannel>();
	std::thread other([&] {
		for (;;) {
			auto answer = channel->exchangeA(std::make_unique<SSCSMRequestGetNode>(v3s16()));
			if (dynamic_cast<SSCSMRequestSetFatalError::Answer *>(answer.get()))
				return;
		}
	});
	auto request = channel->waitForRequest();
	for (auto _ : state)
		request = channel->exchangeB(std::make_unique<SSCSMRequestGetNode::Answer>(
				MapNode(CONTENT_AIR), true));
	channel->postAnswer(std::make_unique<SSCSMRequestSetFatalError::Answer>());
	other.join();
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareChannelRoundTrip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
