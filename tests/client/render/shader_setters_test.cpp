#include <gtest/gtest.h>

#include <cmath>

#include "base/settings/settings.h"
#include "client/render/shader_setters.h"
#include "engine/video/SMaterial.h"
#include "tests/client/render/render_doubles.h"
#include "tests/support/global_settings.h"

using namespace vxtest;

TEST(ShaderConstantSetter, SettingsBecomeConstants)
{
	struct ConstantCase
	{
		std::vector<std::pair<const char *, const char *>> settings;
		ShaderConstants expected;
	};
	// The defaults switch dithering on and tone mapping off.
	const ShaderConstants base{{"ENABLE_DITHERING", (s32)1}, {"ENABLE_TONE_MAPPING", (s32)0}};
	auto with = [&](ShaderConstants extra) {
		ShaderConstants c = base;
		for (auto &[k, v] : extra)
			c[k] = v;
		return c;
	};
	const ConstantCase cases[] = {
		{{}, base},
		{{{"tone_mapping", "yes"}, {"debanding", "false"}}, {{"ENABLE_TONE_MAPPING", (s32)1}}},
		// Without shadows their details add nothing; without bloom its
		// debug view adds nothing.
		{{{"shadow_map_color", "true"}, {"enable_bloom_debug", "true"}}, base},
		{{{"enable_dynamic_shadows", "true"}, {"shadow_soft_radius", "0.5"},
				 {"shadow_poisson_filter", "false"}, {"shadow_filters", "2"}},
				with({{"ENABLE_DYNAMIC_SHADOWS", (s32)1}, {"SHADOW_FILTER", (s32)2},
						{"SOFTSHADOWRADIUS", 1.0f}})},
		{{{"enable_dynamic_shadows", "true"}, {"shadow_soft_radius", "3.0"},
				 {"shadow_map_color", "true"}, {"enable_water_reflections", "true"},
				 {"enable_translucent_foliage", "true"}, {"shadow_filters", "9"}},
				with({{"ENABLE_DYNAMIC_SHADOWS", (s32)1}, {"COLORED_SHADOWS", (s32)1},
						{"POISSON_FILTER", (s32)1}, {"ENABLE_WATER_REFLECTIONS", (s32)1},
						{"ENABLE_TRANSLUCENT_FOLIAGE", (s32)1}, {"SHADOW_FILTER", (s32)9},
						{"SOFTSHADOWRADIUS", 3.0f}})},
		{{{"enable_dynamic_shadows", "true"}, {"shadow_soft_radius", "nan"}},
				with({{"ENABLE_DYNAMIC_SHADOWS", (s32)1}, {"POISSON_FILTER", (s32)1},
						{"SHADOW_FILTER", (s32)1}, {"SOFTSHADOWRADIUS", 1.0f}})},
		{{{"enable_bloom", "true"}}, with({{"ENABLE_BLOOM", (s32)1}})},
		{{{"enable_bloom", "true"}, {"enable_bloom_debug", "true"}},
				with({{"ENABLE_BLOOM", (s32)1}, {"ENABLE_BLOOM_DEBUG", (s32)1}})},
		{{{"antialiasing", "ssaa"}, {"fsaa", "0"}},
				with({{"ENABLE_SSAA", (s32)1}, {"SSAA_SCALE", 2.0f}})},
		{{{"antialiasing", "ssaa"}, {"fsaa", "1"}},
				with({{"ENABLE_SSAA", (s32)1}, {"SSAA_SCALE", 2.0f}})},
		{{{"antialiasing", "ssaa"}, {"fsaa", "4"}},
				with({{"ENABLE_SSAA", (s32)1}, {"SSAA_SCALE", 4.0f}})},
		{{{"antialiasing", "fsaa"}, {"fsaa", "4"}}, base},
		{{{"antialiasing", "SSAA"}, {"fsaa", "4"}}, base},
		{{{"enable_auto_exposure", "true"}, {"enable_volumetric_lighting", "true"}},
				with({{"ENABLE_AUTO_EXPOSURE", (s32)1}, {"VOLUMETRIC_LIGHT", (s32)1}})},
	};
	for (const ConstantCase &c : cases) {
		GlobalSettings settings;
		std::string trace;
		for (const auto &[name, value] : c.settings) {
			g_settings->set(name, value);
			trace += std::string(name) + "=" + value + " ";
		}
		SCOPED_TRACE(trace);
		ShaderConstants got;
		MainShaderConstantSetter().onGenerate("any_shader", got);
		EXPECT_EQ(got, c.expected);
	}
}

TEST(ShaderUniformSetters, MainSetterSendsOnlyChanges)
{
	RecordingDriver *driver = new RecordingDriver(video::EDT_OPENGL3);
	RecordingServices services(driver);
	MainShaderUniformSetter setter;
	video::SMaterial material;
	material.ColorParam = video::SColor(255, 255, 0, 0);
	setter.onSetMaterial(material);

	setter.onSetUniforms(&services);
	for (const char *name : {"mWorldViewProj", "mWorld", "mWorldView", "mTexture", "texture0",
				 "texture1", "texture2", "texture3", "materialColor"})
		EXPECT_EQ(services.uploads[name], 1) << name;
	EXPECT_EQ(services.last["materialColor"], (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
	EXPECT_EQ(services.last["texture3"], std::vector<double>{3});

	// A steady scene: nothing is sent again.
	setter.onSetUniforms(&services);
	EXPECT_EQ(services.total(), 9);

	// One element of the world matrix changes: the world matrix and the
	// products made from it are sent, nothing else.
	driver->transforms[video::ETS_WORLD][12] = 5.0f;
	setter.onSetUniforms(&services);
	EXPECT_EQ(services.uploads["mWorld"], 2);
	EXPECT_EQ(services.uploads["mWorldView"], 2);
	EXPECT_EQ(services.uploads["mWorldViewProj"], 2);
	EXPECT_EQ(services.uploads["mTexture"], 1);
	EXPECT_EQ(services.last["mWorld"][12], 5.0);

	// The products in the engine's order: projection * view * world.
	driver->transforms[video::ETS_VIEW][13] = 2.0f;
	driver->transforms[video::ETS_PROJECTION][0] = 3.0f;
	setter.onSetUniforms(&services);
	const core::matrix4 wv = driver->transforms[video::ETS_VIEW] * driver->transforms[video::ETS_WORLD];
	const core::matrix4 wvp = driver->transforms[video::ETS_PROJECTION] * wv;
	EXPECT_EQ(services.last["mWorldView"], std::vector<double>(wv.pointer(), wv.pointer() + 16));
	EXPECT_EQ(services.last["mWorldViewProj"], std::vector<double>(wvp.pointer(), wvp.pointer() + 16));
	driver->drop();
}

TEST(ShaderUniformSetters, LegacyDriverNeverGetsTheMappedMatrices)
{
	RecordingDriver *driver = new RecordingDriver(video::EDT_OPENGL, 2, 1);
	RecordingServices services(driver);
	MainShaderUniformSetter setter;
	setter.onSetUniforms(&services);
	driver->transforms[video::ETS_TEXTURE_0][0] = 2.0f;
	driver->transforms[video::ETS_VIEW][0] = 2.0f;
	setter.onSetUniforms(&services);
	EXPECT_EQ(services.uploads.count("mWorldView"), 0u);
	EXPECT_EQ(services.uploads.count("mTexture"), 0u);
	EXPECT_EQ(services.uploads["mWorldViewProj"], 2);
	driver->drop();
}

TEST(ShaderUniformSetters, CachedSettingComparesEveryElement)
{
	RecordingDriver *driver = new RecordingDriver(video::EDT_OPENGL3);
	RecordingServices services(driver);
	CachedShaderSetting<f32, 4> setting("probe", true);
	f32 value[4] = {1, 2, 3, 4};
	setting.set(value, &services);
	setting.set(value, &services);
	EXPECT_EQ(services.uploads["probe"], 1);
	value[3] = 4.5f;
	setting.set(value, &services);
	EXPECT_EQ(services.uploads["probe"], 2);
	// A NaN never equals what was sent, so it is sent every time.
	value[0] = std::nanf("");
	setting.set(value, &services);
	setting.set(value, &services);
	EXPECT_EQ(services.uploads["probe"], 4);
	driver->drop();
}

TEST(ShaderUniformSetters, FogUniforms)
{
	struct FogCase
	{
		f32 start, end, expected;
	};
	const FogCase cases[] = {
		{0.0f, 100.0f, 1.0f},
		{50.0f, 100.0f, 2.0f},
		{0.0f, 0.0f, 0.0f},
		{10.0f, -5.0f, 0.0f},
	};
	for (const FogCase &c : cases)
		EXPECT_FLOAT_EQ(FogShaderUniformSetter::shadingParameter(c.start, c.end), c.expected)
				<< c.start << " to " << c.end;

	RecordingDriver *driver = new RecordingDriver(video::EDT_OPENGL3);
	driver->fog_color = video::SColor(0, 0, 255, 0);
	driver->fog_start = 75.0f;
	driver->fog_end = 100.0f;
	RecordingServices services(driver);
	FogShaderUniformSetter fog;
	fog.onSetUniforms(&services);
	fog.onSetUniforms(&services);
	EXPECT_EQ(services.last["fogColor"], (std::vector<double>{0.0, 1.0, 0.0, 0.0}));
	EXPECT_EQ(services.last["fogDistance"], std::vector<double>{100.0});
	EXPECT_EQ(services.last["fogShadingParameter"], std::vector<double>{4.0});
	EXPECT_EQ(services.total(), 3);
	driver->drop();
}

TEST(ShaderUniformSetters, CallbackRunsSettersThenTheRequestSetter)
{
	struct OrderLog
	{
		std::vector<std::string> calls;
	} order;
	class NamedSetter : public IShaderUniformSetter
	{
	public:
		NamedSetter(OrderLog &log, const char *name) : m_log(log), m_name(name) {}
		~NamedSetter() override { m_log.calls.push_back(std::string("~") + m_name); }
		void onSetUniforms(video::IMaterialRendererServices *) override { m_log.calls.push_back(m_name); }
		void onSetMaterial(const video::SMaterial &) override
		{
			m_log.calls.push_back(std::string("material ") + m_name);
		}

	private:
		OrderLog &m_log;
		const char *m_name;
	};
	class NamedRequestSetter : public IShaderUniformSetterRC
	{
	public:
		explicit NamedRequestSetter(OrderLog &log) : m_log(log) {}
		void onSetUniforms(video::IMaterialRendererServices *) override { m_log.calls.push_back("request"); }

	private:
		OrderLog &m_log;
	};

	auto *request = new NamedRequestSetter(order);
	std::vector<std::unique_ptr<IShaderUniformSetter>> setters;
	setters.emplace_back(new NamedSetter(order, "first"));
	setters.emplace_back(new NamedSetter(order, "second"));
	auto *callback = new ShaderCallback(std::move(setters), request);
	EXPECT_EQ(request->getReferenceCount(), 2);
	callback->OnSetMaterial(video::SMaterial());
	callback->OnSetConstants(nullptr, 0);
	callback->drop();
	EXPECT_EQ(request->getReferenceCount(), 1);
	request->drop();
	const std::vector<std::string> expected{"material first", "material second", "first",
			"second", "request", "~second", "~first"};
	EXPECT_EQ(order.calls, expected);
}
