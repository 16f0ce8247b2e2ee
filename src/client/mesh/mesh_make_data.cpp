#include "client/mesh/mesh_make_data.h"

#include <string>

#include "base/math/constants.h"
#include "world/block/mapblock.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/node_visuals.h"

MeshMakeData::MeshMakeData(const NodeDefManager *ndef, u16 side_length, MeshGrid mesh_grid) :
	m_side_length(side_length), m_mesh_grid(mesh_grid), m_ndef(ndef)
{
}

void MeshMakeData::fillBlockDataBegin(const v3s16 &block_pos)
{
	// A hand-made grid or record may still hold a size no cell can have:
	// refuse it here rather than divide by zero or let the area grow past
	// what a worker may allocate.
	MeshGrid::checkCellSize(m_mesh_grid.cell_size);
	if (m_side_length == 0 || m_side_length > MeshGrid::MAX_CELL_SIZE * MAP_BLOCKSIZE)
		throw MeshGridError("Mesh side length " + std::to_string(m_side_length) +
				" does not fit a mesh cell of size 1.." +
				std::to_string(MeshGrid::MAX_CELL_SIZE));

	m_block_pos = block_pos;
	m_voxels.clear();
	const v3s16 origin = block_pos * MAP_BLOCKSIZE;
	const s16 far = (s16)(m_side_length + MAP_BLOCKSIZE - 1);
	m_voxels.addArea(VoxelArea(origin - v3s16(MAP_BLOCKSIZE, MAP_BLOCKSIZE, MAP_BLOCKSIZE),
			origin + v3s16(far, far, far)));
}

void MeshMakeData::fillBlockData(const v3s16 &block_pos, const MapNode *nodes, bool is_uniform)
{
	static const VoxelArea block_area(v3s16(0, 0, 0),
			v3s16(MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1));
	const v3s16 to = block_pos * MAP_BLOCKSIZE;
	const VoxelArea target(to, to + block_area.MaxEdge);
	if (!m_voxels.m_area.contains(target))
		throw MeshGridError("Block " + std::to_string(block_pos.X) + "," +
				std::to_string(block_pos.Y) + "," + std::to_string(block_pos.Z) +
				" lies outside the mesh cell being filled");
	m_voxels.copyFrom(nodes, is_uniform, block_area, v3s16(0, 0, 0), to,
			v3s16(MAP_BLOCKSIZE, MAP_BLOCKSIZE, MAP_BLOCKSIZE));
}

void MeshMakeData::fillBlockData(const MapBlock &block)
{
	const v3s16 to = block.getOriginNode();
	if (!m_voxels.m_area.contains(VoxelArea(to, to + v3s16(MAP_BLOCKSIZE - 1,
			MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1)))) {
		const v3s16 bp = block.getBlockPos();
		throw MeshGridError("Block " + std::to_string(bp.X) + "," + std::to_string(bp.Y) +
				"," + std::to_string(bp.Z) + " lies outside the mesh cell being filled");
	}
	block.copyTo(m_voxels);
}

void MeshMakeData::fillSingleNode(MapNode node, MapNode padding)
{
	m_block_pos = v3s16(0, 0, 0);
	m_voxels.clear();
	const VoxelArea area(v3s16(-3, -3, -3), v3s16(3, 3, 3));
	m_voxels.addArea(area);
	const s32 volume = area.getVolume();
	for (s32 i = 0; i < volume; i++) {
		m_voxels.m_nodes[i] = padding;
		m_voxels.m_voxel_flags[i] = 0;
	}
	m_voxels.m_nodes[area.index(0, 0, 0)] = node;
}

void MeshMakeData::setCrack(int crack_level, v3s16 crack_pos)
{
	if (crack_level >= 0)
		m_crack_pos = crack_pos - m_block_pos * MAP_BLOCKSIZE;
}

// Columns by direction index: 1 +X, 2 +Y, 3 +Z, 5 -Z, 6 -Y, 7 -X; 0 and 4
// are never looked up.
const FaceTile dir_to_tile[24][8] = {
	{{0, 0}, {2, 0}, {0, 0}, {4, 0}, {0, 0}, {5, 0}, {1, 0}, {3, 0}}, // 0
	{{0, 0}, {4, 0}, {0, 3}, {3, 0}, {0, 0}, {2, 0}, {1, 1}, {5, 0}}, // 1
	{{0, 0}, {3, 0}, {0, 2}, {5, 0}, {0, 0}, {4, 0}, {1, 2}, {2, 0}}, // 2
	{{0, 0}, {5, 0}, {0, 1}, {2, 0}, {0, 0}, {3, 0}, {1, 3}, {4, 0}}, // 3
	{{0, 0}, {2, 3}, {5, 0}, {0, 2}, {0, 0}, {1, 0}, {4, 2}, {3, 1}}, // 4
	{{0, 0}, {4, 3}, {2, 0}, {0, 1}, {0, 0}, {1, 1}, {3, 2}, {5, 1}}, // 5
	{{0, 0}, {3, 3}, {4, 0}, {0, 0}, {0, 0}, {1, 2}, {5, 2}, {2, 1}}, // 6
	{{0, 0}, {5, 3}, {3, 0}, {0, 3}, {0, 0}, {1, 3}, {2, 2}, {4, 1}}, // 7
	{{0, 0}, {2, 1}, {4, 2}, {1, 2}, {0, 0}, {0, 0}, {5, 0}, {3, 3}}, // 8
	{{0, 0}, {4, 1}, {3, 2}, {1, 3}, {0, 0}, {0, 3}, {2, 0}, {5, 3}}, // 9
	{{0, 0}, {3, 1}, {5, 2}, {1, 0}, {0, 0}, {0, 2}, {4, 0}, {2, 3}}, // 10
	{{0, 0}, {5, 1}, {2, 2}, {1, 1}, {0, 0}, {0, 1}, {3, 0}, {4, 3}}, // 11
	{{0, 0}, {0, 3}, {3, 3}, {4, 1}, {0, 0}, {5, 3}, {2, 3}, {1, 3}}, // 12
	{{0, 0}, {0, 2}, {5, 3}, {3, 1}, {0, 0}, {2, 3}, {4, 3}, {1, 0}}, // 13
	{{0, 0}, {0, 1}, {2, 3}, {5, 1}, {0, 0}, {4, 3}, {3, 3}, {1, 1}}, // 14
	{{0, 0}, {0, 0}, {4, 3}, {2, 1}, {0, 0}, {3, 3}, {5, 3}, {1, 2}}, // 15
	{{0, 0}, {1, 1}, {2, 1}, {4, 3}, {0, 0}, {5, 1}, {3, 1}, {0, 1}}, // 16
	{{0, 0}, {1, 2}, {4, 1}, {3, 3}, {0, 0}, {2, 1}, {5, 1}, {0, 0}}, // 17
	{{0, 0}, {1, 3}, {3, 1}, {5, 3}, {0, 0}, {4, 1}, {2, 1}, {0, 3}}, // 18
	{{0, 0}, {1, 0}, {5, 1}, {2, 3}, {0, 0}, {3, 1}, {4, 1}, {0, 2}}, // 19
	{{0, 0}, {3, 2}, {1, 2}, {4, 2}, {0, 0}, {5, 2}, {0, 2}, {2, 2}}, // 20
	{{0, 0}, {5, 2}, {1, 3}, {3, 2}, {0, 0}, {2, 2}, {0, 1}, {4, 2}}, // 21
	{{0, 0}, {2, 2}, {1, 0}, {5, 2}, {0, 0}, {4, 2}, {0, 0}, {3, 2}}, // 22
	{{0, 0}, {4, 2}, {1, 1}, {2, 2}, {0, 0}, {3, 2}, {0, 3}, {5, 2}}, // 23
};

u8 tile_facedir(MapNode mn, u8 paramtype2)
{
	switch (paramtype2) {
	case CPT2_FACEDIR:
	case CPT2_COLORED_FACEDIR: {
		// Values 24..31 fit the five bits but name no rotation; they wrap
		// rather than index past the table.
		const u8 fd = mn.param2 & 0x1F;
		return fd >= 24 ? fd - 24 : fd;
	}
	case CPT2_WALLMOUNTED:
	case CPT2_COLORED_WALLMOUNTED:
		return wallmounted_to_facedir[mn.param2 & 7];
	case CPT2_4DIR:
	case CPT2_COLORED_4DIR:
		return mn.param2 & 3;
	default:
		return 0;
	}
}

void getNodeTileN(MapNode mn, const v3s16 &p, u8 tileindex, const MeshMakeData *data,
		TileSpec &tile)
{
	const ContentFeatures &f = data->m_ndef->get(mn);
	// Definitions whose visuals were never prepared draw nothing rather
	// than something made up.
	if (!f.visuals || tileindex >= 6) {
		tile = TileSpec();
		return;
	}
	tile = f.visuals->tiles[tileindex];
	const bool has_crack = p == data->m_crack_pos;
	const std::vector<video::SColor> *palette = f.visuals->palette;
	for (TileLayer &layer : tile.layers) {
		if (layer.empty())
			continue;
		if (!layer.has_color) {
			if (palette && mn.param2 < palette->size())
				layer.color = (*palette)[mn.param2];
			else
				layer.color = f.color;
		}
		if (has_crack)
			layer.material_flags |= MATERIAL_FLAG_CRACK;
	}
}

void getNodeTile(MapNode mn, const v3s16 &p, const v3s16 &dir, const MeshMakeData *data,
		TileSpec &tile)
{
	const ContentFeatures &f = data->m_ndef->get(mn);
	const u8 facedir = tile_facedir(mn, f.paramtype2);
	const u8 dir_i = (u8)((dir.X + 2 * dir.Y + 3 * dir.Z) & 7);
	const FaceTile ft = dir_to_tile[facedir][dir_i];
	getNodeTileN(mn, p, ft.tile, data, tile);
	tile.rotation = tile.world_aligned ? 0 : ft.rotation;
}

static bool counts_as_solid_side(const MeshMakeData *data, v3s16 p)
{
	const VoxelArea &a = data->m_voxels.m_area;
	if (!a.contains(p))
		return false;
	const u32 i = a.index(p);
	if (data->m_voxels.m_voxel_flags[i] & VOXELFLAG_INEXISTENT)
		return false;
	const NodeDrawType dt = data->m_ndef->get(data->m_voxels.m_nodes[i]).drawtype;
	return dt == NDT_NORMAL || dt == NDT_PLANTLIKE_ROOTED;
}

u8 get_solid_sides(const MeshMakeData *data)
{
	const s16 len = (s16)data->m_side_length;
	if (len == 0)
		return 0x3F;
	const v3s16 o = data->m_block_pos * MAP_BLOCKSIZE;
	u8 result = 0x3F;
	for (s16 i = 0; i < len && result != 0; i++)
		for (s16 j = 0; j < len && result != 0; j++) {
			const v3s16 probes[6] = {
				{o.X, (s16)(o.Y + i), (s16)(o.Z + j)},
				{(s16)(o.X + len - 1), (s16)(o.Y + i), (s16)(o.Z + j)},
				{(s16)(o.X + i), o.Y, (s16)(o.Z + j)},
				{(s16)(o.X + i), (s16)(o.Y + len - 1), (s16)(o.Z + j)},
				{(s16)(o.X + i), (s16)(o.Y + j), o.Z},
				{(s16)(o.X + i), (s16)(o.Y + j), (s16)(o.Z + len - 1)},
			};
			for (int b = 0; b < 6; b++)
				if ((result & (1 << b)) && !counts_as_solid_side(data, probes[b]))
					result &= ~(1 << b);
		}
	return result;
}
