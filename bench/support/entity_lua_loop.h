// An entity that lives outside any environment, registered with a started
// server's scripts by hand, and a Lua loop of calls over its handle `e`:
// what the object handle benchmarks share.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/game_server.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "world/objects/lua_entity_controls.h"
#include "world/objects/unit_sao.h"

namespace vxbench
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

inline constexpr int PER_RUN = 1000;

// Calls of a Lua loop over the entity handle `e`.
inline void lua_loop(benchmark::State &state, const std::string &setup, const std::string &call)
{
	vxtest::GlobalSettings settings;
	GameServer game("");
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

} // namespace vxbench
