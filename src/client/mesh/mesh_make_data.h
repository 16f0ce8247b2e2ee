// The input of one mesh: a private copy of the nodes a mesh cell needs
// (the cell and one block around it), with the crack position and the
// switches that change how the mesh looks. Being a copy, it lets a mesh
// worker build geometry without holding any lock on the map. The same
// record filled with fillSingleNode serves the meshes of lone nodes.
//
// Beside it, the helpers every node geometry routine shares: the tile of a
// node face and the solid-sides mask of a finished cell.
#pragma once

#include "base/system/types.h"
#include "client/mesh/mesh_grid.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/tile.h"
#include "world/nodes/voxel.h"

class MapBlock;
class NodeDefManager;

// A position nobody set; as a crack position it matches no node.
constexpr s16 MESH_POS_UNSET = -1337;

struct MeshMakeData
{
	VoxelManipulator m_voxels;
	v3s16 m_block_pos = v3s16(MESH_POS_UNSET, MESH_POS_UNSET, MESH_POS_UNSET);
	u16 m_side_length;
	MeshGrid m_mesh_grid;
	// Relative to the cell origin (m_block_pos * 16).
	v3s16 m_crack_pos = v3s16(MESH_POS_UNSET, MESH_POS_UNSET, MESH_POS_UNSET);
	f32 m_ao_exponent = 0.0f;
	bool m_generate_minimap = false;
	bool m_smooth_lighting = false;
	bool m_water_reflections = false;
	bool m_waving_water = false;
	const NodeDefManager *m_ndef;

	MeshMakeData(const NodeDefManager *ndef, u16 side_length, MeshGrid mesh_grid);

	// Starts the copy of the cell whose lowest block is block_pos: an empty
	// area of the cell plus one block on every side, every voxel without
	// data. Throws MeshGridError when the grid's cell size or the side
	// length is not one a cell can have, before touching the record.
	void fillBlockDataBegin(const v3s16 &block_pos);
	// Copies one map block (4096 nodes, or one repeated when uniform) into
	// the area; blocks outside the area are refused with MeshGridError.
	void fillBlockData(const v3s16 &block_pos, const MapNode *nodes, bool is_uniform);
	void fillBlockData(const MapBlock &block);
	// A 7x7x7 area of padding around one node at (0,0,0).
	void fillSingleNode(MapNode node, MapNode padding);
	// A negative level means no crack and changes nothing.
	void setCrack(int crack_level, v3s16 crack_pos);

	// The node at an absolute position; ignore where the copy holds no
	// data or the position lies outside it.
	MapNode getNode(v3s16 p) const
	{
		if (!m_voxels.m_area.contains(p))
			return MapNode(CONTENT_IGNORE);
		const u32 i = m_voxels.m_area.index(p);
		if (m_voxels.m_voxel_flags[i] & VOXELFLAG_INEXISTENT)
			return MapNode(CONTENT_IGNORE);
		return m_voxels.m_nodes[i];
	}
};

// Tile indices of a node's six faces, in face order.
enum TileIndex : u8
{
	TILE_UP = 0,
	TILE_DOWN = 1,
	TILE_RIGHT = 2, // +X
	TILE_LEFT = 3, // -X
	TILE_BACK = 4, // +Z
	TILE_FRONT = 5, // -Z
};

// (tile index, quarter turns) seen on a face; by facedir (0..23) and
// direction index (dir.X + 2 dir.Y + 3 dir.Z) & 7.
struct FaceTile
{
	u8 tile;
	u8 rotation;
};
extern const FaceTile dir_to_tile[24][8];

// The facedir that turns a node's tiles, from its param2 and paramtype2.
u8 tile_facedir(MapNode mn, u8 paramtype2);

// The tile of index tileindex (0..5) of the node's definition, coloured by
// its palette or colour and with the crack flag where p (relative to the
// cell origin) is the crack position.
void getNodeTileN(MapNode mn, const v3s16 &p, u8 tileindex, const MeshMakeData *data,
		TileSpec &tile);
// The tile seen on the face pointing in world direction dir (a unit axis
// vector), turned by the node's facedir, with its rotation set.
void getNodeTile(MapNode mn, const v3s16 &p, const v3s16 &dir, const MeshMakeData *data,
		TileSpec &tile);

// Bits -X, +X, -Y, +Y, -Z, +Z: set when that whole face layer of the cell
// is opaque.
u8 get_solid_sides(const MeshMakeData *data);
