// Items as meshes: an inventory image extruded into a thin slab (each
// opaque pixel a little box seen from its sides) and node items as a small
// copy of the node meshed the way map blocks are. The slab geometry depends
// only on the image size; the power-of-two sizes are built once and shared
// through the process-wide cache that the wield scene nodes keep alive.
// Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/IReferenceCounted.h"
#include "engine/core/dimension2d.h"
#include "engine/video/SColor.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/tile.h"

namespace engine::scene
{
class IMesh;
class SMesh;
} // namespace engine::scene
namespace engine::video
{
class ITexture;
}

class ITextureSource;
class INodeShaderSource;
class NodeDefManager;
class IItemDefManager;
struct ContentFeatures;
struct ItemDefinition;
struct ItemStack;
struct TileDef;
struct ItemMesh;

class IItemVisualsSource;

// What item meshes, the wield node and item stack drawing need of the
// client session. The texture and node definition sources must exist; the
// shader source may be missing (materials then keep their fixed types).
class IItemMeshClient
{
public:
	virtual ~IItemMeshClient() = default;
	virtual ITextureSource *getTextureSource() = 0;
	virtual INodeShaderSource *getNodeShaderSource() = 0;
	virtual const NodeDefManager *getNodeDefManager() = 0;
	virtual const IItemDefManager *getItemDefManager() = 0;
	// The per-item cache of images, meshes and colours; null until the
	// game has made one.
	virtual IItemVisualsSource *getItemVisuals() = 0;
	// Seconds of the client's animation clock.
	virtual f32 getAnimationTime() = 0;
};

// The cached look of items: images at the current animation time, the
// inventory mesh and the stack colour. The game's item visuals cache
// answers.
class IItemVisualsSource
{
public:
	virtual ~IItemVisualsSource() = default;
	// Current frames; null when the item has no such image.
	virtual video::ITexture *getInventoryTexture(const ItemStack &item, IItemMeshClient *client) = 0;
	virtual video::ITexture *getInventoryOverlayTexture(const ItemStack &item,
			IItemMeshClient *client) = 0;
	// Null when the item has no cached mesh record.
	virtual ItemMesh *getItemMesh(const ItemStack &item, IItemMeshClient *client) = 0;
	// The animations of images with more than one frame, else null.
	virtual const AnimationInfo *getInventoryAnimation(const ItemStack &item,
			IItemMeshClient *client) = 0;
	virtual const AnimationInfo *getInventoryOverlayAnimation(const ItemStack &item,
			IItemMeshClient *client) = 0;
	virtual video::SColor getItemstackColor(const ItemStack &item, IItemMeshClient *client) = 0;
};

// Per mesh buffer of an item mesh: its own colour, the colour last written
// into its vertices (so unchanged colours are not written again), its
// layer and its animation.
struct ItemMeshBufferInfo
{
	explicit ItemMeshBufferInfo(u8 layer_) : layer(layer_) {}
	ItemMeshBufferInfo(u8 layer_, bool override_, video::SColor color) :
		override_color(color), override_color_set(override_), layer(layer_)
	{}
	ItemMeshBufferInfo(u8 layer_, const AnimationInfo *animation) : layer(layer_)
	{
		if (animation)
			animation_info = *animation;
	}
	ItemMeshBufferInfo(u8 layer_, const AnimationInfo *animation, bool override_,
			video::SColor color) :
		ItemMeshBufferInfo(layer_, animation)
	{
		override_color = color;
		override_color_set = override_;
	}
	ItemMeshBufferInfo(u8 layer_, const TileLayer &tile) :
		override_color(tile.color), override_color_set(tile.has_color), layer(layer_)
	{
		if (tile.material_flags & MATERIAL_FLAG_ANIMATION)
			animation_info = AnimationInfo(tile);
	}

	video::SColor override_color;
	video::SColor applied_color;
	bool override_color_set = false;
	bool color_applied = false;
	u8 layer = 0;
	std::optional<AnimationInfo> animation_info;
};

// An item's inventory mesh. Owns one reference to mesh.
struct ItemMesh
{
	ItemMesh() = default;
	~ItemMesh();
	ItemMesh(const ItemMesh &) = delete;
	ItemMesh &operator=(const ItemMesh &) = delete;
	ItemMesh(ItemMesh &&other) noexcept;
	ItemMesh &operator=(ItemMesh &&other) noexcept;

	scene::IMesh *mesh = nullptr;
	std::vector<ItemMeshBufferInfo> buffer_info;
	// A node mesh, shaded by face direction when drawn.
	bool needs_shading = true;
};

// The shared slabs of the power-of-two sizes 16 to 512 and a unit cube.
class ExtrusionMeshCache : public IReferenceCounted
{
public:
	ExtrusionMeshCache();
	~ExtrusionMeshCache() override;
	ExtrusionMeshCache(const ExtrusionMeshCache &) = delete;
	ExtrusionMeshCache &operator=(const ExtrusionMeshCache &) = delete;

	// A slab for a texture of that size with one reference for the
	// caller: a shared one for power-of-two sizes (the next size up from
	// the longer side, at most 512), else one made for this size.
	scene::IMesh *create(core::dimension2d<u32> size);
	// The unit cube with one more reference.
	scene::IMesh *createCube();

private:
	std::map<int, scene::IMesh *> m_extrusion_meshes;
	scene::IMesh *m_cube = nullptr;
};

// The process's cache; made by its first holder (a wield scene node, the
// item visuals cache), gone with the last.
extern ExtrusionMeshCache *g_extrusion_mesh_cache;

// Takes one reference to the process's cache, making it when there is
// none; every call is matched by one releaseExtrusionMeshCache.
void holdExtrusionMeshCache();
void releaseExtrusionMeshCache();

// A new slab of resolution_x columns and resolution_y rows, one unit wide
// and high and a tenth thick, all white, owned by the caller.
scene::SMesh *createExtrusionMesh(int resolution_x, int resolution_y);

// A new alpha-tested slab showing texture (and overlay_texture in a
// second buffer), two units across; null for a null texture.
scene::SMesh *getExtrudedMesh(video::ITexture *texture, video::ITexture *overlay_texture = nullptr);

// A new mesh of the lone node, one buffer per collected tile layer (base
// layers first); buffer_info is rewritten to match.
scene::SMesh *createGenericNodeMesh(IItemMeshClient *client, MapNode n,
		std::vector<ItemMeshBufferInfo> *buffer_info, const ContentFeatures &f);

// The inventory mesh of an item whose inventory image and overlay
// animate as given (frame 0 is the still image; no frames: no image).
void createItemMesh(IItemMeshClient *client, const ItemDefinition &def,
		const AnimationInfo &animation_normal, const AnimationInfo &animation_overlay,
		ItemMesh *result);

// The texture a node tile shows as an extruded image.
video::ITexture *extractTexture(const TileDef &def, const TileLayer &layer, ITextureSource *tsrc);
