// Stand-ins below the rendering code: a driver that answers as an OpenGL
// driver of a chosen kind and records the shader programs it is given, the
// uniform services a material renderer offers (counting each upload), and
// a windowless device that owns such a driver.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/video/IMaterialRendererServices.h"
#include "engine/video/IShaderConstantSetCallBack.h"
#include "engine/video/null_driver.h"
#include "tests/support/windowless_device.h"

namespace vxtest
{

using namespace engine;

struct RecordedProgram
{
	std::string vertex;
	std::string fragment;
	std::string geometry;
	bool has_geometry = false;
	std::string name;
	s32 base_material = 0;
};

class RecordingDriver : public video::CNullDriver
{
public:
	explicit RecordingDriver(video::E_DRIVER_TYPE type, u32 gl_major = 3, u32 gl_minor = 2) :
		CNullDriver(nullptr, core::dimension2d<u32>(800, 600)), m_type(type),
		m_gl_major(gl_major), m_gl_minor(gl_minor)
	{
	}

	video::E_DRIVER_TYPE getDriverType() const override { return m_type; }
	bool queryFeature(video::E_VIDEO_DRIVER_FEATURE feature) const override
	{
		return feature == video::EVDF_GLSL_SHADERS ? glsl : false;
	}
	video::SDriverLimits getLimits() const override
	{
		video::SDriverLimits limits = CNullDriver::getLimits();
		limits.GLVersionMajor = m_gl_major;
		limits.GLVersionMinor = m_gl_minor;
		return limits;
	}
	u32 getMaxJointTransforms() const override { return max_joints; }
	const core::matrix4 &getTransform(video::E_TRANSFORMATION_STATE state) const override
	{
		return transforms[state];
	}
	void getFog(video::SColor &color, video::E_FOG_TYPE &fogType, f32 &start, f32 &end,
			f32 &density, bool &pixelFog, bool &rangeFog) override
	{
		color = fog_color;
		fogType = video::EFT_FOG_LINEAR;
		start = fog_start;
		end = fog_end;
		density = 0.0f;
		pixelFog = rangeFog = false;
	}
	void setScreenSize(u32 w, u32 h) { OnResize(core::dimension2d<u32>(w, h)); }

	s32 addHighLevelShaderMaterial(const c8 *vs, const c8 *ps, const c8 *gs, const c8 *name,
			scene::E_PRIMITIVE_TYPE, scene::E_PRIMITIVE_TYPE, u32,
			video::IShaderConstantSetCallBack *callback, video::E_MATERIAL_TYPE base,
			s32) override
	{
		RecordedProgram p;
		p.vertex = vs ? vs : "";
		p.fragment = ps ? ps : "";
		p.has_geometry = gs != nullptr;
		p.geometry = gs ? gs : "";
		p.name = name ? name : "";
		p.base_material = base;
		programs.push_back(p);
		if (refuse_programs)
			return -1;
		if (callback) {
			callback->grab();
			callbacks.push_back(callback);
		}
		return next_material++;
	}
	void deleteShaderMaterial(s32 material) override { deleted.push_back(material); }

	~RecordingDriver() override
	{
		for (auto *cb : callbacks)
			cb->drop();
	}

	bool glsl = true;
	u32 max_joints = 0;
	bool refuse_programs = false;
	s32 next_material = 100;
	core::matrix4 transforms[video::ETS_COUNT];
	video::SColor fog_color{255, 255, 255, 255};
	f32 fog_start = 0.0f;
	f32 fog_end = 100.0f;
	std::vector<RecordedProgram> programs;
	std::vector<video::IShaderConstantSetCallBack *> callbacks;
	std::vector<s32> deleted;

private:
	video::E_DRIVER_TYPE m_type;
	u32 m_gl_major, m_gl_minor;
};

class RecordingServices : public video::IMaterialRendererServices
{
public:
	explicit RecordingServices(video::IVideoDriver *driver) : m_driver(driver) {}

	void setBasicRenderStates(const video::SMaterial &, const video::SMaterial &, bool) override {}
	s32 getVertexShaderConstantID(const c8 *name) override { return idOf(name); }
	s32 getPixelShaderConstantID(const c8 *name) override { return idOf(name); }
	bool setVertexShaderConstant(s32 index, const f32 *v, int count) override { return record(index, v, count); }
	bool setVertexShaderConstant(s32 index, const s32 *v, int count) override { return record(index, v, count); }
	bool setVertexShaderConstant(s32 index, const u32 *v, int count) override { return record(index, v, count); }
	bool setPixelShaderConstant(s32 index, const f32 *v, int count) override { return record(index, v, count); }
	bool setPixelShaderConstant(s32 index, const s32 *v, int count) override { return record(index, v, count); }
	bool setPixelShaderConstant(s32 index, const u32 *v, int count) override { return record(index, v, count); }
	video::IVideoDriver *getVideoDriver() override { return m_driver; }

	// Uploads per uniform name, and the last values sent.
	std::map<std::string, int> uploads;
	std::map<std::string, std::vector<double>> last;
	int total() const
	{
		int n = 0;
		for (const auto &[name, count] : uploads)
			n += count;
		return n;
	}

private:
	s32 idOf(const c8 *name)
	{
		for (size_t i = 0; i < m_names.size(); ++i)
			if (m_names[i] == name)
				return (s32)i;
		m_names.push_back(name);
		return (s32)m_names.size() - 1;
	}
	template <typename T>
	bool record(s32 index, const T *v, int count)
	{
		const std::string &name = m_names.at(index);
		++uploads[name];
		last[name].assign(v, v + count);
		return true;
	}

	video::IVideoDriver *m_driver;
	std::vector<std::string> m_names;
};

// A device without a window around a driver of the test's choosing; it
// answers window state as the test sets it and records what it was told.
class WindowlessRenderDevice : public WindowlessDevice
{
public:
	// Takes over the test's reference to the driver.
	WindowlessRenderDevice(const SEngineCreationParameters &params, video::IVideoDriver *driver) :
		WindowlessDevice(params)
	{
		VideoDriver = driver;
		fullscreen = params.Fullscreen;
		maximized = params.WindowMaximized;
	}

	bool isWindowMaximized() const override { return maximized; }
	bool isFullscreen() const override { return fullscreen; }
	bool setFullscreen(bool on) override
	{
		calls.push_back(on ? "fullscreen on" : "fullscreen off");
		fullscreen = on;
		return true;
	}
	void maximizeWindow() override
	{
		calls.push_back("maximize");
		maximized = true;
	}
	void restoreWindow() override
	{
		calls.push_back("restore");
		maximized = false;
	}
	f32 getDisplayDensity() const override { return dpi; }

	bool fullscreen = false;
	bool maximized = false;
	f32 dpi = 0.0f;
	std::vector<std::string> calls;
};

} // namespace vxtest
