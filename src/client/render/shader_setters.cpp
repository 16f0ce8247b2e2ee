#include "client/render/shader_setters.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"
#include "engine/core/matrix4.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/SMaterial.h"

ShaderCallback::ShaderCallback(std::vector<std::unique_ptr<IShaderUniformSetter>> setters,
		IShaderUniformSetterRC *request_setter) :
	m_setters(std::move(setters)), m_request_setter(request_setter)
{
	if (m_request_setter)
		m_request_setter->grab();
}

ShaderCallback::~ShaderCallback()
{
	if (m_request_setter)
		m_request_setter->drop();
	while (!m_setters.empty())
		m_setters.pop_back();
}

void ShaderCallback::OnSetMaterial(const video::SMaterial &material)
{
	for (auto &setter : m_setters)
		setter->onSetMaterial(material);
	if (m_request_setter)
		m_request_setter->onSetMaterial(material);
}

void ShaderCallback::OnSetConstants(video::IMaterialRendererServices *services, s32 user_data)
{
	for (auto &setter : m_setters)
		setter->onSetUniforms(services);
	if (m_request_setter)
		m_request_setter->onSetUniforms(services);
}

void MainShaderConstantSetter::onGenerate(const std::string &name, ShaderConstants &constants)
{
	constants["ENABLE_TONE_MAPPING"] = (s32)(g_settings->getBool("tone_mapping") ? 1 : 0);

	if (g_settings->getBool("enable_dynamic_shadows")) {
		constants["ENABLE_DYNAMIC_SHADOWS"] = (s32)1;
		if (g_settings->getBool("shadow_map_color"))
			constants["COLORED_SHADOWS"] = (s32)1;
		if (g_settings->getBool("shadow_poisson_filter"))
			constants["POISSON_FILTER"] = (s32)1;
		if (g_settings->getBool("enable_water_reflections"))
			constants["ENABLE_WATER_REFLECTIONS"] = (s32)1;
		if (g_settings->getBool("enable_translucent_foliage"))
			constants["ENABLE_TRANSLUCENT_FOLIAGE"] = (s32)1;
		constants["SHADOW_FILTER"] = (s32)g_settings->getS32("shadow_filters");
		const f32 radius = g_settings->getFloat("shadow_soft_radius");
		constants["SOFTSHADOWRADIUS"] = std::isnan(radius) ? 1.0f : std::max(1.0f, radius);
	}

	if (g_settings->getBool("enable_bloom")) {
		constants["ENABLE_BLOOM"] = (s32)1;
		if (g_settings->getBool("enable_bloom_debug"))
			constants["ENABLE_BLOOM_DEBUG"] = (s32)1;
	}
	if (g_settings->getBool("enable_auto_exposure"))
		constants["ENABLE_AUTO_EXPOSURE"] = (s32)1;
	if (g_settings->get("antialiasing") == "ssaa") {
		constants["ENABLE_SSAA"] = (s32)1;
		constants["SSAA_SCALE"] = (f32)std::max<u16>(2, g_settings->getU16("fsaa"));
	}
	if (g_settings->getBool("debanding"))
		constants["ENABLE_DITHERING"] = (s32)1;
	if (g_settings->getBool("enable_volumetric_lighting"))
		constants["VOLUMETRIC_LIGHT"] = (s32)1;
}

void MainShaderUniformSetter::onSetMaterial(const video::SMaterial &material)
{
	m_material_color = material.ColorParam;
}

void MainShaderUniformSetter::onSetUniforms(video::IMaterialRendererServices *services)
{
	video::IVideoDriver *driver = services->getVideoDriver();

	const core::matrix4 &world = driver->getTransform(video::ETS_WORLD);
	m_world.set(world.pointer(), services);

	const core::matrix4 world_view = driver->getTransform(video::ETS_VIEW) * world;
	const core::matrix4 world_view_proj = driver->getTransform(video::ETS_PROJECTION) * world_view;
	m_world_view_proj.set(world_view_proj.pointer(), services);

	// The legacy driver's prelude maps these two to its built-in matrices.
	const video::E_DRIVER_TYPE type = driver->getDriverType();
	if (type == video::EDT_OGLES2 || type == video::EDT_OPENGL3) {
		m_world_view.set(world_view.pointer(), services);
		m_texture.set(driver->getTransform(video::ETS_TEXTURE_0).pointer(), services);
	}

	const s32 units[4] = {0, 1, 2, 3};
	m_texture0.set(&units[0], services);
	m_texture1.set(&units[1], services);
	m_texture2.set(&units[2], services);
	m_texture3.set(&units[3], services);

	const f32 color[4] = {m_material_color.getRed() / 255.0f, m_material_color.getGreen() / 255.0f,
			m_material_color.getBlue() / 255.0f, m_material_color.getAlpha() / 255.0f};
	m_material_color_setting.set(color, services);
}

f32 FogShaderUniformSetter::shadingParameter(f32 start, f32 end)
{
	return end > 0.0f ? 1.0f / (1.0f - start / end) : 0.0f;
}

void FogShaderUniformSetter::onSetUniforms(video::IMaterialRendererServices *services)
{
	video::SColor color;
	video::E_FOG_TYPE type;
	f32 start, end, density;
	bool pixel_fog, range_fog;
	services->getVideoDriver()->getFog(color, type, start, end, density, pixel_fog, range_fog);

	const f32 fog_color[4] = {color.getRed() / 255.0f, color.getGreen() / 255.0f,
			color.getBlue() / 255.0f, color.getAlpha() / 255.0f};
	m_fog_color.set(fog_color, services);
	m_fog_distance.set(&end, services);
	const f32 parameter = shadingParameter(start, end);
	m_fog_shading_parameter.set(&parameter, services);
}
