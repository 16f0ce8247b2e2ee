// Node changes on the client's copy of the map and the mesh tasks they
// cause, the dig crack, and the map reads of client-side mods.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/core/client.h"
#include "client/core/client_mod_api.h"
#include "client/core/local_player.h"
#include "world/common/content_ids.h"
#include "world/map/map.h"
#include "world/map/mapsector.h"

namespace
{

// Node lookups: the lookup_nodes bit of the server's client-mod restriction flags.
constexpr u64 k_csm_restrict_lookup_nodes = 16;

s16 node_block_coord(s16 n)
{
	// Rounds toward minus infinity: node -1 lies in block -1.
	const int32_t v = n;
	return (s16)(v >= 0 ? v / 16 : -((-v + 15) / 16));
}

v3s16 node_block_of(v3s16 n)
{
	return v3s16(node_block_coord(n.X), node_block_coord(n.Y), node_block_coord(n.Z));
}

// World units to nodes, rounding half away from zero.
s16 world_to_node_coord(f32 v)
{
	const f32 shifted = v > 0.0f ? v + 5.0f : v - 5.0f;
	const f32 nodes = std::trunc(shifted / 10.0f);
	return (s16)std::clamp<f32>(nodes, -32768.0f, 32767.0f);
}

} // namespace

void Client::queueEditedBlocks(const std::map<v3s16, MapBlock *> &modified)
{
	for (const auto &entry : modified)
		m_mesh_update_manager->updateBlock(&m_env.getMap(), entry.first, false, true, true);
}

void Client::removeNode(v3s16 p)
{
	addNode(p, MapNode(CONTENT_AIR, 0, 0), true);
}

void Client::addNode(v3s16 p, MapNode n, bool remove_metadata)
{
	std::map<v3s16, MapBlock *> modified;
	try {
		auto writing = m_mesh_update_manager->lockBlocksForWriting();
		m_env.getMap().addNodeAndUpdate(p, n, modified, remove_metadata);
	} catch (const InvalidPositionException &) {
		// Outside the loaded map: nothing to show; what changed before
		// the throw is still drawn below.
	}
	queueEditedBlocks(modified);
}

void Client::addUpdateMeshTask(v3s16 blockpos, bool ack_to_server, bool urgent)
{
	m_mesh_update_manager->updateBlock(&m_env.getMap(), blockpos, ack_to_server, urgent, false);
}

void Client::addUpdateMeshTaskWithEdge(v3s16 blockpos, bool ack_to_server, bool urgent)
{
	m_mesh_update_manager->updateBlock(&m_env.getMap(), blockpos, ack_to_server, urgent, true);
}

void Client::addUpdateMeshTaskForNode(v3s16 nodepos, bool ack_to_server, bool urgent)
{
	infostream << "Client::addUpdateMeshTaskForNode(): (" << nodepos.X << "," << nodepos.Y
			   << "," << nodepos.Z << ")" << std::endl;
	Map &map = m_env.getMap();
	const v3s16 b = node_block_of(nodepos);
	m_mesh_update_manager->updateBlock(&map, b, ack_to_server, urgent, false);

	// A node on a block's lowest layer shows in the lower neighbour's
	// mesh too (its faces are drawn from there).
	const int32_t low_x = (int32_t)b.X * 16, low_y = (int32_t)b.Y * 16,
				  low_z = (int32_t)b.Z * 16;
	const v3s16 lower[3] = {
			v3s16(b.X - 1, b.Y, b.Z), v3s16(b.X, b.Y - 1, b.Z), v3s16(b.X, b.Y, b.Z - 1)};
	const bool on_low_layer[3] = {
			nodepos.X == low_x, nodepos.Y == low_y, nodepos.Z == low_z};
	for (int axis = 0; axis < 3; ++axis) {
		if (on_low_layer[axis] && map.getBlockNoCreateNoEx(lower[axis]))
			m_mesh_update_manager->updateBlock(&map, lower[axis], false, urgent, false);
	}
}

void Client::setCrack(int level, v3s16 pos)
{
	const int old_level = m_crack_level;
	const v3s16 old_pos = m_crack_pos;
	m_crack_level = level;
	m_crack_pos = pos;
	m_mesh_update_manager->setCrack(level, pos);

	if (old_level >= 0 && (level < 0 || pos != old_pos))
		addUpdateMeshTaskForNode(old_pos, false, true);
	if (level >= 0 && (old_level < 0 || pos != old_pos))
		addUpdateMeshTaskForNode(pos, false, true);
}

static v3s16 csm_player_node(ClientEnvironment &env)
{
	LocalPlayer *player = env.getLocalPlayer();
	if (!player)
		return v3s16(0, 0, 0);
	const v3f pos = player->getPosition();
	return v3s16(world_to_node_coord(pos.X), world_to_node_coord(pos.Y),
			world_to_node_coord(pos.Z));
}

MapNode Client::CSMGetNode(v3s16 p, bool *is_valid_position)
{
	if (m_csm_restriction_flags & k_csm_restrict_lookup_nodes) {
		if (!isInCSMNodeRange(p)) {
			if (is_valid_position)
				*is_valid_position = false;
			return MapNode(0, 0, 0);
		}
	}
	return m_env.getMap().getNode(p, is_valid_position);
}

bool Client::isInCSMNodeRange(v3s16 p)
{
	// Exact distances: a node across the map must not wrap round to a
	// small distance and pass.
	return csm_lookup_distance(csm_player_node(m_env), p) <= m_csm_restriction_noderange;
}

int Client::CSMClampRadius(v3s16 pos, int radius)
{
	if (!(m_csm_restriction_flags & k_csm_restrict_lookup_nodes))
		return radius;
	const u32 du = csm_lookup_distance(csm_player_node(m_env), pos);
	if (m_csm_restriction_noderange <= du)
		return 0;
	return std::min<int64_t>((int64_t)(m_csm_restriction_noderange - du), radius);
}

v3s16 Client::CSMClampPos(v3s16 pos)
{
	if (!(m_csm_restriction_flags & k_csm_restrict_lookup_nodes))
		return pos;
	const v3s16 player = csm_player_node(m_env);
	const int32_t range = (int32_t)std::min<u32>(m_csm_restriction_noderange, 0x7fffffff / 2);
	auto clamp_axis = [range](s16 v, s16 centre) {
		const int32_t lo = (int32_t)centre - range, hi = (int32_t)centre + range;
		return (s16)(uint16_t)std::clamp<int32_t>(v, lo, hi);
	};
	return v3s16(clamp_axis(pos.X, player.X), clamp_axis(pos.Y, player.Y),
			clamp_axis(pos.Z, player.Z));
}
