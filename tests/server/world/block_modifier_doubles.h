// Block modifiers written in C++ for the tests, as the scripting layer
// writes them over Lua tables, and a world to run them in: a server map
// over the dummy backend with a few nodes (two of them in groups) and the
// environment over it.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "server/world/block_modifiers.h"
#include "server/world/lbm_manager.h"
#include "server/world/serverenvironment.h"
#include "tests/server/world/environment_fakes.h"
#include "tests/support/server_map_fixture.h"
#include "world/map/mapsector.h"

namespace vxtest
{

class TestABM : public ActiveBlockModifier
{
public:
	struct Call
	{
		v3s16 pos;
		MapNode node;
		u32 objects;
		u32 objects_wider;
	};
	using Action = std::function<void(ServerEnvironment *, v3s16, MapNode)>;

	explicit TestABM(std::vector<std::string> contents) : contents(std::move(contents)) {}
	~TestABM() override
	{
		if (destroyed)
			*destroyed += 1;
	}

	std::vector<std::string> getTriggerContents() const override { return contents; }
	std::vector<std::string> getRequiredNeighbors() const override { return neighbors; }
	std::vector<std::string> getWithoutNeighbors() const override { return without; }
	float getTriggerInterval() override { return interval; }
	u32 getTriggerChance() override { return chance; }
	bool getSimpleCatchUp() override { return catch_up; }
	s16 getMinY() override { return min_y; }
	s16 getMaxY() override { return max_y; }

	void trigger(ServerEnvironment *env, v3s16 p, MapNode n) override { short_calls++; }
	void trigger(ServerEnvironment *env, v3s16 p, MapNode n, u32 objects,
			u32 objects_wider) override
	{
		calls.push_back({p, n, objects, objects_wider});
		if (action)
			action(env, p, n);
	}

	std::vector<v3s16> positions() const
	{
		std::vector<v3s16> result;
		for (const Call &c : calls)
			result.push_back(c.pos);
		return result;
	}

	std::vector<std::string> contents, neighbors, without;
	float interval = 1.0f;
	u32 chance = 1;
	bool catch_up = false;
	s16 min_y = std::numeric_limits<s16>::min();
	s16 max_y = std::numeric_limits<s16>::max();
	Action action;

	int short_calls = 0;
	std::vector<Call> calls;
	int *destroyed = nullptr;
};

class TestLBM : public LoadingBlockModifierDef
{
public:
	struct Call
	{
		v3s16 block;
		std::unordered_set<v3s16> positions;
		float dtime_s;
	};
	using Action = std::function<void(ServerEnvironment *, MapBlock *,
			const std::unordered_set<v3s16> &)>;

	TestLBM(std::string lbm_name, std::vector<std::string> contents, bool every_load = false)
	{
		name = std::move(lbm_name);
		trigger_contents = std::move(contents);
		run_at_every_load = every_load;
	}
	~TestLBM() override
	{
		if (destroyed)
			*destroyed += 1;
	}

	void trigger(ServerEnvironment *env, MapBlock *block,
			const std::unordered_set<v3s16> &positions, float dtime_s) override
	{
		calls.push_back({block->getBlockPos(), positions, dtime_s});
		if (log)
			log->push_back(name);
		if (action)
			action(env, block, positions);
	}

	Action action;
	std::vector<Call> calls;
	// Shared by several rules to see their order.
	std::vector<std::string> *log = nullptr;
	int *destroyed = nullptr;
};

// The environment over a map of the dummy backend, with stone, sand,
// water (group wet), lava (group hot) and air.
struct ModifierWorld
{
	ModifierWorld() : world("dummy")
	{
		stone = world.game.node("test:stone");
		sand = world.game.node("test:sand");
		water = node_in_group("test:water", "wet");
		lava = node_in_group("test:lava", "hot");
		world.open();
		env = std::make_unique<ServerEnvironment>(std::move(world.map), &world.game, &script,
				&world.metrics, world.path());
	}
	~ModifierWorld() { env.reset(); }

	content_t node_in_group(const std::string &name, const std::string &group)
	{
		ContentFeatures f;
		f.name = name;
		f.groups[group] = 1;
		return world.game.node(std::move(f));
	}

	ServerMap &map() { return env->getServerMap(); }

	// A loaded block filled with one node.
	MapBlock *block(v3s16 blockpos, content_t fill = CONTENT_AIR)
	{
		MapBlock *b = map().emergeBlock(blockpos, true);
		vxtest::fill(*b, MapNode(fill));
		return b;
	}

	// Takes the block out of the map, as deleting an area does; the test
	// keeps it alive.
	void detach(MapBlock *block)
	{
		const v3s16 p = block->getBlockPos();
		detached.push_back(map().getSectorNoGenerate(v2s16(p.X, p.Z))->detachBlock(block));
	}

	ServerMapWorld world;
	CallbackRecorder script;
	std::unique_ptr<ServerEnvironment> env;
	std::vector<std::unique_ptr<MapBlock>> detached;
	content_t stone, sand, water, lava;
};

} // namespace vxtest
