// The scene node that shows one item stack in the world: the item in the
// player's hand and the items client objects show (dropped items). It
// picks the look from the wield image, the inventory image or the node's
// tiles or mesh, colours it with the stack's colour, takes the light and
// animation time from its owner each frame, and casts shadows when a
// shadow renderer is there. It draws nothing itself: a child mesh node
// carries the mesh. Main thread only.
#pragma once

#include <vector>

#include "base/system/types.h"
#include "client/render/shadow_caster_list.h"
#include "client/textures/extrusion_mesh.h"
#include "engine/core/aabbox3d.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/SColor.h"
#include "engine/video/material_enums.h"
#include "world/nodes/tile.h"

namespace engine::scene
{
class IMeshSceneNode;
class ISceneManager;
} // namespace engine::scene

// The shadow renderer the wield node registers with: the running rendering
// core's (see client/render/shadow_caster_list.h). Tests hand in their own.
inline void setWieldShadowCasterList(IShadowCasterList *list) { setShadowCasterList(list); }
inline IShadowCasterList *getWieldShadowCasterList() { return getShadowCasterList(); }

class WieldMeshSceneNode : public scene::ISceneNode
{
public:
	WieldMeshSceneNode(scene::ISceneManager *mgr, s32 id = -1);
	~WieldMeshSceneNode() override;
	WieldMeshSceneNode(const WieldMeshSceneNode &) = delete;
	WieldMeshSceneNode &operator=(const WieldMeshSceneNode &) = delete;

	void setExtruded(video::ITexture *texture, video::ITexture *overlay_texture, v3f wield_scale);
	void setExtruded(const TileDef &d0, const TileLayer &l0, const TileDef &d1,
			const TileLayer &l1, v3f wield_scale, ITextureSource *tsrc);
	void setItem(const ItemStack &item, IItemMeshClient *client, bool check_wield_image = true);

	// Writes the stack colour (or each buffer's own) into the vertices
	// of buffers whose colour changed.
	void setColor();

	// Per frame: the light as the shaders' colour parameter, and the
	// current frames of animated images.
	void setLightColorAndAnimation(video::SColor light, f32 animation_time);

	void render() override {}
	const core::aabbox3d<f32> &getBoundingBox() const override { return m_bounding_box; }

	// The child that carries the mesh (for its owner's materials).
	scene::IMeshSceneNode *getMeshSceneNode() const { return m_meshnode; }
	const std::vector<ItemMeshBufferInfo> &getBufferInfo() const { return m_buffer_info; }

private:
	void changeToMesh(scene::IMesh *mesh);
	// Registers with the running shadow renderer, once there is one.
	void joinShadowList();

	scene::IMeshSceneNode *m_meshnode = nullptr;
	video::E_MATERIAL_TYPE m_material_type = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
	bool m_anisotropic_filter;
	bool m_bilinear_filter;
	bool m_trilinear_filter;
	std::vector<ItemMeshBufferInfo> m_buffer_info;
	video::SColor m_base_color;
	// The AnimationInfo records of m_buffer_info share these lists.
	std::shared_ptr<std::vector<FrameSpec>> m_wield_image_frames;
	std::shared_ptr<std::vector<FrameSpec>> m_wield_overlay_frames;
	core::aabbox3d<f32> m_bounding_box;
	IShadowCasterList *m_shadow = nullptr;
};
