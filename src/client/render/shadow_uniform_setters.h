// What the shaders learn of dynamic shadows: the receivers (map, objects,
// items) get the light's matrices and the final shadow map; the depth
// shaders that draw casters get the light's transform; the composition
// pass gets its three source maps. The quad composes those maps into the
// final one.
#pragma once

#include <string>

#include "client/render/shader_setters.h"
#include "engine/core/matrix4.h"
#include "engine/video/S3DVertex.h"
#include "engine/video/SMaterial.h"

namespace engine::video
{
class IVideoDriver;
}

class ShadowRenderer;

class ShadowUniformSetter : public IShaderUniformSetter
{
public:
	// From the renderer of the running rendering core; without one only
	// the sampler's unit is sent and the rest keep their values.
	void onSetUniforms(video::IMaterialRendererServices *services) override;
	// With the renderer given (the shadow tests' own).
	void setUniformsFrom(const ShadowRenderer &renderer, video::IMaterialRendererServices *services);

private:
	CachedShaderSetting<f32, 16> m_view_proj{"m_ShadowViewProj", true};
	CachedShaderSetting<f32, 3> m_light_direction{"v_LightDirection", true};
	CachedShaderSetting<f32, 1> m_resolution{"f_textureresolution", true};
	CachedShaderSetting<f32, 1> m_strength{"f_shadow_strength", true};
	CachedShaderSetting<f32, 3> m_tint{"shadow_tint", true};
	CachedShaderSetting<f32, 1> m_time_of_day{"f_timeofday", true};
	CachedShaderSetting<f32, 1> m_far{"f_shadowfar", true};
	CachedShaderSetting<f32, 4> m_camera_pos{"CameraPos", true};
	CachedShaderSetting<s32, 1> m_sampler{"ShadowMapSampler", true};
	CachedShaderSetting<f32, 1> m_bias0_v{"xyPerspectiveBias0", false};
	CachedShaderSetting<f32, 1> m_bias0_p{"xyPerspectiveBias0", true};
	CachedShaderSetting<f32, 1> m_bias1_v{"xyPerspectiveBias1", false};
	CachedShaderSetting<f32, 1> m_bias1_p{"xyPerspectiveBias1", true};
	CachedShaderSetting<f32, 1> m_zbias_v{"zPerspectiveBias", false};
	CachedShaderSetting<f32, 1> m_zbias_p{"zPerspectiveBias", true};
	CachedShaderSetting<f32, 4> m_held_point{"HeldItemShadowPoint", true};
};

class ShadowUniformSetterFactory : public IShaderUniformSetterFactory
{
public:
	// None for the shadow shaders themselves: they draw the maps.
	IShaderUniformSetter *create(const std::string &name) override;
};

class ShadowDepthUniformSetter : public IShaderUniformSetterRC
{
public:
	void onSetUniforms(video::IMaterialRendererServices *services) override;

	f32 max_far = 0.0f;
	f32 map_resolution = 0.0f;
	f32 bias_xy = 0.0f;
	f32 bias_z = 0.0f;
	v3f camera_pos;

private:
	CachedShaderSetting<f32, 16> m_light_transform{"LightMVP", false};
	CachedShaderSetting<f32, 1> m_map_resolution{"MapResolution", false};
	CachedShaderSetting<f32, 1> m_max_far{"MaxFar", false};
	CachedShaderSetting<s32, 1> m_colour_sampler{"ColorMapSampler", true};
	CachedShaderSetting<f32, 1> m_bias0{"xyPerspectiveBias0", false};
	CachedShaderSetting<f32, 1> m_bias1{"xyPerspectiveBias1", false};
	CachedShaderSetting<f32, 1> m_zbias{"zPerspectiveBias", false};
	CachedShaderSetting<f32, 4> m_camera_pos{"CameraPos", false};
};

class ShadowScreenQuadUniformSetter : public IShaderUniformSetterRC
{
public:
	void onSetUniforms(video::IMaterialRendererServices *services) override;

private:
	CachedShaderSetting<s32, 1> m_map_unit{"ShadowMapClientMap", true};
	CachedShaderSetting<s32, 1> m_coloured_unit{"ShadowMapClientMapTraslucent", true};
	CachedShaderSetting<s32, 1> m_dynamic_unit{"ShadowMapSamplerdynamic", true};
};

// Two triangles over the whole target; layers 0, 1 and 2 of its material
// take the map, coloured and dynamic shadow maps.
class ShadowScreenQuad
{
public:
	ShadowScreenQuad();
	void render(video::IVideoDriver *driver);
	video::SMaterial &getMaterial() { return m_material; }

private:
	video::S3DVertex m_vertices[6];
	video::SMaterial m_material;
};

// The point (p, 1) through m, all four components.
void shadow_transform_point(const core::matrix4 &m, v3f p, f32 out[4]);
