// The scene nodes that show an object, one per visual kind, under one
// transformation node that carries the object's place; and their name tag
// and minimap marker.
#include <cmath>
#include <sstream>
#include <unordered_set>

#include "base/system/log.h"
#include "base/math/numeric.h"
#include "base/system/exceptions.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/mesh/mesh_collector.h"
#include "client/mesh/mesh_make_data.h"
#include "client/mesh/mesh_sources.h"
#include "client/mesh/mesh_utilities.h"
#include "client/mesh/minimap.h"
#include "client/mesh/node_mesh_generator.h"
#include "client/objects/camera.h"
#include "client/objects/generic_cao.h"
#include "client/render/shader_source.h"
#include "client/textures/extrusion_mesh.h"
#include "client/textures/item_visuals_manager.h"
#include "client/textures/tile_attribs.h"
#include "client/textures/wield_mesh.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/IBillboardSceneNode.h"
#include "engine/scene/IDummyTransformationSceneNode.h"
#include "engine/scene/IMeshManipulator.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SMesh.h"
#include "engine/video/S3DVertex.h"
#include "world/items/inventory.h"
#include "world/common/content_ids.h"
#include "world/common/gamedef.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/tile.h"

namespace
{

constexpr const char *k_unknown_object_texture = "unknown_object.png";

// Nothing of an object survives a rebuild but the scene graph's own
// reference: the object holds one more while it shows the node.
template <typename Node>
void drop_node(Node *&node)
{
	if (!node)
		return;
	node->remove();
	node->drop();
	node = nullptr;
}

// Writes text once per thread: a warning about a model stays useful once,
// not on every object that uses it.
void log_once(std::ostream &out, const std::string &text)
{
	thread_local std::unordered_set<u64> logged;
	if (logged.insert(murmur_hash_64_ua(text.data(), text.size(), 0xBADBABE)).second)
		out << text << std::endl;
}

} // namespace

namespace
{

// What shows an item when the game has not handed the client its own: the
// session's definitions and textures, no shaders, and an item visuals cache
// of its own for the one call (the wield node copies what it keeps of it;
// textures and palettes belong to the texture source).
class PlainItemMeshes final : public IItemMeshClient
{
public:
	PlainItemMeshes(ITextureSource *tsrc, IGameDef *gamedef, Client *client) :
		m_tsrc(tsrc), m_gamedef(gamedef), m_client(client)
	{
	}
	ITextureSource *getTextureSource() override { return m_tsrc; }
	INodeShaderSource *getNodeShaderSource() override { return nullptr; }
	const NodeDefManager *getNodeDefManager() override { return m_gamedef->getNodeDefManager(); }
	const IItemDefManager *getItemDefManager() override { return m_gamedef->getItemDefManager(); }
	IItemVisualsSource *getItemVisuals() override { return &m_visuals; }
	f32 getAnimationTime() override { return m_client ? m_client->animationTime() : 0.0f; }

private:
	ItemVisualsManager m_visuals;
	ITextureSource *m_tsrc;
	IGameDef *m_gamedef;
	Client *m_client;
};

} // namespace

IGameDef *GenericCAO::gameDef() const
{
	if (m_client)
		return m_client;
	return m_env ? m_env->getGameDef() : nullptr;
}

void GenericCAO::addItemVisual()
{
	IGameDef *gamedef = gameDef();
	ITextureSource *tsrc = textureSource();
	if (!gamedef || !m_scene_manager)
		return;
	IItemMeshClient *items = m_client ? m_client->getItemMeshClient() : nullptr;
	PlainItemMeshes plain(tsrc, gamedef, m_client);
	if (!items) {
		// Without textures an item has no look at all.
		if (!tsrc)
			return;
		items = &plain;
	}
	// The node keeps nothing of the item source past setItem.
	m_item_node = new WieldMeshSceneNode(m_scene_manager, -1);
	m_item_node->setItem(shownItem(), items,
			m_properties.visual == OBJECTVISUAL_WIELDITEM);
	m_item_node->setScale(m_properties.visual_size / 2.0f);
}

ItemStack GenericCAO::shownItem() const
{
	ItemStack item;
	IGameDef *gamedef = gameDef();
	IItemDefManager *idef = gamedef ? gamedef->getItemDefManager() : nullptr;
	if (m_properties.wield_item.empty()) {
		infostream << "textures: " << m_properties.textures.size() << std::endl;
		if (!m_properties.textures.empty()) {
			infostream << "textures[0]: " << m_properties.textures[0] << std::endl;
			item = ItemStack(m_properties.textures[0], 1, 0, idef);
		}
	} else {
		infostream << "serialized form: " << m_properties.wield_item << std::endl;
		try {
			item.deSerialize(m_properties.wield_item, idef);
		} catch (SerializationError &e) {
			warningstream << "GenericCAO: unreadable wield_item \"" << m_properties.wield_item
					<< "\": " << e.what() << std::endl;
			item.clear();
		}
	}
	return item;
}

void GenericCAO::setObjectMaterials(engine::scene::ISceneNode *node, bool skinning)
{
	const ObjectVisual visual = m_properties.visual;
	m_material_type = -1;
	if (visual != OBJECTVISUAL_ITEM && visual != OBJECTVISUAL_WIELDITEM &&
			visual != OBJECTVISUAL_NODE && m_client) {
		auto *shaders = dynamic_cast<IWritableShaderSource *>(m_client->getShaderSource());
		if (shaders) {
			MaterialType kind;
			if (m_properties.shaded && m_properties.glow == 0)
				kind = m_properties.use_texture_alpha ? TILE_MATERIAL_ALPHA : TILE_MATERIAL_BASIC;
			else
				kind = m_properties.use_texture_alpha ? TILE_MATERIAL_PLAIN_ALPHA
								      : TILE_MATERIAL_PLAIN;
			ShaderFeatures features;
			features.skinning = skinning;
			const u32 id = shaders->getShader("object_shader", kind, 0, features);
			m_material_type = shaders->getShaderInfo(id).material;
		}
	}
	if (!node)
		return;
	for (u32 i = 0; i < node->getMaterialCount(); i++) {
		video::SMaterial &material = node->getMaterial(i);
		if (m_material_type != -1)
			material.MaterialType = m_material_type;
		material.FogEnable = true;
		for (video::SMaterialLayer &layer : material.Layers) {
			layer.MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
			layer.MagFilter = video::ETMAGF_NEAREST;
		}
	}
}

void GenericCAO::addToScene(ITextureSource *tsrc, engine::scene::ISceneManager *smgr)
{
	m_scene_manager = smgr;
	if (tsrc)
		m_tsrc = tsrc;
	if (!smgr || getSceneNode())
		return;
	m_rebuild_visuals = false;
	if (!m_properties.is_visible)
		return;

	const char *visual_name = enum_to_string(es_ObjectVisual, m_properties.visual);
	infostream << "GenericCAO::addToScene(): " << (visual_name ? visual_name : "(null)")
			<< std::endl;

	if (!m_transform_node) {
		m_transform_node = smgr->addDummyTransformationSceneNode(smgr->getRootSceneNode(), -1);
		m_transform_node->grab();
	}

	switch (m_properties.visual) {
	case OBJECTVISUAL_UPRIGHT_SPRITE:
		addUprightSprite();
		break;
	case OBJECTVISUAL_CUBE:
		addCube();
		break;
	case OBJECTVISUAL_MESH:
		addMesh();
		break;
	case OBJECTVISUAL_ITEM:
	case OBJECTVISUAL_WIELDITEM:
		addItemVisual();
		break;
	case OBJECTVISUAL_NODE:
		addNodeVisual();
		break;
	default:
		addSprite();
		break;
	}

	if (m_damage_overlay_timer < 0.0f)
		updateTextures(m_texture_mod);

	if (engine::scene::ISceneNode *node = getSceneNode()) {
		node->setParent(m_transform_node);
		m_shadow_casters = getShadowCasterList();
		if (m_shadow_casters)
			m_shadow_casters->addNodeToShadowList(node, 1);
	}

	updateNametag();
	syncMinimapMarker();
	updateNodePos();
	updateAttachments();
	applyLightColor();
	updateMeshCulling();

	if (m_animated_node) {
		// Models made for more textures than the object names: each
		// missing one repeats the one before.
		engine::scene::IAnimatedMesh *mesh = m_animated_node->getMesh();
		u32 highest_slot = 0;
		for (u32 i = 0; i < mesh->getMeshBufferCount(); i++)
			highest_slot = std::max(highest_slot, mesh->getTextureSlot(i));
		const size_t textures = m_properties.textures.size();
		if (textures > 0 && textures <= highest_slot) {
			std::ostringstream text;
			text << "GenericCAO::addToScene(): Model " << m_properties.mesh << " is missing "
					<< (highest_slot + 1 - textures) << " more texture(s), this is deprecated.";
			log_once(warningstream, text.str());
			for (u32 i = 1; i < m_animated_node->getMaterialCount(); i++) {
				video::SMaterial &material = m_animated_node->getMaterial(i);
				if (!material.getTexture(0))
					material.setTexture(0, m_animated_node->getMaterial(i - 1).getTexture(0));
			}
		}
	}

	const auto pending = std::move(m_pending_track_anims);
	m_pending_track_anims.clear();
	for (const auto &[track, spec] : pending)
		applyTrackAnimation(track, spec);
}

void GenericCAO::addSprite()
{
	m_sprite_node = m_scene_manager->addBillboardSceneNode(m_transform_node,
			core::dimension2d<f32>(10, 10), v3f(0, 0, 0), -1);
	m_sprite_node->grab();
	setObjectMaterials(m_sprite_node, false);
	m_sprite_node->setSize(core::dimension2d<f32>(m_properties.visual_size.X * 10.0f,
			m_properties.visual_size.Y * 10.0f));
	if (m_sprite_node->getMaterialCount() > 0) {
		core::matrix4 matrix;
		m_sprite_node->getMaterial(0).setTextureMatrix(0, matrix);
		if (m_properties.visual != OBJECTVISUAL_SPRITE) {
			ITextureSource *tsrc = textureSource();
			m_sprite_node->getMaterial(0).setTexture(0,
					tsrc ? tsrc->getTextureForMesh(k_unknown_object_texture) : nullptr);
		}
	}
}

void GenericCAO::addUprightSprite()
{
	setObjectMaterials(nullptr, false);
	const f32 dx = m_properties.visual_size.X * 5.0f;
	const f32 dy = m_properties.visual_size.Y * 5.0f;
	// A player's sprite stands on its origin; an entity's is centred.
	const f32 bottom = m_is_player ? 0.0f : -dy;
	const f32 top = m_is_player ? 2.0f * dy : dy;
	const video::SColor white(0xFFFFFFFF);
	const u16 indices[] = {0, 1, 2, 2, 3, 0};

	auto *mesh = new engine::scene::SMesh();
	for (int side = 0; side < 2; side++) {
		const f32 nz = side == 0 ? 1.0f : -1.0f;
		video::S3DVertex v[4] = {
				video::S3DVertex(-dx, bottom, 0, 0, 0, nz, white, 1, 1),
				video::S3DVertex(dx, bottom, 0, 0, 0, nz, white, 0, 1),
				video::S3DVertex(dx, top, 0, 0, 0, nz, white, 0, 0),
				video::S3DVertex(-dx, top, 0, 0, 0, nz, white, 1, 0),
		};
		if (side == 1) {
			// Seen from behind the texture is the right way round.
			std::swap(v[0].Pos, v[1].Pos);
			std::swap(v[2].Pos, v[3].Pos);
		}
		auto *buf = new engine::scene::CMeshBuffer<video::S3DVertex>();
		buf->append(v, 4, indices, 6);
		video::SMaterial &material = buf->getMaterial();
		if (m_material_type != -1)
			material.MaterialType = m_material_type;
		material.FogEnable = true;
		for (video::SMaterialLayer &layer : material.Layers) {
			layer.MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
			layer.MagFilter = video::ETMAGF_NEAREST;
		}
		material.ColorParam = white;
		buf->recalculateBoundingBox();
		mesh->addMeshBuffer(buf);
		buf->drop();
	}
	mesh->recalculateBoundingBox();
	m_mesh_node = m_scene_manager->addMeshSceneNode(mesh, m_transform_node);
	m_mesh_node->grab();
	mesh->drop();
}

void GenericCAO::addCube()
{
	engine::scene::SMesh *mesh = createCubeMesh(v3f(10, 10, 10));
	m_mesh_node = m_scene_manager->addMeshSceneNode(mesh, m_transform_node);
	m_mesh_node->grab();
	mesh->drop();
	m_mesh_node->setScale(m_properties.visual_size);
	setObjectMaterials(m_mesh_node, false);
	for (u32 i = 0; i < m_mesh_node->getMaterialCount(); i++)
		m_mesh_node->getMaterial(i).BackfaceCulling = m_properties.backface_culling;
}

void GenericCAO::addNodeVisual()
{
	const NodeDefManager *ndef = nullptr;
	if (m_client)
		ndef = m_client->getNodeDefManager();
	else if (m_env)
		ndef = m_env->getGameDef()->getNodeDefManager();
	if (!ndef)
		return;

	// The node alone, with air around it, meshed as a block would be.
	MeshMakeData input(ndef, 1, MeshGrid(1));
	input.fillSingleNode(m_properties.node, MapNode(CONTENT_AIR));
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator(&input, &collector).generate();

	const ContentFeatures &f = ndef->get(m_properties.node);
	// The node's own tiles may be layers of array textures: the shader is
	// chosen by the texture kind, as for the wielded node.
	IItemMeshClient *items = m_client ? m_client->getItemMeshClient() : nullptr;
	INodeShaderSource *shaders = items ? items->getNodeShaderSource() : nullptr;
	m_animated_node_buffers.clear();
	auto *mesh = new engine::scene::SMesh();
	for (int layer = 0; layer < MAX_TILE_LAYERS; layer++) {
		for (PreMeshBuffer &p : collector.m_prebuffers[layer]) {
			const video::SColor tint = p.layer.color;
			for (video::S3DVertex &v : p.vertices)
				v.Color = video::SColor(255, tint.getRed(), tint.getGreen(), tint.getBlue());
			auto *buf = new engine::scene::CMeshBuffer<video::S3DVertex>();
			buf->append(p.vertices.data(), (u32)p.vertices.size(), p.indices.data(),
					(u32)p.indices.size());
			if ((p.layer.material_flags & MATERIAL_FLAG_ANIMATION) && p.layer.frames) {
				ObjectAnimatedBuffer animated;
				animated.buffer_index = mesh->getMeshBufferCount();
				animated.frame_length_ms = p.layer.animation_frame_length_ms;
				animated.frame_count = p.layer.animation_frame_count;
				for (const FrameSpec &frame : *p.layer.frames)
					animated.frames.push_back(frame.texture);
				m_animated_node_buffers.push_back(std::move(animated));
			}
			video::SMaterial &material = buf->getMaterial();
			p.layer.applyMaterialOptions(material, layer);
			if (shaders)
				getAdHocNodeShader(material, shaders, "object_shader", f.alpha, layer);
			buf->recalculateBoundingBox();
			mesh->addMeshBuffer(buf);
			buf->drop();
		}
	}
	mesh->recalculateBoundingBox();
	m_mesh_node = m_scene_manager->addMeshSceneNode(mesh, m_transform_node);
	m_mesh_node->grab();
	m_mesh_node->setSharedMaterials(true);
	mesh->drop();
	m_mesh_node->setScale(m_properties.visual_size);
	setObjectMaterials(m_mesh_node, false);
}

void GenericCAO::addMesh()
{
	engine::scene::IAnimatedMesh *mesh =
			m_client ? m_client->getMesh(m_properties.mesh) : nullptr;
	if (!mesh) {
		errorstream << "GenericCAO::addToScene(): Could not load mesh " << m_properties.mesh
				<< std::endl;
		return;
	}
	if (!checkMeshNormals(mesh)) {
		infostream << "GenericCAO: recalculating normals for mesh " << m_properties.mesh
				<< std::endl;
		m_scene_manager->getMeshManipulator()->recalculateNormals(mesh, true, false);
	}
	m_animated_node = m_scene_manager->addAnimatedMeshSceneNode(mesh, m_transform_node);
	m_animated_node->grab();
	m_animated_node->setOnAnimateCallback([this](f32 dtime) { animateBoneOverrides(dtime); });
	mesh->drop();
	m_animated_node->setScale(m_properties.visual_size);
	setMeshColor(mesh, video::SColor(0xFFFFFFFF));
	setObjectMaterials(m_animated_node, mesh->needsHwSkinning());
	for (u32 i = 0; i < m_animated_node->getMaterialCount(); i++)
		m_animated_node->getMaterial(i).BackfaceCulling = m_properties.backface_culling;
}

void GenericCAO::removeFromScene(bool permanent)
{
	if (permanent && m_env)
		clearParentAttachment();

	if (m_shadow_casters) {
		if (engine::scene::ISceneNode *node = getSceneNode())
			m_shadow_casters->removeNodeFromShadowList(node);
		m_shadow_casters = nullptr;
	}

	if (m_mesh_node)
		drop_node(m_mesh_node);
	else if (m_animated_node)
		drop_node(m_animated_node);
	else if (m_item_node)
		drop_node(m_item_node);
	else if (m_sprite_node)
		drop_node(m_sprite_node);

	m_animated_node_buffers.clear();
	drop_node(m_transform_node);

	removeNametag();

	if (m_minimap_marker) {
		if (Minimap *minimap = m_client ? m_client->getMinimap() : nullptr)
			minimap->removeMarker(&m_minimap_marker);
		m_minimap_marker = nullptr;
	}
}

void GenericCAO::updateNametag()
{
	if (m_is_local_player)
		return;
	Camera *camera = m_client ? m_client->getCamera() : nullptr;
	engine::scene::ISceneNode *node = getSceneNode();
	if (camera && node && !m_properties.nametag.empty() &&
			m_properties.nametag_color.getAlpha() != 0) {
		Nametag tag;
		tag.parent_node = node;
		tag.text = m_properties.nametag;
		tag.textcolor = m_properties.nametag_color;
		tag.bgcolor = m_properties.nametag_bgcolor;
		tag.font_size = m_properties.nametag_fontsize;
		tag.pos = v3f(0.0f, m_properties.selectionbox.MaxEdge.Y + 0.3f, 0.0f);
		tag.scale_z = m_properties.nametag_scale_z;
		if (m_nametag)
			*m_nametag = tag;
		else
			m_nametag = camera->addNametag(tag);
		return;
	}
	removeNametag();
}

void GenericCAO::removeNametag()
{
	if (!m_nametag)
		return;
	if (Camera *camera = m_client ? m_client->getCamera() : nullptr)
		camera->removeNametag(m_nametag);
	m_nametag = nullptr;
}

CameraMode GenericCAO::assumedCameraMode() const
{
	const Camera *camera = m_client ? m_client->getCamera() : nullptr;
	return camera ? camera->getCameraMode() : CAMERA_MODE_FIRST;
}

void GenericCAO::updateNodePos()
{
	if (getParent())
		return;
	engine::scene::ISceneNode *node = getSceneNode();
	if (!node || !m_transform_node)
		return;

	const v3s16 offset = m_env ? m_env->getCameraOffset() : v3s16(0, 0, 0);
	core::matrix4 &matrix = m_transform_node->getRelativeTransformationMatrix();
	matrix.setTranslation(
			m_position_smoother.current - v3f(offset.X, offset.Y, offset.Z) * 10.0f);
	// Objects attached below take this transform as it is, without walking
	// up to it: it is brought up to date here, where it changes.
	if (node == m_sprite_node) {
		// Billboards face the camera.
		if (!m_attach_children.empty())
			m_transform_node->updateAbsolutePosition();
		return;
	}

	const v3f rot = m_is_local_player ? m_rotation : m_rotation_smoother.current;
	constexpr f32 k_to_radians = 0.017453292f;
	const f32 a = -rot.X * k_to_radians, b = -rot.Y * k_to_radians, c = -rot.Z * k_to_radians;
	const f32 sa = std::sin(a), ca = std::cos(a);
	const f32 sb = std::sin(b), cb = std::cos(b);
	const f32 sc = std::sin(c), cc = std::cos(c);
	matrix[0] = sa * sb * sc + cb * cc;
	matrix[1] = ca * sc;
	matrix[2] = sa * cb * sc - sb * cc;
	matrix[4] = sa * sb * cc - cb * sc;
	matrix[5] = ca * cc;
	matrix[6] = sa * cb * cc + sb * sc;
	matrix[8] = ca * sb;
	matrix[9] = -sa;
	matrix[10] = ca * cb;
	if (!m_attach_children.empty())
		m_transform_node->updateAbsolutePosition();
}
