// What changes on an object's scene nodes after they are made: textures
// with the server's modifier and the damage flash, the sprite-sheet frame
// (by time and by the angle it is seen from), the light at the object's
// place, and the culling that keeps the local player's own body out of a
// first-person view.
#include <cmath>

#include "base/settings/settings.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/mesh/mesh_sources.h"
#include "client/objects/generic_cao.h"
#include "client/textures/wield_mesh.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/IBillboardSceneNode.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SMesh.h"
#include "engine/video/ITexture.h"
#include "engine/video/S3DVertex.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/voxel_line_iterator.h"

namespace
{

constexpr const char *k_missing_texture = "no_texture.png";
// Textures this large (on their shorter side) are filtered as the
// settings ask; smaller ones keep their pixels sharp.
constexpr u32 k_filtered_texture_size = 192;
// A view-angle sheet column counts as facing within this many degrees.
constexpr f32 k_view_angle_slack = 45.1f;

f32 wrap_degrees_180(f32 x)
{
	x = std::fmod(x + 180.0f, 360.0f);
	if (x < 0.0f)
		x += 360.0f;
	return x - 180.0f;
}

} // namespace

void setMaterialTextureAndFilters(video::SMaterial &material, const std::string &texture_string,
		ITextureSource *tsrc)
{
	const bool trilinear = is_yes(g_settings->get("trilinear_filter"));
	const bool bilinear = is_yes(g_settings->get("bilinear_filter"));
	const bool anisotropic = is_yes(g_settings->get("anisotropic_filter"));
	video::ITexture *texture = tsrc ? tsrc->getTextureForMesh(texture_string) : nullptr;
	if (!texture)
		return;
	material.setTexture(0, texture);
	const core::dimension2d<u32> size = texture->getOriginalSize();
	const bool large = std::min(size.Width, size.Height) >= k_filtered_texture_size;
	for (video::SMaterialLayer &layer : material.Layers) {
		if (large && trilinear)
			layer.MinFilter = video::ETMINF_LINEAR_MIPMAP_LINEAR;
		else if (large && bilinear)
			layer.MinFilter = video::ETMINF_LINEAR_MIPMAP_NEAREST;
		else
			layer.MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
		layer.MagFilter = large && (bilinear || trilinear) ? video::ETMAGF_LINEAR
								    : video::ETMAGF_NEAREST;
		layer.Anisotropy = anisotropic ? 255 : 0;
	}
}

void GenericCAO::updateTextures(std::string mod)
{
	m_previous_texture_mod = m_texture_mod;
	m_texture_mod = mod;
	ITextureSource *tsrc = textureSource();
	const std::vector<std::string> &textures = m_properties.textures;
	auto name = [&](size_t i) {
		return (i < textures.size() ? textures[i] : std::string(k_missing_texture)) + mod;
	};

	if (m_sprite_node && m_properties.visual == OBJECTVISUAL_SPRITE) {
		if (m_sprite_node->getMaterialCount() > 0)
			setMaterialTextureAndFilters(m_sprite_node->getMaterial(0), name(0), tsrc);
	} else if (m_animated_node && m_properties.visual == OBJECTVISUAL_MESH) {
		engine::scene::IAnimatedMesh *mesh = m_animated_node->getMesh();
		for (u32 i = 0; i < m_animated_node->getMaterialCount(); i++) {
			const u32 slot = mesh && i < mesh->getMeshBufferCount() ? mesh->getTextureSlot(i) : i;
			if (slot >= textures.size() || textures[slot].empty())
				continue;
			video::SMaterial &material = m_animated_node->getMaterial(i);
			material.BackfaceCulling = m_properties.backface_culling;
			setMaterialTextureAndFilters(material, textures[slot] + mod, tsrc);
		}
	} else if (m_mesh_node && m_properties.visual == OBJECTVISUAL_UPRIGHT_SPRITE) {
		if (m_mesh_node->getMaterialCount() >= 2) {
			setMaterialTextureAndFilters(m_mesh_node->getMaterial(0), name(0), tsrc);
			setMaterialTextureAndFilters(m_mesh_node->getMaterial(1),
					textures.size() >= 2 ? textures[1] + mod : name(0), tsrc);
		}
		if (m_properties.glow < 0)
			setMeshColorWhite();
	} else if (m_mesh_node && m_properties.visual == OBJECTVISUAL_CUBE) {
		for (u32 i = 0; i < 6 && i < m_mesh_node->getMaterialCount(); i++)
			setMaterialTextureAndFilters(m_mesh_node->getMaterial(i), name(i), tsrc);
	}

	if (m_is_local_player)
		updateMeshCulling();
}

void GenericCAO::setMeshColorWhite()
{
	engine::scene::IMesh *mesh = m_mesh_node ? m_mesh_node->getMesh() : nullptr;
	if (!mesh)
		return;
	for (u32 b = 0; b < mesh->getMeshBufferCount(); b++) {
		engine::scene::IVertexBuffer *vertices = mesh->getMeshBuffer(b)->getVertexBuffer();
		if (vertices->getType() != video::EVT_STANDARD)
			continue;
		auto *v = static_cast<video::S3DVertex *>(vertices->getData());
		for (u32 i = 0; i < vertices->getCount(); i++)
			v[i].Color = video::SColor(0xFFFFFFFF);
		vertices->setDirty();
	}
}

void GenericCAO::updateTextureAnim()
{
	if (m_sprite_node) {
		engine::scene::ICameraSceneNode *camera =
				m_sprite_node->getSceneManager()->getActiveCamera();
		if (!camera || m_sprite_node->getMaterialCount() == 0)
			return;
		v3f d = m_sprite_node->getAbsolutePosition() - camera->getAbsolutePosition();
		if (d.getLength() > 0.0f)
			d.normalize();
		s32 column = m_sprite_base_frame.X;
		const s32 row = m_sprite_base_frame.Y;
		if (m_sprite_by_view_angle)
			column += viewAngleColumn(d);
		core::matrix4 matrix = m_sprite_node->getMaterial(0).getTextureMatrix(0);
		// Texture coordinates are (u, v, 1): scale on the diagonal,
		// translation in the third row.
		matrix[0] = m_frame_size.X;
		matrix[5] = m_frame_size.Y;
		matrix[8] = column * m_frame_size.X;
		matrix[9] = (row + m_sprite_frame) * m_frame_size.Y;
		m_sprite_node->getMaterial(0).setTextureMatrix(0, matrix);
	} else if (m_mesh_node && m_properties.visual == OBJECTVISUAL_NODE) {
		f32 time = m_client ? m_client->animationTime() : 0.0f;
		if (!(time >= 0.0f && time < 1e9f))
			time = 0.0f;
		engine::scene::IMesh *mesh = m_mesh_node->getMesh();
		for (ObjectAnimatedBuffer &entry : m_animated_node_buffers) {
			if (entry.frame_count == 0 || entry.frames.empty())
				continue;
			const u32 length = std::max<u32>(entry.frame_length_ms, 1);
			const s32 frame = (s32)((u64)(time * 1000.0f / length) % entry.frame_count);
			if (frame == entry.current_frame || (size_t)frame >= entry.frames.size())
				continue;
			entry.current_frame = frame;
			engine::scene::IMeshBuffer *buf =
					mesh ? mesh->getMeshBuffer(entry.buffer_index) : nullptr;
			if (buf)
				buf->getMaterial().setTexture(0, entry.frames[frame]);
		}
	} else if (m_mesh_node && m_properties.visual == OBJECTVISUAL_UPRIGHT_SPRITE) {
		const f32 c = m_sprite_base_frame.X;
		const f32 r = m_sprite_base_frame.Y + m_sprite_frame;
		const f32 w = m_frame_size.X, h = m_frame_size.Y;
		const v2f tcoords[4] = {
				v2f((c + 1) * w, (r + 1) * h),
				v2f(c * w, (r + 1) * h),
				v2f(c * w, r * h),
				v2f((c + 1) * w, r * h),
		};
		engine::scene::IMesh *mesh = m_mesh_node->getMesh();
		for (u32 b = 0; mesh && b < mesh->getMeshBufferCount() && b < 2; b++) {
			engine::scene::IVertexBuffer *vertices = mesh->getMeshBuffer(b)->getVertexBuffer();
			for (u32 i = 0; i < 4 && i < vertices->getCount(); i++)
				vertices->getTCoords(i) = tcoords[i];
			vertices->setDirty();
		}
	}
}

s32 GenericCAO::viewAngleColumn(v3f d) const
{
	if (d.Y > 0.75f)
		return 5;
	if (d.Y < -0.75f)
		return 4;
	const f32 dir = wrap_degrees_180(
			std::atan2(d.Z, d.X) * (180.0f / 3.14159265f) - m_rotation.Y);
	if (std::fabs(wrap_degrees_180(dir)) <= k_view_angle_slack)
		return 2;
	if (std::fabs(wrap_degrees_180(dir - 90.0f)) <= k_view_angle_slack)
		return 3;
	if (std::fabs(wrap_degrees_180(dir - 180.0f)) <= k_view_angle_slack)
		return 0;
	if (std::fabs(wrap_degrees_180(dir + 90.0f)) <= k_view_angle_slack)
		return 1;
	return 4;
}

u32 GenericCAO::computeLightColor() const
{
	const s32 glow = m_properties.glow;
	u8 day = 15, night = 0;
	const v3f box_min = m_properties.collisionbox.MinEdge * 10.0f;
	const v3f box_max = m_properties.collisionbox.MaxEdge * 10.0f;
	v3f samples[3] = {m_position + box_min, m_position + box_max, v3f()};
	int sample_count = 2;
	if (m_properties.collisionbox.getExtent().getLengthSQ() >= 3.0f)
		samples[sample_count++] = m_position + m_properties.collisionbox.getCenter() * 10.0f;

	if (m_env) {
		const NodeDefManager *ndef = m_env->getGameDef()->getNodeDefManager();
		bool found = false;
		u8 best = 0;
		for (int i = 0; i < sample_count; i++) {
			bool valid = false;
			const MapNode n = m_env->getMap().getNode(voxalgo::world_to_node(samples[i]), &valid);
			if (!valid)
				continue;
			const u8 flags = ndef->getLightingFlags(n);
			const u8 d = light_LUT[std::clamp<s32>(n.getLight(LIGHTBANK_DAY, flags) + glow, 0, 15)];
			const u8 e =
					light_LUT[std::clamp<s32>(n.getLight(LIGHTBANK_NIGHT, flags) + glow, 0, 15)];
			const u8 brighter = std::max(d, e);
			if (!found || brighter > best) {
				found = true;
				best = brighter;
				day = d;
				night = e;
			}
		}
	}

	// Glow is never negative here: updateLight stops first.
	const u32 n = std::min<u32>(255, night + glow * 5 / 2);
	if (day < n)
		return video::SColor(0, n / 2, n / 2, n / 2).color;
	if (day == 0)
		return 0;
	return video::SColor(255 - 255 * n / day, day / 2, day / 2, day / 2).color;
}

void GenericCAO::updateLight(u32 day_night_ratio)
{
	if (m_properties.glow < 0)
		return;
	const u32 color = computeLightColor();
	if (color == m_light_color)
		return;
	m_light_color = color;
	applyLightColor();
}

void GenericCAO::applyLightColor()
{
	if (m_item_node) {
		// The item's own mesh carries the materials; animated images turn
		// to the frame of the client's clock with the light.
		m_item_node->setLightColorAndAnimation(video::SColor(m_light_color),
				m_client ? m_client->animationTime() : 0.0f);
		return;
	}
	engine::scene::ISceneNode *node = getSceneNode();
	if (!node)
		return;
	for (u32 i = 0; i < node->getMaterialCount(); i++)
		node->getMaterial(i).ColorParam = video::SColor(m_light_color);
}

void GenericCAO::updateMeshCulling()
{
	updateMeshCulling(assumedCameraMode());
}

void GenericCAO::updateMeshCulling(CameraMode mode)
{
	if (!m_is_local_player)
		return;
	engine::scene::ISceneNode *node = getSceneNode();
	if (!node)
		return;
	const bool first_person = mode == CAMERA_MODE_FIRST;
	if (m_properties.visual == OBJECTVISUAL_UPRIGHT_SPRITE) {
		for (u32 i = 0; i < node->getMaterialCount(); i++)
			node->getMaterial(i).FrontfaceCulling = first_person;
		return;
	}
	for (u32 i = 0; i < node->getMaterialCount(); i++) {
		video::SMaterial &material = node->getMaterial(i);
		material.FrontfaceCulling = first_person;
		material.BackfaceCulling = first_person || m_properties.backface_culling;
	}
}
