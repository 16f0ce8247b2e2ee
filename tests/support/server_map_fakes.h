// Stand-ins for what the server map calls of the server until the server
// exists: an emerge manager whose queue only records, the game's callbacks
// recorded (with an on_flood veto), a server environment holding them and
// the game time, and a metrics backend that keeps what it was given.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/system/metricsbackend.h"
#include "mapgen/mapgen.h"
#include "server/lua/server_scripting.h"
#include "server/world/emerge.h"
#include "server/world/serverenvironment.h"

namespace vxtest
{

class RecordingMetricsBackend : public MetricsBackend
{
public:
	MetricCounterPtr addCounter(const std::string &name, const std::string &help_str,
			Labels labels = {}) override
	{
		auto c = std::make_shared<SimpleMetricCounter>();
		counters[name] = {help_str, c};
		return c;
	}
	MetricGaugePtr addGauge(const std::string &name, const std::string &help_str,
			Labels labels = {}) override
	{
		auto g = std::make_shared<SimpleMetricGauge>();
		gauges[name] = {help_str, g};
		return g;
	}

	std::map<std::string, std::pair<std::string, MetricCounterPtr>> counters;
	std::map<std::string, std::pair<std::string, MetricGaugePtr>> gauges;
};

// Records requests instead of queueing them; hands out a generator of its
// own as the calling thread's when current_mapgen is set.
class FakeEmergeManager : public EmergeManager
{
public:
	using EmergeManager::EmergeManager;

	bool enqueueBlockEmergeEx(v3s16 blockpos, u16 peer_id, u16 flags,
			EmergeCompletionCallback callback, void *callback_param) override
	{
		requests.push_back({blockpos, peer_id, flags});
		queued.insert(blockpos);
		return true;
	}
	bool isBlockInQueue(v3s16 blockpos) override { return queued.count(blockpos) != 0; }
	Mapgen *getCurrentMapgen() override { return current_mapgen; }

	struct Request
	{
		v3s16 pos;
		u16 peer_id;
		u16 flags;
	};
	std::vector<Request> requests;
	std::set<v3s16> queued;
	Mapgen *current_mapgen = nullptr;
};

// The game: records what the engine tells it; on_flood vetoes at the
// positions in `veto`.
class RecordingScripting : public ServerScripting
{
public:
	RecordingScripting() : ScriptApiBase(ScriptingType::Server) {}

	bool node_on_flood(v3s16 p, MapNode node, MapNode newnode) override
	{
		floods.push_back({p, node, newnode});
		return veto.count(p) != 0;
	}
	void check_for_falling(v3s16 p) override { falling_checks.push_back(p); }
	void on_liquid_transformed(const std::vector<std::pair<v3s16, MapNode>> &list) override
	{
		transformed.push_back(list);
	}

	struct Flood
	{
		v3s16 pos;
		MapNode old_node;
		MapNode new_node;
	};
	std::set<v3s16> veto;
	std::vector<Flood> floods;
	std::vector<v3s16> falling_checks;
	std::vector<std::vector<std::pair<v3s16, MapNode>>> transformed;
};

class TestServerEnvironment : public ServerEnvironment
{
public:
	explicit TestServerEnvironment(ServerScripting *script, u32 game_time = 0) :
			ServerEnvironment(script)
	{
		m_game_time = game_time;
	}
	void setGameTime(u32 t) { m_game_time = t; }
};

} // namespace vxtest
