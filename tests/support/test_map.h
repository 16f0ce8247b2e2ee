// Stand-ins for the owners of a map until the server's and the client's
// maps and environments exist: a Map whose blocks are made on request and
// whose saves can be made to fail, an Environment over it that returns
// canned object hits, a rollback recorder and an event receiver that only
// record, and a game definition that hands out the recorder.
//
//   vxtest::MapGameDef game;                  // server side, with rollback
//   vxtest::TestMap map(&game);
//   map.makeBlocks({0, 0, 0}, {1, 0, 1}, air); // four loaded blocks of air
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/map/map.h"
#include "world/map/mapsector.h"
#include "world/map/rollback_interface.h"
#include "world/nodes/nodedef.h"
#include "world/objects/environment.h"

namespace vxtest
{

// Nodes of every kind the light and raycast code tells apart.
struct TestNodes
{
	explicit TestNodes(TestGameDef &game)
	{
		stone = game.node("test:stone"); // opaque, keeps no light

		ContentFeatures f;
		f.name = "test:glass"; // lets all light through
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		f.sunlight_propagates = true;
		glass = game.node(std::move(f));

		f = ContentFeatures();
		f.name = "test:leaves"; // lets light through, but sunlight loses
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		leaves = game.node(std::move(f));

		f = ContentFeatures();
		f.name = "test:torch"; // the brightest source, which light passes
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		f.sunlight_propagates = true;
		f.light_source = LIGHT_SOURCE_MAX;
		torch = game.node(std::move(f));

		f = ContentFeatures();
		f.name = "test:lamp"; // an opaque light source
		f.light_source = LIGHT_SOURCE_MAX;
		lamp = game.node(std::move(f));

		f = ContentFeatures();
		f.name = "test:water";
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		f.liquidtype = LIQUID_SOURCE;
		f.pointable = POINTABLE_NOT;
		f.groups = {{"liquid", 3}};
		water = game.node(std::move(f));
	}

	content_t stone, glass, leaves, torch, lamp, water;
};

class RecordingRollbackManager : public IRollbackManager
{
public:
	void reportAction(const RollbackAction &action) override { actions.push_back(action); }
	std::string getActor() override { return m_actor; }
	bool isActorGuess() override { return m_actor_guess; }
	void setActor(const std::string &actor, bool is_guess) override
	{
		m_actor = actor;
		m_actor_guess = is_guess;
	}
	std::string getSuspect(v3s16, float, float) override { return ""; }
	// A recorder keeps no store to query.
	void flush() override {}
	std::list<RollbackAction> getNodeActors(v3s16, int, s64, int) override { return {}; }
	std::list<RollbackAction> getRevertActions(const std::string &, s64) override
	{
		return {};
	}

	std::vector<RollbackAction> actions;

private:
	std::string m_actor;
	bool m_actor_guess = false;
};

// A server-side game definition whose rollback recorder can be switched on.
class MapGameDef : public TestGameDef
{
public:
	using TestGameDef::TestGameDef;
	IRollbackManager *getRollbackManager() override { return rollback; }

	// Null: recording off.
	IRollbackManager *rollback = nullptr;
};

class RecordingReceiver : public MapEventReceiver
{
public:
	void onMapEditEvent(const MapEditEvent &event) override { events.push_back(event); }
	std::vector<MapEditEvent> events;
};

class TestMap : public Map
{
public:
	using Map::Map;

	// The sector at p, made when missing, as the real maps do when a
	// block of the column arrives.
	MapSector *emergeSector(v2s16 p) override
	{
		if (MapSector *sector = getSectorNoGenerateNoLock(p))
			return sector;
		auto sector = std::make_unique<MapSector>(this, p, m_game);
		MapSector *raw = sector.get();
		m_sector_map[p] = std::move(sector);
		return raw;
	}

	// A loaded block at blockpos, every node n; marked clean.
	MapBlock *makeBlock(v3s16 blockpos, MapNode n)
	{
		MapSector *sector = emergeSector(v2s16(blockpos.X, blockpos.Z));
		MapBlock *block = sector->getBlockNoCreateNoEx(blockpos.Y);
		if (!block)
			block = sector->createBlankBlock(blockpos.Y);
		fill(*block, n);
		block->markClean();
		return block;
	}
	// Every block of the box between two block positions.
	void makeBlocks(v3s16 from, v3s16 to, MapNode n)
	{
		for (s16 z = from.Z; z <= to.Z; z++)
		for (s16 y = from.Y; y <= to.Y; y++)
		for (s16 x = from.X; x <= to.X; x++)
			makeBlock(v3s16(x, y, z), n);
	}

	size_t sectorCount() const { return m_sector_map.size(); }
	size_t removedMetadataCount() const { return m_removed_metadata.size(); }

	bool maySaveBlocks() override { return may_save; }
	bool saveBlock(MapBlock *block) override
	{
		save_attempts.push_back(block->getBlockPos());
		if (fail_saves)
			return false;
		saved.push_back(block->getBlockPos());
		batch.push_back({block->getBlockPos(), block->getModified(), block->getModifiedReason()});
		block->markClean();
		return true;
	}
	void beginSave() override
	{
		begin_saves++;
		batch.clear();
	}
	// With fail_commits, as a map whose database refuses the commit: the
	// batch's blocks are modified again.
	bool endSave() override
	{
		end_saves++;
		if (fail_commits) {
			for (const BatchEntry &e : batch) {
				if (MapBlock *block = getBlockNoCreateNoEx(e.pos))
					block->markModified((ModifiedState)e.state, e.reason);
			}
		}
		batch.clear();
		return !fail_commits;
	}
	void PrintInfo(std::ostream &out) override { out << "TestMap: "; }
	void reportMetrics(u64 save_time_us, u32 saved_blocks, u32 all_blocks) override
	{
		metrics.push_back({saved_blocks, all_blocks});
	}

	bool may_save = true;
	bool fail_saves = false;
	bool fail_commits = false;
	struct BatchEntry
	{
		v3s16 pos;
		u16 state;
		u32 reason;
	};
	std::vector<BatchEntry> batch;
	std::vector<v3s16> save_attempts;
	std::vector<v3s16> saved;
	int begin_saves = 0;
	int end_saves = 0;
	struct Metrics
	{
		u32 saved;
		u32 all;
	};
	std::vector<Metrics> metrics;
};

// An environment over a TestMap whose object selection answers with the
// things put into `objects`, each one whose box the shootline crosses.
class TestEnvironment : public Environment
{
public:
	explicit TestEnvironment(IGameDef *gamedef) : Environment(gamedef), map(gamedef) {}

	void step(f32 dtime) override { stepTimeOfDay(dtime); }
	Map &getMap() override { return map; }

	void getSelectedActiveObjects(const core::line3d<f32> &shootline,
			std::vector<PointedThing> &found,
			const std::optional<Pointabilities> &pointabilities) override
	{
		selection_calls++;
		for (const PointedThing &o : objects)
			found.push_back(o);
	}

	TestMap map;
	std::vector<PointedThing> objects;
	int selection_calls = 0;
};

} // namespace vxtest
