// Liquid flow. Liquids move by re-evaluating queued node positions: a node
// takes the liquid and level its neighbours can bring it, flows spread
// sideways and fall, dry up when their source is gone, and two sources
// renew a flow between them. A changed node queues its neighbours, so a
// flow goes on over many steps until nothing changes.
//
// param2 of a flowing node: bits 0..2 the level, bit 3 flowing down, the
// rest kept.
#include <algorithm>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/block/mapblock.h"
#include "world/common/gamedef.h"
#include "world/map/rollback_interface.h"
#include "world/map/voxelalgorithms.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr u8 LIQUID_FLOW_DOWN_MASK = 0x08;
// A flow gains up to this many levels falling into a node from above.
constexpr s8 LIQUID_DROP_BOOST = 4;

constexpr u32 LIQUID_LOOP_MAX_DEFAULT = 100000;

// How the rollback recorder finds who caused a flow.
constexpr float SUSPECT_NEARNESS_SHORTCUT = 83.0f;
constexpr float SUSPECT_HOW_FAR = 1.0f;

enum NeighborType : u8
{
	NEIGHBOR_UPPER,
	NEIGHBOR_SAME_LEVEL,
	NEIGHBOR_LOWER,
};

struct NodeNeighbor
{
	MapNode n;
	NeighborType t;
	v3s16 p;
};

// Above first, then the same level, then below.
const v3s16 liquid_6dirs[6] = {
	v3s16(0, 1, 0),
	v3s16(0, 0, 1),
	v3s16(1, 0, 0),
	v3s16(0, 0, -1),
	v3s16(-1, 0, 0),
	v3s16(0, -1, 0),
};

NeighborType neighbor_type(int i)
{
	return i == 0 ? NEIGHBOR_UPPER : i == 5 ? NEIGHBOR_LOWER : NEIGHBOR_SAME_LEVEL;
}

} // namespace

u32 ServerMap::getLiquidLoopMax()
{
	if (g_settings && g_settings->exists("liquid_loop_max"))
		return g_settings->getU32("liquid_loop_max");
	return LIQUID_LOOP_MAX_DEFAULT;
}

void ServerMap::transformLiquidsLocal(std::map<v3s16, MapBlock *> &modified_blocks,
		UniqueQueue<v3s16> &liquid_queue, ServerEnvironment *env, u32 max_positions)
{
	const NodeDefManager *ndef = m_node_defs;
	ServerScripting *script = env ? env->getScriptIface() : nullptr;
	IRollbackManager *rollback = m_game->getRollbackManager();

	std::vector<std::pair<v3s16, MapNode>> changed_nodes;
	std::vector<v3s16> must_reflow;
	std::vector<v3s16> check_for_falling;

	u32 loopcount = 0;
	while (loopcount < max_positions && !liquid_queue.empty()) {
		loopcount++;
		const v3s16 p0 = liquid_queue.pop_front();
		MapNode n0 = getNode(p0);
		const ContentFeatures &cf0 = ndef->get(n0);

		// The flowing form of the liquid at or arriving at p0.
		content_t liquid_kind = CONTENT_AIR;
		// What p0 returns to when no liquid reaches it.
		content_t floodable_node = CONTENT_AIR;
		s8 liquid_level = -1;
		switch (cf0.liquidtype) {
		case LIQUID_SOURCE:
			liquid_level = LIQUID_LEVEL_SOURCE;
			liquid_kind = cf0.liquid_alternative_flowing_id;
			break;
		case LIQUID_FLOWING:
			liquid_level = n0.param2 & LIQUID_LEVEL_MASK;
			liquid_kind = n0.getContent();
			break;
		case LIQUID_NONE:
		case LiquidType_END: // never held: reading a definition turns it into none
			if (!cf0.floodable)
				continue;
			floodable_node = n0.getContent();
			break;
		}

		NodeNeighbor sources[6], flows[6], floodables[6];
		int num_sources = 0, num_flows = 0, num_floodables = 0;
		bool flowing_down = false;
		bool ignored_sources = false;
		bool floating_node_above = false;

		for (int i = 0; i < 6; i++) {
			const NeighborType nt = neighbor_type(i);
			const v3s16 npos = p0 + liquid_6dirs[i];
			const NodeNeighbor nb{getNode(npos), nt, npos};
			const ContentFeatures &cfnb = ndef->get(nb.n);

			if (nt == NEIGHBOR_UPPER && cfnb.floats)
				floating_node_above = true;

			switch (cfnb.liquidtype) {
			case LIQUID_NONE:
			case LiquidType_END:
				if (cfnb.floodable) {
					floodables[num_floodables++] = nb;
					// Liquid spreads into it whether or not p0 changes.
					if (nt != NEIGHBOR_UPPER && cf0.liquidtype != LIQUID_NONE)
						liquid_queue.push_back(npos);
					if (nt == NEIGHBOR_LOWER)
						flowing_down = true;
				} else if (nb.n.getContent() == CONTENT_IGNORE) {
					// Not loaded: below, treat it as a fall; beside or above,
					// it may hold a source that keeps this liquid.
					if (nt == NEIGHBOR_LOWER)
						flowing_down = true;
					else
						ignored_sources = true;
				}
				break;
			case LIQUID_SOURCE:
				if (liquid_kind == CONTENT_AIR ||
						liquid_kind == cfnb.liquid_alternative_flowing_id) {
					liquid_kind = cfnb.liquid_alternative_flowing_id;
					if (nt != NEIGHBOR_LOWER)
						sources[num_sources++] = nb;
				}
				break;
			case LIQUID_FLOWING: {
				// A flow falling down beside p0 cannot choose its liquid.
				const bool falls_beside = nt == NEIGHBOR_SAME_LEVEL &&
						(nb.n.param2 & LIQUID_FLOW_DOWN_MASK);
				if (!falls_beside && liquid_kind == CONTENT_AIR) {
					const int level = nb.n.param2 & LIQUID_LEVEL_MASK;
					const int reach = nt == NEIGHBOR_UPPER ?
							std::min(level + LIQUID_DROP_BOOST, (int)LIQUID_LEVEL_MAX) :
							nt == NEIGHBOR_SAME_LEVEL ? level - 1 : -1;
					const ContentFeatures &cf_flow =
							ndef->get(cfnb.liquid_alternative_flowing_id);
					if (reach >= LIQUID_LEVEL_SOURCE - (int)cf_flow.liquid_range)
						liquid_kind = cfnb.liquid_alternative_flowing_id;
				}
				if (cfnb.liquid_alternative_flowing_id == liquid_kind) {
					flows[num_flows++] = nb;
					if (nt == NEIGHBOR_LOWER)
						flowing_down = true;
				}
				break;
			}
			}
		}

		// The new content and level.
		const ContentFeatures &cf_kind = ndef->get(liquid_kind);
		const int range = std::min<int>(cf_kind.liquid_range, LIQUID_LEVEL_SOURCE);
		content_t new_node_content;
		s8 new_node_level = -1;
		if (cf0.liquidtype == LIQUID_SOURCE ||
				(num_sources >= 2 && cf_kind.liquid_renewable)) {
			new_node_content = cf_kind.liquid_alternative_source_id;
		} else if (num_sources >= 1) {
			new_node_level = LIQUID_LEVEL_MAX;
			new_node_content = range >= 1 ? liquid_kind : floodable_node;
		} else if (ignored_sources && liquid_level >= 0) {
			// Whatever fed it may lie beyond the loaded blocks.
			new_node_content = liquid_kind;
			new_node_level = liquid_level;
		} else {
			// The highest level any flow can bring.
			s8 max_node_level = -1;
			for (int i = 0; i < num_flows; i++) {
				const u8 level = flows[i].n.param2 & LIQUID_LEVEL_MASK;
				switch (flows[i].t) {
				case NEIGHBOR_UPPER:
					if (level + LIQUID_DROP_BOOST > max_node_level) {
						max_node_level = std::min<int>(level + LIQUID_DROP_BOOST,
								LIQUID_LEVEL_MAX);
					}
					break;
				case NEIGHBOR_SAME_LEVEL:
					if (!(flows[i].n.param2 & LIQUID_FLOW_DOWN_MASK) && level > 0 &&
							level - 1 > max_node_level)
						max_node_level = level - 1;
					break;
				case NEIGHBOR_LOWER:
					break;
				}
			}

			const u8 viscosity = cf_kind.liquid_viscosity;
			if (viscosity >= 2 && max_node_level != liquid_level) {
				// A thick liquid moves toward its level a few steps at a
				// time and comes back for the rest.
				const s8 d = max_node_level - liquid_level;
				if (d < -viscosity || d > viscosity)
					new_node_level = liquid_level + d / viscosity;
				else
					new_node_level = liquid_level + (d < 0 ? -1 : 1);
				if (new_node_level != max_node_level)
					must_reflow.push_back(p0);
			} else {
				new_node_level = max_node_level;
			}
			new_node_content = max_node_level >= LIQUID_LEVEL_SOURCE - range ?
					liquid_kind : floodable_node;
		}

		// A liquid whose alternatives name no node has nothing to become:
		// ignore stands for "not loaded" and must never be written.
		if (new_node_content == CONTENT_IGNORE)
			continue;

		// Nothing changes.
		if (new_node_content == n0.getContent() &&
				(cf0.liquidtype != LIQUID_FLOWING ||
						((u8)(n0.param2 & LIQUID_LEVEL_MASK) == (u8)new_node_level &&
								((n0.param2 & LIQUID_FLOW_DOWN_MASK) != 0) ==
										flowing_down)))
			continue;

		if (floating_node_above && new_node_content == CONTENT_AIR)
			check_for_falling.push_back(p0);

		const MapNode n00 = n0;
		const ContentFeatures &cf_new = ndef->get(new_node_content);
		if (cf_new.liquidtype == LIQUID_FLOWING) {
			n0.param2 = (flowing_down ? LIQUID_FLOW_DOWN_MASK : 0) |
					(new_node_level & LIQUID_LEVEL_MASK);
		} else {
			n0.param2 &= ~(LIQUID_LEVEL_MASK | LIQUID_FLOW_DOWN_MASK);
		}
		n0.setContent(new_node_content);

		// A plant or the like may refuse to be flooded.
		if (floodable_node != CONTENT_AIR && script &&
				script->node_on_flood(p0, n00, n0))
			continue;

		// Light is recomputed for all changed nodes at once below.
		if (ndef->getLightingFlags(n0) & LIGHTFLAG_STORES_LIGHT)
			n0.param1 = 0;

		const std::string suspect = rollback ?
				rollback->getSuspect(p0, SUSPECT_NEARNESS_SHORTCUT, SUSPECT_HOW_FAR) : "";
		if (!suspect.empty()) {
			RollbackScopeActor rollback_scope(rollback, suspect, true);
			const RollbackNode old_node(this, p0, m_game);
			setNode(p0, n0);
			const RollbackNode new_node(this, p0, m_game);
			RollbackAction action;
			action.setSetNode(p0, old_node, new_node);
			rollback->reportAction(action);
		} else {
			setNode(p0, n0);
		}

		const v3s16 blockpos = getNodeBlockPos(p0);
		if (MapBlock *block = getBlockNoCreateNoEx(blockpos)) {
			modified_blocks[blockpos] = block;
			changed_nodes.emplace_back(p0, n00);
		}

		switch (cf_new.liquidtype) {
		case LIQUID_SOURCE:
		case LIQUID_FLOWING:
			for (int i = 0; i < num_flows; i++) {
				if (flows[i].t != NEIGHBOR_UPPER)
					liquid_queue.push_back(flows[i].p);
			}
			for (int i = 0; i < num_floodables; i++) {
				if (floodables[i].t != NEIGHBOR_UPPER)
					liquid_queue.push_back(floodables[i].p);
			}
			break;
		case LIQUID_NONE:
		case LiquidType_END:
			// Dried up: every flow around may lose its feed.
			for (int i = 0; i < num_flows; i++)
				liquid_queue.push_back(flows[i].p);
			break;
		}
	}

	if (loopcount > 0) {
		for (const v3s16 &p : must_reflow)
			liquid_queue.push_back(p);
	}

	voxalgo::update_lighting_nodes(this, changed_nodes, modified_blocks);

	if (script) {
		for (const v3s16 &p : check_for_falling)
			script->check_for_falling(p);
		script->on_liquid_transformed(changed_nodes);
	}
}

void ServerMap::transformLiquids(std::map<v3s16, MapBlock *> &modified_blocks,
		ServerEnvironment *env)
{
	const u32 initial_size = m_liquid_queue.size();
	// Positions queued during this step wait for the next one.
	const u32 max_positions = std::min(getLiquidLoopMax(), initial_size);
	transformLiquidsLocal(modified_blocks, m_liquid_queue, env, max_positions);

	u16 purge_time_s = 0;
	if (g_settings)
		g_settings->getU16NoEx("liquid_queue_purge_time", purge_time_s);
	if (purge_time_s == 0)
		return;

	const u64 now = porting::getTimeMs();
	const u32 size = m_liquid_queue.size();
	const u32 previous = m_liquid_queue_last_size;
	m_liquid_queue_last_size = size;
	if (size <= previous) {
		m_liquid_queue_growing = false;
		return;
	}
	if (!m_liquid_queue_growing) {
		m_liquid_queue_growth_start = now;
		m_liquid_queue_growing = true;
	} else if (m_liquid_queue_growth_start > now) {
		// The clock went back.
		m_liquid_queue_growing = false;
		return;
	}

	if (now - m_liquid_queue_growth_start > (u64)purge_time_s * 1000 &&
			size > max_positions) {
		const u32 dump = size - max_positions;
		infostream << "transformLiquids(): DUMPING " << dump << " blocks from the queue"
				<< std::endl;
		for (u32 i = 0; i < dump; i++)
			m_liquid_queue.pop_front();
		m_liquid_queue_growing = false;
		m_liquid_queue_last_size = m_liquid_queue.size();
	}
}
