// The client's copy of the world and the scene node that draws it.
//
// As a Map it holds the blocks the server sent; as a scene node under the
// scene manager's root it registers for the solid and the transparent
// pass and draws the meshes of a culled list of blocks, farthest first.
// Small mesh buffers of one material are merged into large ones, and the
// merged sets are cached while the same buffers stay in view.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/system/types.h"
#include "client/mesh/mesh_grid.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/SColor.h"
#include "engine/video/SMaterial.h"
#include "world/map/map.h"
#include "world/nodes/tile.h"

class MapBlock;
class IMapBlockMesh;
class IShaderSource;
// The player camera's view mode (world/objects/remoteplayer.h).
enum CameraMode : u8;
class MapBlockMesh;
class MapCameraView;
class PartialMeshBuffer;
namespace engine::scene
{
template <class T>
class CMeshBuffer;
class IMeshBuffer;
class ISceneManager;
}
namespace engine::video
{
class IVideoDriver;
struct S3DVertex;
}

// The drawing controls the game loop owns and shares with the client, the
// map and the camera. The map only reads them.
struct MapDrawControl
{
	// Nodes; the game loop caps viewing_range by the server's limit.
	f32 view_range = 50.0f;
	// Draw every loaded block whatever its distance.
	bool unlimited_range = false;
	// The player may fly through solid nodes, so the camera may sit in one.
	bool noclip_allowed = false;
	bool wireframe = false;
};

// What the map reads of the client session that owns it, once per frame.
class ClientMapHost
{
public:
	virtual ~ClientMapHost() = default;
	virtual const MeshGrid &meshGrid() const = 0;
	// Seconds the texture animations have run.
	virtual f32 animationTime() const = 0;
	// The digging crack's stage, -1 for none.
	virtual int crackLevel() const = 0;
	// 0..1000, the share of daylight.
	virtual u32 dayNightRatio() = 0;
	// The shader source the block meshes' materials come from; null when
	// there is none (no leaves materials are then recognised).
	virtual IShaderSource *shaderSource() { return nullptr; }
	// The dynamic shadow map the block materials sample in their fourth
	// layer; null while no shadows are drawn.
	virtual video::ITexture *shadowMap() { return nullptr; }
};

// One draw call: a whole mesh buffer or a sorted range of one.
struct DrawDescriptor
{
	DrawDescriptor(v3f translation_, scene::IMeshBuffer *buffer_, bool reuse) :
		translation(translation_), reuse_material(reuse), is_partial(false), buffer(buffer_)
	{
	}
	DrawDescriptor(v3f translation_, const PartialMeshBuffer *partial_) :
		translation(translation_), reuse_material(false), is_partial(true), partial(partial_)
	{
	}

	// The buffer whose material and vertices the call uses.
	scene::IMeshBuffer *getBuffer() const;
	void draw(video::IVideoDriver *driver) const;

	// Zero for merged buffers: their vertices carry it.
	v3f translation;
	// The material already set in the driver serves this call.
	bool reuse_material : 1;
	bool is_partial : 1;
	union
	{
		scene::IMeshBuffer *buffer;
		const PartialMeshBuffer *partial;
	};
};

// Any hash that agrees with the material's equality groups the buffers;
// this one looks at the fields that usually differ.
struct MaterialHash
{
	size_t operator()(const video::SMaterial &m) const;
};

// One frame's non-transparent buffers grouped per tile layer and material,
// each with the block it is drawn for, in the order they were added.
struct MeshBufListMaps
{
	using MaterialList = std::vector<std::pair<v3s16, scene::IMeshBuffer *>>;
	using MaterialMap = std::unordered_map<video::SMaterial, MaterialList, MaterialHash>;

	MeshBufListMaps();
	void clear();
	// Buffers whose material renderer is transparent are left out: they
	// are drawn only through the sorted ranges of the transparent pass.
	// With a camera (relative to the mesh's origin), the buffers come as
	// the mesh's views without the faces that all look away from it.
	void addFromBlock(v3s16 block_pos, MapBlockMesh *mesh, video::IVideoDriver *driver,
			const v3f *camera = nullptr);

	std::array<MaterialMap, MAX_TILE_LAYERS> maps;
};

// A cached set of merged buffers, each held by one reference.
struct CachedMeshBuffer
{
	std::vector<scene::IMeshBuffer *> buffers;
	// Solid passes since the set was last used.
	u8 age = 0;

	// Releases every buffer and empties the list.
	void drop();
};

using MergedBufferCache = std::unordered_map<std::string, CachedMeshBuffer>;

// Look-ups of sets of two or more small buffers, and how many of them had
// to build the set. The solid pass reports and resets them.
struct BufferTransformStats
{
	u32 lookups = 0;
	u32 misses = 0;
};
extern BufferTransformStats buffer_transform_stats;

// Where a block's mesh is drawn in scene coordinates: its cell's first
// node relative to the camera offset, in world units. The sums wrap on 16
// bits like the positions they come from.
struct BlockTranslation
{
	MeshGrid grid;
	v3s16 camera_offset;
	v3f operator()(v3s16 block_pos) const;
};

// Appends the draw calls of one material list to draw_order: buffers of
// min_vertices or more are drawn in place, and when two or more are
// smaller they are merged into cached buffers of at most 65535 vertices
// with the translation baked in. Returns how many buffers were merged.
// driver, when given, receives the merged buffers' hardware copies.
u32 transformBuffersToDrawOrder(const MeshBufListMaps::MaterialList &list,
		std::vector<DrawDescriptor> &draw_order, const BlockTranslation &translate,
		MergedBufferCache &cache, u32 min_vertices, video::IVideoDriver *driver);

// The mean of the middle values of the rays' brightness estimates: half of
// them from ten on, two thirds of seven to nine, all of fewer. Sorts the
// values; count must be at least 1.
int background_brightness_mean(int *values, int count);

// The node holding a world position (10 units to a node); NaN is 0 and
// positions past the 16-bit node range stay at its edge.
v3s16 client_map_node_of(v3f p);

class ClientMap : public Map, public scene::ISceneNode
{
public:
	// The draw list's order: farthest from the camera block first, ties
	// broken by descending X, Y, Z. Distances are exact 64-bit squares,
	// so far blocks never wrap into near ones.
	struct MapBlockComparer
	{
		explicit MapBlockComparer(v3s16 camera_block = v3s16()) : m_camera_block(camera_block) {}
		bool operator()(const v3s16 &a, const v3s16 &b) const;
		v3s16 m_camera_block;
	};
	using DrawList = std::map<v3s16, MapBlock *, MapBlockComparer>;

	// smgr may be null (a client without a window): the map is then no
	// scene node anyone draws. The map reads host and control while it
	// lives; both must outlive it.
	ClientMap(IGameDef *gamedef, ClientMapHost *host, scene::ISceneManager *smgr,
			MapDrawControl &control, s32 id);
	// A map nobody draws: one-block cells, its own draw control.
	explicit ClientMap(IGameDef *gamedef);
	~ClientMap() override;
	ClientMap(const ClientMap &) = delete;

private:
	// control null: the map's own. The map nobody draws cannot name its own
	// member before it is constructed, so both public forms come here.
	ClientMap(IGameDef *gamedef, ClientMapHost *host, scene::ISceneManager *smgr,
			MapDrawControl *control, s32 id);

public:
	ClientMap &operator=(const ClientMap &) = delete;

	/*
		Map
	*/
	MapSector *emergeSector(v2s16 p) override;
	bool maySaveBlocks() override { return false; }
	void PrintInfo(std::ostream &out) override;
	void reportMetrics(u64 save_time_us, u32 saved_blocks, u32 all_blocks) override;

	/*
		Scene node
	*/
	void OnRegisterSceneNode() override;
	void render() override;
	const core::aabbox3d<f32> &getBoundingBox() const override { return m_box; }

	/*
		Camera and settings
	*/
	// The game loop's camera, borrowed while the map draws; null until
	// there is one (no frustum culling then).
	void setCamera(MapCameraView *camera) { m_camera = camera; }
	MapCameraView *getCamera() const { return m_camera; }
	// Called each frame once the camera is placed: position in world
	// units, offset in nodes. Raises the stale flags; a new offset
	// empties the merged-buffer cache.
	void updateCamera(v3f pos, v3f dir, f32 fov, v3s16 offset, video::SColor light_color);
	void onSettingChanged(std::string_view name, bool all);

	const MapDrawControl &getControl() const { return m_control; }
	bool isDrawListStale() const { return m_draw_list_stale; }
	bool isTransparentOrderStale() const { return m_transparent_order_stale; }
	v3f getCameraPosition() const { return m_cam_pos; }
	v3f getCameraDirection() const { return m_cam_dir; }
	f32 getCameraFov() const { return m_cam_fov; }
	v3s16 getCameraOffset() const { return m_cam_offset; }
	video::SColor getCameraLightColor() const { return m_cam_light_color; }
	// How far the player wants to see, in nodes (the draw control's).
	f32 getWantedRange() const { return m_control.view_range; }

	struct CachedSettings
	{
		bool trilinear = false;
		bool bilinear = false;
		bool anisotropic = false;
		bool group_by_buffers = true;
		u16 sort_distance = 16;
		bool loops_culler = false;
		bool raytraced_culling = true;
		bool translucent_foliage = false;
	};
	const CachedSettings &getCachedSettings() const { return m_settings; }

	/*
		Draw list
	*/
	void updateDrawList();
	// Whether opaque nodes hide the cell of `size` blocks whose first block
	// is `block` from the camera node.
	bool isMeshOccluded(MapBlock *block, u16 size, v3s16 camera_node);
	// Keeps the blocks in view from being unloaded between rebuilds.
	void touchMapBlocks();
	// Every block with a mesh, nearest to the camera first.
	void getBlocksWithMeshes(std::vector<v3s16> &out);
	const DrawList &getDrawList() const { return m_block_draw_list; }
	const std::vector<MapBlock *> &getHeldBlocks() const { return m_held_blocks; }

	/*
		Rendering
	*/
	// pass: 8 solid, 16 transparent.
	void renderMap(video::IVideoDriver *driver, s32 pass);
	// Forgets every merged set built from a buffer of the mesh; the client
	// calls it before it deletes a block's old mesh.
	void invalidateMapBlockMesh(IMapBlockMesh *mesh);
	const MergedBufferCache &getMergedBuffers() const { return m_merged_buffers; }

	/*
		Shadows, background brightness and post effects
	*/
	// Ascending by X, then Y, then Z.
	using ShadowBlockList = std::map<v3s16, MapBlock *>;
	// Lists every block with a mesh whose bounding sphere comes within
	// radius of the light's axis (a point on it and its unit direction,
	// absolute world units). length is not used.
	void updateDrawListShadow(v3f light_pos, v3f light_dir, f32 radius, f32 length);
	const ShadowBlockList &getShadowBlockList() const { return m_shadow_block_list; }
	// The brightness 0..255 of the scenery in front of the camera, from up
	// to 50 jittered rays of max_d world units; previous when no ray found
	// a lit node and the camera's node stores no light. daylight is
	// 0..1000.
	int getBackgroundBrightness(f32 max_d, u32 daylight, int previous, bool *sunlight_seen);

	// Changes a copy of a buffer's material into the shadow pass's; the
	// flag tells whether the material is one of the leaves shaders'.
	using ShadowMaterialOverride = std::function<void(video::SMaterial &, bool)>;
	// Draws the shadow list into the bound shadow target: pass 8 one slice
	// of the solid blocks per frame of a cycle of total_frames frames,
	// any other pass every transparent range in the cycle's last frame.
	void renderMapShadows(video::IVideoDriver *driver,
			const ShadowMaterialOverride &material_override, s32 pass, s32 frame,
			s32 total_frames);
	// Tints the screen with the post-effect colour of the node around the
	// camera, or blacks it out inside a solid node.
	void renderPostFx(CameraMode cam_mode);

private:
	// The range and block box one draw-list pass works in.
	struct DrawArea
	{
		v3s16 camera_node;
		s16 range;
		v3s16 lowest_block;
		v3s16 highest_block;
	};
	DrawArea drawArea() const;
	// view_range as a number the culling can use: NaN and negatives are 0.
	f32 viewRange() const;
	bool occlusionCullingEnabled(v3s16 camera_node) const;
	bool useLoopStrategy() const;
	u16 cellSize() const;
	void clearDrawList();
	void dropMergedBuffers();
	void updateTransparentOrder();

	// Block counts for one rebuild, reported to the profiler.
	struct CullCounts
	{
		u32 occlusion_culled = 0;
		u32 frustum_culled = 0;
		u32 in_range = 0;
		u32 loaded = 0;
		u32 sides_skipped = 0;
		u32 examined = 0;
	};
	struct Frustum;
	void loopStrategy(const DrawArea &area, bool occlusion, const Frustum &frustum,
			std::vector<v3s16> &shortlist, CullCounts &counts);
	void floodStrategy(const DrawArea &area, bool occlusion, const Frustum &frustum,
			CullCounts &counts);

	ClientMapHost *m_host;
	core::aabbox3d<f32> m_box;
	MapDrawControl m_own_control;
	MapDrawControl &m_control;
	MapCameraView *m_camera = nullptr;

	v3f m_cam_pos{0.0f, 0.0f, 0.0f};
	v3f m_cam_dir{0.0f, 0.0f, 1.0f};
	f32 m_cam_fov = 3.1415927f;
	v3s16 m_cam_offset{0, 0, 0};
	video::SColor m_cam_light_color{0xFFFFFFFF};
	bool m_transparent_order_stale = true;

	DrawList m_block_draw_list;
	std::vector<MapBlock *> m_held_blocks;
	// One reference per listed block.
	ShadowBlockList m_shadow_block_list;
	bool m_draw_list_stale = false;

	MergedBufferCache m_merged_buffers;
	CachedSettings m_settings;
	bool m_settings_registered = false;

	// Meshes in view that lie wholly behind nearer geometry are left out
	// by the depth buffer's verdict on their boxes, so that the rasteriser
	// is not handed their triangles only to reject every fragment. What
	// the last frame saw is drawn first; the box of every other mesh in
	// view is then tested against that depth, and the meshes with any of
	// their box in front are drawn in the same pass: nothing the frame
	// shows is left out or comes in late.
	struct MeshSight
	{
		u32 query = 0;
		// A box test of the previous pass waits to be read.
		bool pending = false;
		bool seen = false;
		// The solid pass that found the mesh hidden, and the last one
		// that listed it.
		u32 hidden_in = 0;
		u32 listed_in = 0;
	};
	std::unordered_map<v3s16, MeshSight> m_sight;
	u32 m_solid_passes = 0;
	scene::IMeshBuffer *m_unit_box = nullptr;
	// All the boxes to test at once, and the query that counts them.
	scene::CMeshBuffer<video::S3DVertex> *m_box_batch = nullptr;
	u32 m_group_query = 0;
	// Draws one box (scene units) for a query, or many in as few draws.
	void drawSightBox(video::IVideoDriver *driver, const core::aabbox3d<f32> &box);
	void drawSightBoxes(video::IVideoDriver *driver, const std::vector<core::aabbox3d<f32>> &boxes);
	void forgetSight();
};
