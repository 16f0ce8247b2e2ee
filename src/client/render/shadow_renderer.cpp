#include "client/render/shadow_renderer.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "client/mesh/client_map.h"
#include "client/render/shader_source.h"
#include "engine/device/EngineDevice.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/IGPUProgrammingServices.h"
#include "engine/video/IImage.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"

namespace
{

constexpr u32 k_shadow_layer = 3;
constexpr s32 k_solid_pass = 8;
constexpr s32 k_transparent_pass = 16;

// How far the hand's shadow look-up lies from the eye towards the light,
// in tenths of a node: out of the head, still under a roof over it.
constexpr f32 k_held_item_lift = 6.0f;

// The far distance is carried in 16 bits of whole units (tenths of a node).
constexpr f32 k_max_shadow_distance = 3276.0f;

f32 setting_float(const char *name, f32 fallback)
{
	if (!g_settings || !g_settings->exists(name))
		return fallback;
	return g_settings->getFloat(name);
}

s32 setting_int(const char *name, s32 fallback)
{
	if (!g_settings || !g_settings->exists(name))
		return fallback;
	return g_settings->getS32(name);
}

bool setting_flag(const char *name, bool fallback)
{
	if (!g_settings || !g_settings->exists(name))
		return fallback;
	return g_settings->getFlag(name);
}

void for_each_material(scene::ISceneNode *node, video::ITexture *texture)
{
	for (u32 i = 0; i < node->getMaterialCount(); ++i)
		node->getMaterial(i).setTexture(k_shadow_layer, texture);
}

} // namespace

ShadowSettings ShadowSettings::read(u32 max_texture_size)
{
	ShadowSettings s;

	f32 gamma = setting_float("shadow_strength_gamma", 1.0f);
	if (std::isnan(gamma))
		gamma = 1.0f;
	s.strength_gamma = std::clamp(gamma, 0.1f, 10.0f);

	// A negative or missing distance would fold the light's box inside out.
	f32 distance = setting_float("shadow_map_max_distance", 140.0f);
	if (std::isnan(distance))
		distance = 140.0f;
	s.max_distance = std::clamp(distance, 1.0f, k_max_shadow_distance);

	// Never an empty target, never one the driver refuses.
	s32 size = setting_int("shadow_map_texture_size", 2048);
	size = std::max(size, 1);
	if (max_texture_size > 0)
		size = std::min<s32>(size, (s32)std::min<u32>(max_texture_size, 0x7FFFFFFF));
	s.texture_size = (u32)size;

	s.use_32bit = setting_flag("shadow_map_texture_32bit", true);
	s.colored = setting_flag("shadow_map_color", false);

	const s32 frames = std::clamp(setting_int("shadow_update_frames", 16), -32768, 32767);
	s.update_frames = (u8)(frames & 0xFF);
	// Zero frames would never finish a map update, so the refitted box
	// would never be committed.
	if (s.update_frames == 0)
		s.update_frames = 1;
	return s;
}

ShadowRenderer::ShadowRenderer(EngineDevice *device, ClientMap *map,
		IWritableShaderSource *shaders) :
	m_scene(device->getSceneManager()),
	m_driver(device->getVideoDriver()),
	m_map(map),
	m_shaders(shaders)
{
	m_settings = ShadowSettings::read(m_driver->getLimits().MaxTextureSize);
	m_screen_quad = std::make_unique<ShadowScreenQuad>();
	m_lights.emplace_back(m_settings.texture_size, v3f(0.0f, 0.0f, 0.0f),
			video::SColor(255, 255, 255, 255), m_settings.max_distance);
}

ShadowRenderer::~ShadowRenderer()
{
	disable();
	for (ShadowDepthUniformSetter *setter : m_depth_setters)
		setter->drop();
	m_depth_setters.clear();
	if (video::IGPUProgrammingServices *gpu = m_driver->getGPUProgrammingServices()) {
		for (s32 material : {m_depth_shaders[0], m_depth_shaders[1],
					m_translucent_depth_shaders[0], m_translucent_depth_shaders[1]}) {
			if (material != -1)
				gpu->deleteShaderMaterial(material);
		}
	}
	m_screen_quad.reset();
}

void ShadowRenderer::preInit(IWritableShaderSource *shaders)
{
	if (shaders && setting_flag("enable_dynamic_shadows", false))
		shaders->addShaderUniformSetterFactory(std::make_unique<ShadowUniformSetterFactory>());
}

bool ShadowRenderer::isSupported(video::IVideoDriver *driver)
{
	const video::E_DRIVER_TYPE type = driver->getDriverType();
	const bool gl = type == video::EDT_OPENGL || type == video::EDT_OPENGL3 ||
			(type == video::EDT_OGLES2 && driver->getLimits().GLVersionMajor >= 3);
	return gl && driver->queryFeature(video::EVDF_FLOAT_COLOR_BUFFERS);
}

f32 ShadowRenderer::getMaxShadowFar() const
{
	return m_lights[0].getCurrentFar();
}

void ShadowRenderer::setShadowIntensity(f32 intensity)
{
	m_strength = std::pow(intensity, 1.0f / m_settings.strength_gamma);
	if (m_strength > 0.01f)
		m_enabled = m_supported;
	else
		disable();
}

void ShadowRenderer::updateLight(const ShadowCameraView &camera, v3f sun_or_moon_direction,
		f32 intensity, video::SColor tint, f32 time_of_day)
{
	const bool was_enabled = m_enabled;
	setShadowIntensity(intensity);
	m_tint = tint;
	m_time_of_day = time_of_day;
	DirectionalLight &light = m_lights[0];
	light.setDirection(sun_or_moon_direction);
	// Without shadows to draw, the box is not fitted and the map is not
	// asked for a shadow draw list.
	if (!m_enabled)
		return;
	if (!was_enabled && m_light_fitted) {
		// The box fitted before the shadows went off belongs to an old view,
		// and the maps went with them: fit it afresh and draw the whole map
		// at once.
		light.updateCameraOffset(camera, m_map);
		m_force_update = true;
	}
	light.updateFrustum(camera, m_map);
	m_light_fitted = true;
}

void ShadowRenderer::updateCameraOffset(const ShadowCameraView &camera)
{
	// While disabled, the light is fitted when the shadows come back.
	if (!m_enabled)
		return;
	for (DirectionalLight &light : m_lights)
		light.updateCameraOffset(camera, m_map);
	m_force_update = true;
}

void ShadowRenderer::addNodeToShadowList(scene::ISceneNode *node, int mode)
{
	if (!node)
		return;
	const bool casts = mode != 0 && node->getSceneManager() == m_scene;
	m_nodes.push_back({node, casts ? ESM_BOTH : ESM_RECEIVE, false});
	for_each_material(node, m_final_texture);
}

void ShadowRenderer::removeNodeFromShadowList(scene::ISceneNode *node)
{
	if (!node)
		return;
	for_each_material(node, nullptr);
	auto found = std::find_if(m_nodes.begin(), m_nodes.end(),
			[node](const NodeToApply &entry) { return entry.node == node; });
	if (found == m_nodes.end()) {
		infostream << "removeNodeFromShadowList: " << (const void *)node << " not found"
			   << std::endl;
		return;
	}
	*found = m_nodes.back();
	m_nodes.pop_back();
}

void ShadowRenderer::setHeldItemShadowPoint(const v3f *scene_position)
{
	// A little towards the light: the player's own figure casts, and its
	// head would shade the eye wherever the player stands.
	if (scene_position)
		m_held_item_point = *scene_position - m_lights[0].getDirection() * k_held_item_lift;
	else
		m_held_item_point.reset();
}

void ShadowRenderer::setShadowLayer(video::ITexture *texture)
{
	for (const NodeToApply &entry : m_nodes)
		for_each_material(entry.node, texture);
}

video::ITexture *ShadowRenderer::makeTarget(const std::string &prefix, video::ECOLOR_FORMAT format)
{
	const std::string name = prefix + std::to_string(m_settings.texture_size);
	return m_driver->addRenderTargetTexture(
			core::dimension2d<u32>(m_settings.texture_size, m_settings.texture_size),
			name.c_str(), format);
}

void ShadowRenderer::dropTexture(video::ITexture *&texture)
{
	if (texture)
		m_driver->removeTexture(texture);
	texture = nullptr;
}

void ShadowRenderer::disable()
{
	m_enabled = false;
	if (m_final_texture) {
		m_driver->setRenderTarget(m_final_texture, video::ECBF_COLOR | video::ECBF_DEPTH,
				video::SColor(255, 255, 255, 255));
		m_driver->setRenderTarget(nullptr, video::ECBF_NONE);
	}
	dropTexture(m_dynamic_texture);
	// Nodes never had a layer to clear while there was no final map (they
	// join with the final map as it is), so an idle renderer does no walk.
	if (m_final_texture)
		setShadowLayer(nullptr);
	dropTexture(m_final_texture);
	dropTexture(m_coloured_texture);
	dropTexture(m_map_texture);
	dropTexture(m_map_back_buffer);
}

void ShadowRenderer::buildShaders()
{
	if (!m_shaders)
		return;
	ShaderConstants skinning;
	if (const u32 joints = m_driver->getMaxJointTransforms()) {
		skinning["USE_SKINNING"] = (s32)1;
		skinning["MAX_JOINTS"] = (s32)joints;
	}
	ShaderConstants array;
	array["USE_ARRAY_TEXTURE"] = (s32)1;
	const bool arrays = m_shaders->supportsSampler2DArray();

	auto build = [&](const char *name, const ShaderConstants &constants) {
		auto *setter = new ShadowDepthUniformSetter();
		// The request takes its own reference; ours is the list's.
		m_depth_setters.push_back(setter);
		const u32 id = m_shaders->getShader(name, constants, video::EMT_SOLID, setter);
		return m_shaders->getShaderInfo(id).material;
	};

	m_depth_shaders[0] = build("shadow/pass1", skinning);
	if (arrays)
		m_depth_shaders[1] = build("shadow/pass1", array);
	if (m_settings.colored) {
		m_translucent_depth_shaders[0] = build("shadow/pass1_trans", {});
		if (arrays)
			m_translucent_depth_shaders[1] = build("shadow/pass1_trans", array);
	}

	auto *quad_setter = new ShadowScreenQuadUniformSetter();
	const u32 quad_id = m_shaders->getShader("shadow/pass2", {}, video::EMT_SOLID, quad_setter);
	// The request holds the setter from here on.
	quad_setter->drop();
	m_screen_quad->getMaterial().MaterialType =
			(video::E_MATERIAL_TYPE)m_shaders->getShaderInfo(quad_id).material;
}

void ShadowRenderer::update(video::ITexture *output)
{
	(void)output;
	if (!m_enabled || !m_scene->getActiveCamera())
		return;

	const bool coloured = m_settings.colored;
	if (!m_dynamic_texture)
		m_dynamic_texture = makeTarget("shadow_dynamic_", m_depth_format);
	if (!m_map_texture)
		m_map_texture = makeTarget("shadow_clientmap_", coloured ? m_colour_format : m_depth_format);
	if (!m_map_back_buffer && m_settings.update_frames >= 2)
		m_map_back_buffer =
				makeTarget("shadow_clientmap_bb_", coloured ? m_colour_format : m_depth_format);
	if (!m_coloured_texture && coloured)
		m_coloured_texture = makeTarget("shadow_colored_", m_colour_format);
	if (!m_final_texture) {
		const video::ECOLOR_FORMAT format = m_settings.use_32bit
				? (coloured ? video::ECF_A32B32G32R32F : video::ECF_R32F)
				: (coloured ? video::ECF_A16B16G16R16F : video::ECF_R16F);
		m_final_texture = makeTarget("shadowmap_final_", format);
		setShadowLayer(m_final_texture);
	}

	if (m_nodes.empty())
		return;

	// The map's shadow map, a share of it per frame.
	bool restart = false;
	for (DirectionalLight &light : m_lights) {
		restart = restart || light.map_update_pending;
		light.map_update_pending = false;
	}
	if (restart || m_force_update)
		m_current_frame = 0;

	video::ITexture *target = m_map_back_buffer ? m_map_back_buffer : m_map_texture;
	const u8 frames = m_settings.update_frames;
	for (size_t i = 0; i < m_lights.size(); ++i) {
		DirectionalLight &light = m_lights[i];
		// A forced update draws the whole map at once: what the target held
		// before would otherwise survive the minimum blending as ghosts.
		const u16 clear = (i == 0 && (restart || m_force_update))
				? (video::ECBF_COLOR | video::ECBF_DEPTH)
				: video::ECBF_DEPTH;
		for (ShadowDepthUniformSetter *setter : m_depth_setters) {
			setter->map_resolution = (f32)m_settings.texture_size;
			setter->max_far = m_settings.max_distance * 10.0f;
			setter->bias_xy = m_bias_xy;
			setter->bias_z = m_bias_z;
			setter->camera_pos = light.getFuturePlayerPos();
		}
		if (m_current_frame < frames || m_force_update) {
			m_driver->setRenderTarget(target, clear, video::SColor(255, 255, 255, 255), 1.0f, 0);
			renderShadowMap(target, light, k_solid_pass);
			if (m_current_frame == frames - 1 || m_force_update) {
				if (coloured)
					m_driver->setRenderTarget(m_coloured_texture, video::ECBF_COLOR,
							video::SColor(255, 255, 255, 255));
				renderShadowMap(coloured ? m_coloured_texture : target, light,
						k_transparent_pass);
			}
			m_driver->setRenderTarget(nullptr, video::ECBF_NONE, video::SColor(255, 0, 0, 0));
		}
	}

	bool complete = false;
	if (m_force_update) {
		// The whole map was just drawn: that finishes the cycle. Going on
		// with the shares of the spread one would draw them into the other
		// buffer, which still holds an older map (another place after a
		// teleport), and swap that in; where no refit comes soon (a slow
		// frame rate rebuilds the draw list every frame) its shadows would
		// stay, the first-person hand dark under a roof left behind.
		m_current_frame = frames;
		complete = true;
	} else if (m_current_frame <= frames) {
		++m_current_frame;
		complete = m_current_frame == frames;
	}
	if (complete || m_force_update) {
		if (m_map_back_buffer)
			std::swap(m_map_texture, m_map_back_buffer);
		for (DirectionalLight &light : m_lights)
			light.commitFrustum();
	}
	m_force_update = false;

	// The casters that move, every frame, then the composition.
	for (DirectionalLight &light : m_lights) {
		for (ShadowDepthUniformSetter *setter : m_depth_setters)
			setter->camera_pos = light.getPlayerPos();
		m_driver->setRenderTarget(m_dynamic_texture, video::ECBF_COLOR | video::ECBF_DEPTH,
				video::SColor(255, 255, 255, 255), 1.0f);
		m_driver->setTransform(video::ETS_VIEW, light.getViewMatrix());
		m_driver->setTransform(video::ETS_PROJECTION, light.getProjectionMatrix());
		drawCasters();
		m_driver->setRenderTarget(nullptr, video::ECBF_NONE);
		composeFinal();
	}
}

void ShadowRenderer::renderShadowMap(video::ITexture *target, DirectionalLight &light, s32 pass)
{
	(void)target;
	m_driver->setTransform(video::ETS_VIEW, light.getFutureViewMatrix());
	m_driver->setTransform(video::ETS_PROJECTION, light.getFutureProjectionMatrix());
	// Without its depth shader the map would be drawn in its own colours.
	if (!m_map || m_depth_shaders[0] < 0)
		return;

	const bool coloured = m_settings.colored;
	const s32 *depth = m_depth_shaders;
	const s32 *translucent = m_translucent_depth_shaders;
	auto override = [pass, coloured, depth, translucent](video::SMaterial &material, bool foliage) {
		if (foliage) {
			material.BackfaceCulling = true;
			material.FrontfaceCulling = false;
		} else if (material.BackfaceCulling || material.FrontfaceCulling ||
				pass != k_solid_pass) {
			material.BackfaceCulling = false;
			material.FrontfaceCulling = true;
		}
		video::ITexture *base = material.getTexture(0);
		const int array = base && base->getType() == video::ETT_2D_ARRAY ? 1 : 0;
		if (coloured && pass != k_solid_pass) {
			material.MaterialType = (video::E_MATERIAL_TYPE)translucent[array];
		} else {
			material.MaterialType = (video::E_MATERIAL_TYPE)depth[array];
			material.BlendOperation = video::EBO_MIN;
		}
	};
	if (m_force_update)
		m_map->renderMapShadows(m_driver, override, pass, 0, 1);
	else
		m_map->renderMapShadows(m_driver, override, pass, m_current_frame, m_settings.update_frames);
}

void ShadowRenderer::drawCasters()
{
	struct Remembered
	{
		s32 type;
		bool back, front;
		u8 blend;
	};
	std::vector<Remembered> remembered;
	if (m_depth_shaders[0] < 0)
		return;
	for (const NodeToApply &entry : m_nodes) {
		scene::ISceneNode *node = entry.node;
		if (entry.mode == ESM_RECEIVE || !node->isVisible())
			continue;
		const u32 count = node->getMaterialCount();
		remembered.clear();
		for (u32 i = 0; i < count; ++i) {
			video::SMaterial &m = node->getMaterial(i);
			remembered.push_back({(s32)m.MaterialType, (bool)m.BackfaceCulling,
					(bool)m.FrontfaceCulling, (u8)m.BlendOperation});
			m.MaterialType = (video::E_MATERIAL_TYPE)m_depth_shaders[0];
			m.BackfaceCulling = true;
			m.FrontfaceCulling = false;
		}
		m_driver->setTransform(video::ETS_WORLD, node->getAbsoluteTransformation());
		node->render();
		for (u32 i = 0; i < count; ++i) {
			video::SMaterial &m = node->getMaterial(i);
			m.MaterialType = (video::E_MATERIAL_TYPE)remembered[i].type;
			m.BackfaceCulling = remembered[i].back;
			m.FrontfaceCulling = remembered[i].front;
			m.BlendOperation = remembered[i].blend;
		}
	}
}

void ShadowRenderer::composeFinal()
{
	video::SMaterial &material = m_screen_quad->getMaterial();
	material.setTexture(0, m_map_texture);
	if (m_settings.colored)
		material.setTexture(1, m_coloured_texture);
	material.setTexture(2, m_dynamic_texture);
	m_driver->setRenderTarget(m_final_texture, video::ECBF_NONE);
	m_screen_quad->render(m_driver);
	m_driver->setRenderTarget(nullptr, video::ECBF_NONE);
}

std::unique_ptr<ShadowRenderer> createShadowRenderer(
		EngineDevice *device, ClientMap *map, IWritableShaderSource *shaders)
{
	if (!setting_flag("enable_dynamic_shadows", false))
		return nullptr;

	std::unique_ptr<ShadowRenderer> renderer(new ShadowRenderer(device, map, shaders));
	video::IVideoDriver *driver = renderer->m_driver;
	if (!ShadowRenderer::isSupported(driver)) {
		renderer->m_supported = false;
		warningstream << "Disabling dynamic shadows due to being unsupported." << std::endl;
		return nullptr;
	}

	const bool use_32bit = renderer->m_settings.use_32bit;
	if (use_32bit && driver->queryTextureFormat(video::ECF_R32F))
		renderer->m_depth_format = video::ECF_R32F;
	else if (driver->queryTextureFormat(video::ECF_R16F))
		renderer->m_depth_format = video::ECF_R16F;
	if (use_32bit && driver->queryTextureFormat(video::ECF_G32R32F))
		renderer->m_colour_format = video::ECF_G32R32F;
	else if (driver->queryTextureFormat(video::ECF_G16R16F))
		renderer->m_colour_format = video::ECF_G16R16F;
	infostream << "ShadowRenderer: color format = "
		   << video::ColorFormatNames[renderer->m_depth_format] << " or "
		   << video::ColorFormatNames[renderer->m_colour_format] << std::endl;

	renderer->buildShaders();
	return renderer;
}
