// The plug-ins that feed every generated shader: constant setters add
// #define lines when a shader is generated, uniform setters send uniforms
// each time the driver draws with the shader's material.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/system/types.h"
#include "engine/IReferenceCounted.h"
#include "engine/video/IMaterialRendererServices.h"
#include "engine/video/IShaderConstantSetCallBack.h"
#include "engine/video/SColor.h"

namespace engine::video
{
class SMaterial;
}

// Name -> integer or float, ordered by name bytes; one #define per entry.
// The alternative is part of the value: integer 1 and float 1.0 differ.
using ShaderConstantValue = std::variant<s32, f32>;
using ShaderConstants = std::map<std::string, ShaderConstantValue>;

class IShaderConstantSetter
{
public:
	virtual ~IShaderConstantSetter() = default;
	// Adds or overwrites constants of the shader `name`.
	virtual void onGenerate(const std::string &name, ShaderConstants &constants) = 0;
};

class IShaderUniformSetter
{
public:
	virtual ~IShaderUniformSetter() = default;
	virtual void onSetUniforms(video::IMaterialRendererServices *services) = 0;
	virtual void onSetMaterial(const video::SMaterial &material) {}
};

class IShaderUniformSetterFactory
{
public:
	virtual ~IShaderUniformSetterFactory() = default;
	// A new setter for the shader `name`, owned by the caller, or null.
	virtual IShaderUniformSetter *create(const std::string &name) = 0;
};

// A setter a caller attaches to one shader request: the request's record
// and the shader's callback each hold a reference.
class IShaderUniformSetterRC : public IReferenceCounted, public IShaderUniformSetter
{
};

// One uniform and a copy of what was last sent through it, so that an
// unchanged value costs no GL call.
template <typename T, std::size_t count, bool cache = true>
class CachedShaderSetting
{
public:
	CachedShaderSetting(const char *name, bool is_pixel) : m_name(name), m_is_pixel(is_pixel) {}

	void set(const T value[count], video::IMaterialRendererServices *services)
	{
		if (cache && m_has_value && equalsSent(value))
			return;
		// The location is looked up on every send: a material renderer
		// may be rebuilt under the same setter.
		if (m_is_pixel)
			services->setPixelShaderConstant(services->getPixelShaderConstantID(m_name), value, count);
		else
			services->setVertexShaderConstant(services->getVertexShaderConstantID(m_name), value, count);
		for (std::size_t i = 0; i < count; ++i)
			m_sent[i] = value[i];
		m_has_value = true;
	}

private:
	bool equalsSent(const T value[count]) const
	{
		for (std::size_t i = 0; i < count; ++i) {
			// == on purpose: a NaN never matches, so it is always sent.
			if (!(m_sent[i] == value[i]))
				return false;
		}
		return true;
	}

	const char *m_name;
	T m_sent[count] = {};
	bool m_has_value = false;
	bool m_is_pixel;
};

// The callback the driver keeps with a shader material: it runs the
// shader's uniform setters in factory order, then the request's own.
class ShaderCallback : public video::IShaderConstantSetCallBack
{
public:
	ShaderCallback(std::vector<std::unique_ptr<IShaderUniformSetter>> setters,
			IShaderUniformSetterRC *request_setter);
	~ShaderCallback() override;

	void OnSetMaterial(const video::SMaterial &material) override;
	void OnSetConstants(video::IMaterialRendererServices *services, s32 user_data) override;

private:
	std::vector<std::unique_ptr<IShaderUniformSetter>> m_setters;
	IShaderUniformSetterRC *m_request_setter;
};

// The graphics settings as compile-time switches, read at every call.
class MainShaderConstantSetter : public IShaderConstantSetter
{
public:
	void onGenerate(const std::string &name, ShaderConstants &constants) override;
};

class MainShaderUniformSetter : public IShaderUniformSetter
{
public:
	void onSetMaterial(const video::SMaterial &material) override;
	void onSetUniforms(video::IMaterialRendererServices *services) override;

private:
	CachedShaderSetting<f32, 16> m_world_view_proj{"mWorldViewProj", false};
	CachedShaderSetting<f32, 16> m_world{"mWorld", false};
	CachedShaderSetting<f32, 16> m_world_view{"mWorldView", false};
	CachedShaderSetting<f32, 16> m_texture{"mTexture", false};
	CachedShaderSetting<s32, 1> m_texture0{"texture0", true};
	CachedShaderSetting<s32, 1> m_texture1{"texture1", true};
	CachedShaderSetting<s32, 1> m_texture2{"texture2", true};
	CachedShaderSetting<s32, 1> m_texture3{"texture3", true};
	video::SColor m_material_color;
	CachedShaderSetting<f32, 4> m_material_color_setting{"materialColor", true};
};

class MainShaderUniformSetterFactory : public IShaderUniformSetterFactory
{
public:
	IShaderUniformSetter *create(const std::string &name) override
	{
		return new MainShaderUniformSetter();
	}
};

class FogShaderUniformSetter : public IShaderUniformSetter
{
public:
	void onSetUniforms(video::IMaterialRendererServices *services) override;

	// 1 / (1 - start / end), or 0 when the fog ends at or before 0.
	static f32 shadingParameter(f32 start, f32 end);

private:
	CachedShaderSetting<f32, 4> m_fog_color{"fogColor", true};
	CachedShaderSetting<f32, 1> m_fog_distance{"fogDistance", true};
	CachedShaderSetting<f32, 1> m_fog_shading_parameter{"fogShadingParameter", true};
};

class FogShaderUniformSetterFactory : public IShaderUniformSetterFactory
{
public:
	IShaderUniformSetter *create(const std::string &name) override
	{
		return new FogShaderUniformSetter();
	}
};
