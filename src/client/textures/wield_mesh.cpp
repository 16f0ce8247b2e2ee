#include "client/textures/wield_mesh.h"

#include <algorithm>
#include <memory>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "client/mesh/mesh_utilities.h"
#include "client/textures/tile_attribs.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SMesh.h"
#include "engine/video/ITexture.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/nodes/node_visuals.h"
#include "world/nodes/nodedef.h"

namespace
{

// Textures whose smaller side reaches this are filtered as the settings
// ask; smaller ones stay crisp pixel art.
constexpr u32 k_large_texture_side = 192;

const video::SColor k_white(0xFFFFFFFF);

} // namespace

WieldMeshSceneNode::WieldMeshSceneNode(scene::ISceneManager *mgr, s32 id) :
	scene::ISceneNode(mgr->getRootSceneNode(), mgr, id)
{
	m_anisotropic_filter = g_settings && g_settings->getFlag("anisotropic_filter");
	m_bilinear_filter = g_settings && g_settings->getFlag("bilinear_filter");
	m_trilinear_filter = g_settings && g_settings->getFlag("trilinear_filter");

	holdExtrusionMeshCache();

	setAutomaticCulling(scene::CULL_OFF);

	scene::IMesh *cube = g_extrusion_mesh_cache->createCube();
	m_meshnode = mgr->addMeshSceneNode(cube, this, -1, v3f(0, 0, 0), v3f(0, 0, 0), v3f(1, 1, 1),
			false);
	cube->drop();
	m_meshnode->setVisible(false);

	joinShadowList();
}

void WieldMeshSceneNode::joinShadowList()
{
	if (m_shadow)
		return;
	m_shadow = getShadowCasterList();
	if (m_shadow)
		m_shadow->addNodeToShadowList(m_meshnode, 1);
}

WieldMeshSceneNode::~WieldMeshSceneNode()
{
	if (m_shadow)
		m_shadow->removeNodeFromShadowList(m_meshnode);
	releaseExtrusionMeshCache();
}

void WieldMeshSceneNode::setExtruded(video::ITexture *texture, video::ITexture *overlay_texture,
		v3f wield_scale)
{
	if (!texture) {
		scene::IMesh *cube = g_extrusion_mesh_cache->createCube();
		changeToMesh(cube);
		cube->drop();
		return;
	}

	scene::IMesh *shared = g_extrusion_mesh_cache->create(texture->getOriginalSize());
	scene::SMesh *mesh = cloneStaticMesh(shared);
	shared->drop();
	mesh->getMeshBuffer(0)->getMaterial().setTexture(0, texture);
	if (overlay_texture) {
		scene::IMeshBuffer *copy = cloneMeshBuffer(mesh->getMeshBuffer(0));
		copy->getMaterial().setTexture(0, overlay_texture);
		mesh->addMeshBuffer(copy);
		copy->drop();
	}
	mesh->recalculateBoundingBox();
	changeToMesh(mesh);
	mesh->drop();
	m_meshnode->setScale(wield_scale * 40.0f);

	for (u32 i = 0; i < m_meshnode->getMaterialCount(); ++i) {
		video::SMaterial &material = m_meshnode->getMaterial(i);
		material.Layers[0].WrapU = video::ETC_CLAMP_TO_EDGE;
		material.Layers[0].WrapV = video::ETC_CLAMP_TO_EDGE;
		material.MaterialType = m_material_type;
		material.TypeParam = 0.5f;
		material.BackfaceCulling = true;
		material.UseMipMaps = false;
		for (video::SMaterialLayer &layer : material.Layers) {
			const video::ITexture *t = layer.Texture;
			if (!t)
				continue;
			const core::dimension2d<u32> size = t->getOriginalSize();
			const bool large = std::min(size.Width, size.Height) >= k_large_texture_side;
			setMaterialFilters(layer, large && m_bilinear_filter, large && m_trilinear_filter,
					m_anisotropic_filter);
		}
	}
}

void WieldMeshSceneNode::setExtruded(const TileDef &d0, const TileLayer &l0, const TileDef &d1,
		const TileLayer &l1, v3f wield_scale, ITextureSource *tsrc)
{
	video::ITexture *texture = extractTexture(d0, l0, tsrc);
	video::ITexture *overlay = nullptr;
	if (!l1.empty() && (l1.material_flags & MATERIAL_FLAG_ANIMATION) && l1.frames &&
			!l1.frames->empty())
		overlay = l1.frames->front().texture;
	else if (!d1.name.empty())
		overlay = tsrc->getTextureForMesh(d1.name);
	setExtruded(texture, overlay, wield_scale);

	m_buffer_info.clear();
	m_buffer_info.emplace_back(0, l0);
	m_buffer_info.emplace_back(1, l1);
}

void WieldMeshSceneNode::setItem(const ItemStack &item, IItemMeshClient *client,
		bool check_wield_image)
{
	ITextureSource *tsrc = client->getTextureSource();
	const IItemDefManager *idef = client->getItemDefManager();
	IItemVisualsSource *item_visuals = client->getItemVisuals();
	INodeShaderSource *shaders = client->getNodeShaderSource();
	const NodeDefManager *ndef = client->getNodeDefManager();
	const ItemDefinition &def = item.getDefinition(idef);
	const ContentFeatures &f = ndef->get(def.name);
	static const NodeVisuals k_no_visuals;
	const NodeVisuals &visuals = f.visuals ? *f.visuals : k_no_visuals;

	if (shaders) {
		const u32 id = shaders->getNodeShader("object_shader", TILE_MATERIAL_BASIC, NDT_NORMAL, false);
		m_material_type = (video::E_MATERIAL_TYPE)shaders->getShaderInfo(id).material;
	}

	m_buffer_info.clear();
	m_base_color = item_visuals ? item_visuals->getItemstackColor(item, client) : def.color;
	const ItemImageDef wield_image = item.getWieldImage(idef);
	const ItemImageDef wield_overlay = item.getWieldOverlay(idef);
	const v3f wield_scale = item.getWieldScale(idef);

	if (check_wield_image && !wield_image.name.empty()) {
		// The frames of one image and, when it animates, the record that
		// turns them.
		auto image_of = [&](const ItemImageDef &image, std::shared_ptr<std::vector<FrameSpec>> &frames,
						u8 layer, bool white) -> video::ITexture * {
			int frame_length_ms = 0;
			frames = std::make_shared<std::vector<FrameSpec>>(
					createAnimationFrames(tsrc, image.name, image.animation, frame_length_ms));
			AnimationInfo animation;
			video::ITexture *texture = nullptr;
			const AnimationInfo *animated = nullptr;
			if (!frames->empty()) {
				texture = frames->front().texture;
				animation.frame_length_ms = (u16)frame_length_ms;
				animation.frame_count = (u16)frames->size();
				animation.frames = frames;
				animated = &animation;
			} else {
				texture = tsrc->getTexture(image.name);
			}
			m_buffer_info.emplace_back(layer, animated, white, k_white);
			return texture;
		};
		video::ITexture *texture = image_of(wield_image, m_wield_image_frames, 0, false);
		video::ITexture *overlay = nullptr;
		if (!wield_overlay.name.empty())
			overlay = image_of(wield_overlay, m_wield_overlay_frames, 1, true);
		setExtruded(texture, overlay, wield_scale);
		setColor();
		return;
	}

	if (def.type == ITEM_NODE) {
		switch (f.drawtype) {
		case NDT_AIRLIKE:
			setExtruded(tsrc->getTexture("no_texture_airlike.png"), nullptr, v3f(1, 1, 1));
			m_buffer_info.clear();
			m_buffer_info.emplace_back(0);
			setColor();
			return;
		case NDT_FLOWINGLIQUID:
		case NDT_TORCHLIKE:
		case NDT_SIGNLIKE:
		case NDT_PLANTLIKE:
		case NDT_RAILLIKE: {
			v3f scale = wield_scale;
			if (f.drawtype == NDT_FLOWINGLIQUID)
				scale.Z *= 0.1f;
			setExtruded(f.tiledef[0], visuals.tiles[0].layers[0], f.tiledef_overlay[0],
					visuals.tiles[0].layers[1], scale, tsrc);
			break;
		}
		case NDT_PLANTLIKE_ROOTED:
			setExtruded(f.tiledef_special[0], visuals.special_tiles[0].layers[0], TileDef(),
					TileLayer(), wield_scale, tsrc);
			break;
		default: {
			content_t id = CONTENT_IGNORE;
			ndef->getId(def.name, id);
			MapNode n(id, 0, def.place_param2.value_or(0));
			scene::SMesh *mesh = createGenericNodeMesh(client, n, &m_buffer_info, f);
			changeToMesh(mesh);
			mesh->drop();
			m_meshnode->setScale(wield_scale * 30.0f / (f.visual_scale * 10.0f));
			break;
		}
		}

		for (u32 i = 0; i < m_meshnode->getMaterialCount(); ++i) {
			video::SMaterial &material = m_meshnode->getMaterial(i);
			const bool overlay = i < m_buffer_info.size() && m_buffer_info[i].layer == 1;
			if (shaders)
				getAdHocNodeShader(material, shaders, "object_shader", f.alpha, overlay ? 1 : 0);
			for (video::SMaterialLayer &layer : material.Layers)
				setMaterialFilters(layer, m_bilinear_filter, m_trilinear_filter,
						m_anisotropic_filter);
		}
		setColor();
		return;
	}

	video::ITexture *inventory = nullptr;
	video::ITexture *overlay = nullptr;
	const AnimationInfo *animation = nullptr;
	const AnimationInfo *overlay_animation = nullptr;
	if (item_visuals) {
		inventory = item_visuals->getInventoryTexture(item, client);
		overlay = item_visuals->getInventoryOverlayTexture(item, client);
		animation = item_visuals->getInventoryAnimation(item, client);
		overlay_animation = item_visuals->getInventoryOverlayAnimation(item, client);
	}
	if (inventory)
		setExtruded(inventory, overlay, wield_scale);
	else
		setExtruded(tsrc->getTexture("no_texture.png"), nullptr, wield_scale);
	m_buffer_info.emplace_back(0, animation);
	m_buffer_info.emplace_back(1, overlay_animation, true, k_white);
	setColor();
}

void WieldMeshSceneNode::setColor()
{
	scene::IMesh *mesh = m_meshnode->getMesh();
	if (!mesh)
		return;
	const u32 count = std::min<u32>(mesh->getMeshBufferCount(), (u32)m_buffer_info.size());
	for (u32 i = 0; i < count; ++i) {
		ItemMeshBufferInfo &info = m_buffer_info[i];
		video::SColor color = info.override_color_set ? info.override_color : m_base_color;
		color.setAlpha(255);
		if (info.color_applied && info.applied_color == color)
			continue;
		info.color_applied = true;
		info.applied_color = color;
		scene::IMeshBuffer *buf = mesh->getMeshBuffer(i);
		setMeshBufferColor(buf, color);
	}
}

void WieldMeshSceneNode::setLightColorAndAnimation(video::SColor light, f32 animation_time)
{
	if (!m_meshnode)
		return;
	// The camera's hand is made before the game's rendering core and its
	// shadow renderer: it joins the renderer's list once there is one, or
	// it would sample an empty shadow unit and read as shaded everywhere.
	joinShadowList();
	for (u32 i = 0; i < m_meshnode->getMaterialCount(); ++i) {
		video::SMaterial &material = m_meshnode->getMaterial(i);
		material.ColorParam = light;
		if (i < m_buffer_info.size() && m_buffer_info[i].animation_info)
			m_buffer_info[i].animation_info->updateTexture(material, animation_time);
	}
}

void WieldMeshSceneNode::changeToMesh(scene::IMesh *mesh)
{
	m_meshnode->setMesh(mesh);
	mesh->setHardwareMappingHint(scene::EHM_STATIC, scene::EBT_VERTEX_AND_INDEX);
	m_meshnode->setVisible(true);
	// The new mesh brought materials of its own, without the shadow map in
	// their layer 3: joining the list again puts the map there.
	if (m_shadow) {
		m_shadow->removeNodeFromShadowList(m_meshnode);
		m_shadow->addNodeToShadowList(m_meshnode, 1);
	}
}
