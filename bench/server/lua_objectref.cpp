// Object handles from a Lua loop in a started server of our game: get_pos
// and set_pos on an entity beside the cheapest native call, punch on an
// entity, and handles made for objects entering and leaving the
// environment, then collected.
#include <benchmark/benchmark.h>

#include "bench/support/game_server.h"
#include "script/lua/lua_headers.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "world/objects/lua_entity_controls.h"
#include "world/objects/unit_sao.h"

namespace
{

class BenchEntity : public UnitSAO, public LuaEntityControls
{
public:
	explicit BenchEntity(u16 id) : UnitSAO(nullptr, v3f()) { setId(id); }
	u8 getType() const override { return ACTIVEOBJECT_TYPE_LUAENTITY; }
	void getStaticData(std::string *result) const override { result->clear(); }
	std::string getGUID() override { return "@bench" + std::to_string(getId()); }
	void setVelocity(v3f v) override { m_velocity = v; }
	v3f getVelocity() const override { return m_velocity; }
	void setAcceleration(v3f) override {}
	v3f getAcceleration() const override { return v3f(); }
	void setTextureMod(const std::string &) override {}
	std::string getTextureMod() const override { return ""; }
	void setSprite(v2s16, int, float, bool) override {}
	u32 punch(v3f, const ToolCapabilities *, ServerActiveObject *, float, u16) override
	{
		return 1;
	}

private:
	v3f m_velocity;
};

constexpr int PER_RUN = 1000;

// Calls of a Lua loop over the entity handle `e`.
void lua_loop(benchmark::State &state, const std::string &setup, const std::string &call)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game("");
	game.server->init();
	BenchEntity entity(500);
	game.script().addObjectReference(&entity);
	vxtest::run_code(game.script(), "e = core.object_refs[500]; " + setup);
	const std::string loop =
			"for i = 1, " + std::to_string(PER_RUN) + " do " + call + " end";
	for (auto _ : state)
		vxtest::run_code(game.script(), loop);
	state.SetItemsProcessed(state.iterations() * PER_RUN);
	game.script().removeObjectReference(&entity);
}

// The limit: one of the cheapest native calls.
void BM_OneNativeCall(benchmark::State &state)
{
	lua_loop(state, "", "core.get_current_modname()");
}
BENCHMARK(BM_OneNativeCall);

void BM_GetPos(benchmark::State &state)
{
	lua_loop(state, "", "local p = e:get_pos()");
}
BENCHMARK(BM_GetPos);

void BM_SetPos(benchmark::State &state)
{
	lua_loop(state, "v = vector.new(1, 2, 3)", "e:set_pos(v)");
}
BENCHMARK(BM_SetPos);

void BM_PunchEntity(benchmark::State &state)
{
	lua_loop(state, "caps = {full_punch_interval = 1, damage_groups = {fleshy = 2}}",
			"e:punch(nil, 1, caps)");
}
BENCHMARK(BM_PunchEntity);

// Objects entering and leaving the environment: a handle made and made
// stale for each, the handles collected after every batch.
void BM_HandleCreateAndCollect(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game("");
	game.server->init();
	ServerScripting &script = game.script();
	std::vector<std::unique_ptr<BenchEntity>> objects;
	for (int i = 0; i < PER_RUN; i++)
		objects.push_back(std::make_unique<BenchEntity>(1000 + i));
	for (auto _ : state) {
		for (auto &o : objects)
			script.addObjectReference(o.get());
		for (auto &o : objects)
			script.removeObjectReference(o.get());
		ScriptCallGuard guard(&script);
		lua_gc(script.getStack(), LUA_GCCOLLECT, 0);
	}
	state.SetItemsProcessed(state.iterations() * PER_RUN);
}
BENCHMARK(BM_HandleCreateAndCollect);

} // namespace

BENCHMARK_MAIN();
