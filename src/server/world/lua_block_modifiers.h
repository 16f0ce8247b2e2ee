// The block modifiers mods define in Lua: what the environment needs to
// schedule them is read once at start; running one calls into the server's
// Lua state by the key of its definition (core.registered_abms, or
// core.run_lbm for core.registered_lbms).
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "server/world/block_modifiers.h"
#include "server/world/lbm_manager.h"

class LuaABM : public ActiveBlockModifier
{
public:
	LuaABM(int id, std::vector<std::string> trigger_contents,
			std::vector<std::string> required_neighbors,
			std::vector<std::string> without_neighbors, float trigger_interval,
			u32 trigger_chance, bool simple_catch_up, s16 min_y, s16 max_y) :
		m_id(id),
		m_trigger_contents(std::move(trigger_contents)),
		m_required_neighbors(std::move(required_neighbors)),
		m_without_neighbors(std::move(without_neighbors)),
		m_trigger_interval(trigger_interval), m_trigger_chance(trigger_chance),
		m_simple_catch_up(simple_catch_up), m_min_y(min_y), m_max_y(max_y)
	{}

	std::vector<std::string> getTriggerContents() const override { return m_trigger_contents; }
	std::vector<std::string> getRequiredNeighbors() const override
	{
		return m_required_neighbors;
	}
	std::vector<std::string> getWithoutNeighbors() const override
	{
		return m_without_neighbors;
	}
	float getTriggerInterval() override { return m_trigger_interval; }
	u32 getTriggerChance() override { return m_trigger_chance; }
	bool getSimpleCatchUp() override { return m_simple_catch_up; }
	s16 getMinY() override { return m_min_y; }
	s16 getMaxY() override { return m_max_y; }

	void trigger(ServerEnvironment *env, v3s16 p, MapNode n, u32 active_object_count,
			u32 active_object_count_wider) override;

	int getId() const { return m_id; }

private:
	int m_id;
	std::vector<std::string> m_trigger_contents;
	std::vector<std::string> m_required_neighbors;
	std::vector<std::string> m_without_neighbors;
	float m_trigger_interval;
	u32 m_trigger_chance;
	bool m_simple_catch_up;
	s16 m_min_y;
	s16 m_max_y;
};

class LuaLBM : public LoadingBlockModifierDef
{
public:
	LuaLBM(int id, std::vector<std::string> trigger_contents, std::string name,
			bool run_at_every_load) :
		m_id(id)
	{
		this->trigger_contents = std::move(trigger_contents);
		this->name = std::move(name);
		this->run_at_every_load = run_at_every_load;
	}

	void trigger(ServerEnvironment *env, MapBlock *block,
			const std::unordered_set<v3s16> &positions, float dtime_s) override;

	int getId() const { return m_id; }

private:
	int m_id;
};
