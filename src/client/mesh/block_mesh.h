// The drawable mesh of one mesh cell: the node geometry of the cell, turned
// into engine buffers per tile layer (base and overlay), with materials
// from the shader source, the digging crack, animated textures and the
// alpha-blended triangles kept apart for sorting. A mesh worker builds it;
// from then on only the main thread touches it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/system/types.h"
#include "client/mesh/minimap_mapblock.h"
#include "client/mesh/transparent_sort.h"
#include "engine/scene/SMesh.h"
#include "world/block/mapblock_mesh.h"
#include "world/nodes/tile.h"

class IShaderSource;
class ITextureSource;
struct MeshMakeData;
struct PreMeshBuffer;

// The crack texture every cracked buffer shows in its second texture layer.
constexpr const char *CRACK_TEXTURE_NAME = "crack_anylength.png";

// The crack state the node shaders read from a cracked buffer's material
// type parameter: the layer's texture scale in bits 16..23, the crack
// stage + 1 in bits 0..15 (0 until the first animation).
f32 &crack_parameter(video::SMaterial &material);
// Whether the material shows a crack stage now: only such draws take the
// node shader built with USE_CRACK, whose extra texture read every other
// face of the map would pay for nothing.
bool crack_shown(const video::SMaterial &material);

class MapBlockMesh final : public IMapBlockMesh
{
public:
	// Builds the mesh of a filled make data. Failures of the geometry and
	// the collector leave as exceptions.
	MapBlockMesh(ITextureSource *tsrc, IShaderSource *shdrsrc, MeshMakeData *data);
	~MapBlockMesh() override;
	MapBlockMesh(const MapBlockMesh &) = delete;
	MapBlockMesh &operator=(const MapBlockMesh &) = delete;

	// Layer 0: the tiles' base layers; layer 1: their overlays.
	scene::SMesh *getMesh(int layer = 0) const { return m_mesh[layer]; }
	// Whether anything would be drawn: triangles in a buffer or to sort.
	bool hasGeometry() const;

	f32 getBoundingRadius() const { return m_bounding_radius; }
	v3f getBoundingSphereCenter() const { return m_bounding_sphere_center; }

	// Shows the crack stage and the animation frames of this frame; false
	// when there is nothing to animate. Far meshes are animated only when
	// the force timer has run out, which this restarts at random.
	bool animate(bool faraway, f32 time, int crack, u32 daynight_ratio);
	s32 m_animation_force_timer = 0;

	const std::vector<MeshTriangle> &getTransparentTriangles() const
	{
		return m_transparent_triangles;
	}
	const MapBlockBspTree &getBspTree() const { return m_bsp_tree; }
	const std::vector<PartialMeshBuffer> &getTransparentBuffers() const
	{
		return m_transparent_buffers;
	}
	bool isTransparentBufferListConsolidated() const
	{
		return m_transparent_buffers_consolidated;
	}
	// Sorts the transparent triangles back to front for a camera (world
	// units) and the block holding the mesh; grouped, each buffer is drawn
	// once, the buffer whose nearest triangle is farthest first.
	void updateTransparentBuffers(v3f camera_pos, v3s16 block_pos, bool group_by_buffers);
	// The transparent triangles unsorted, one range per run of a buffer;
	// kept until the next sort.
	void consolidateTransparentBuffers();

	// The minimap summaries, cell_size^3 slots (null where none was made);
	// the client takes them when it installs the mesh.
	std::vector<std::unique_ptr<MinimapMapblock>> takeMinimapMapblocks()
	{
		return std::move(m_minimap_mapblocks);
	}
	const std::vector<std::unique_ptr<MinimapMapblock>> &getMinimapMapblocks() const
	{
		return m_minimap_mapblocks;
	}

	const std::vector<std::pair<u8, u32>> &getCrackMaterials() const
	{
		return m_crack_materials;
	}
	const std::map<std::pair<u8, u32>, AnimationInfo> &getAnimationInfo() const
	{
		return m_animation_info;
	}

	// Buffer j of a layer as seen from camera (relative to the mesh's
	// origin): a back-face-culled buffer whose faces were grouped by the
	// axis they face gives a view of it without the groups that all face
	// away (the same vertices, fewer indices, its material copied from the
	// buffer's), kept for as long as that set of groups stays; any other
	// buffer is given as it is.
	scene::IMeshBuffer *facingBuffer(int layer, u32 j, v3f camera);
	// Every view facingBuffer has made, for work kept by buffer address
	// that must be forgotten with the mesh: the views go when it does.
	void appendFacingViews(std::vector<const scene::IMeshBuffer *> &views) const;

private:
	void makeMinimapSlots(const MeshMakeData &data);
	void buildLayer(int layer, std::vector<PreMeshBuffer> &buffers);

	// Where a grouped buffer's triangles of each facing end in its
	// indices: +x, -x, +y, -y, +z, -z, then every other triangle.
	struct FacingGroups
	{
		std::array<u32, 7> end{};
		// The plane of each group's face nearest the side it faces from
		// (least x of the +x faces, greatest of the -x ones, ...): a group
		// is seen only from beyond it.
		std::array<f32, 6> outermost{};
		// A view per set of visible groups (bit per group) asked for, kept
		// with the mesh: a view freed and another made at its address would
		// pass for it in the merged-buffer cache.
		std::vector<std::pair<u8, scene::IMeshBuffer *>> views;
	};
	// Per layer, per buffer; empty for a buffer that was not grouped.
	std::vector<std::vector<std::optional<FacingGroups>>> m_facing;

	scene::SMesh *m_mesh[MAX_TILE_LAYERS] = {nullptr, nullptr};
	std::vector<std::unique_ptr<MinimapMapblock>> m_minimap_mapblocks;
	ITextureSource *m_tsrc;
	IShaderSource *m_shdrsrc;
	f32 m_bounding_radius = 0.0f;
	v3f m_bounding_sphere_center;
	bool m_has_animation = false;
	int m_last_crack_level = -1;
	std::vector<std::pair<u8, u32>> m_crack_materials;
	std::map<std::pair<u8, u32>, AnimationInfo> m_animation_info;
	std::vector<MeshTriangle> m_transparent_triangles;
	MapBlockBspTree m_bsp_tree;
	std::vector<PartialMeshBuffer> m_transparent_buffers;
	bool m_transparent_buffers_consolidated = false;
};

// The minimap summaries of the loaded blocks of a cell, made when the data
// asks for them and the cell is at a mesh position: cell_size^3 slots,
// block (x, y, z) of the cell at (z * cell_size + y) * cell_size + x, null
// where a block was not loaded.
std::vector<std::unique_ptr<MinimapMapblock>> make_minimap_mapblocks(const MeshMakeData &data);
