// The game's node shader constants and global uniforms: the constants a
// node shader is generated with, which shaders get the uniform setter, the
// values it sends per stage (expected values computed in Python), that an
// unchanged frame sends nothing, and the registration with a real shader
// source.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/settings/settings.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/game_shader_setters.h"
#include "client/mesh/minimap.h"
#include "client/render/shader_source.h"
#include "client/render/sky.h"
#include "engine/video/ITexture.h"
#include "engine/video/SMaterial.h"
#include "tests/client/render/render_fixture.h"
#include "tests/client/render/shader_files.h"
#include "tests/support/client_fixture.h"
#include "tests/support/global_settings.h"

using namespace vxtest;

namespace
{

// Every id lookup and every value sent, with its stage ('v' vertex, 'p'
// pixel), in order.
class StageRecordingServices : public video::IMaterialRendererServices
{
public:
	struct Sent
	{
		char stage;
		std::string name;
		std::vector<f32> values;
	};

	// driver: what the engine's own setters beside ours read; null when
	// only the game's setter runs.
	explicit StageRecordingServices(video::IVideoDriver *driver = nullptr) : m_driver(driver) {}

	void setBasicRenderStates(const video::SMaterial &, const video::SMaterial &, bool) override {}
	s32 getVertexShaderConstantID(const c8 *name) override { return lookUp('v', name); }
	s32 getPixelShaderConstantID(const c8 *name) override { return lookUp('p', name); }
	bool setVertexShaderConstant(s32 id, const f32 *v, int count) override { return record('v', id, v, count); }
	bool setVertexShaderConstant(s32 id, const s32 *v, int count) override { return record('v', id, v, count); }
	bool setVertexShaderConstant(s32 id, const u32 *v, int count) override { return record('v', id, v, count); }
	bool setPixelShaderConstant(s32 id, const f32 *v, int count) override { return record('p', id, v, count); }
	bool setPixelShaderConstant(s32 id, const s32 *v, int count) override { return record('p', id, v, count); }
	bool setPixelShaderConstant(s32 id, const u32 *v, int count) override { return record('p', id, v, count); }
	video::IVideoDriver *getVideoDriver() override { return m_driver; }

	// The values last sent to the stage's uniform, or null.
	const std::vector<f32> *last(char stage, const std::string &name) const
	{
		for (auto it = sent.rbegin(); it != sent.rend(); ++it)
			if (it->stage == stage && it->name == name)
				return &it->values;
		return nullptr;
	}
	bool sentName(const std::string &name) const
	{
		return last('v', name) || last('p', name);
	}
	std::vector<std::string> sentNames() const
	{
		std::vector<std::string> names;
		for (const Sent &s : sent)
			names.push_back(std::string(1, s.stage) + ":" + s.name);
		return names;
	}

	std::vector<std::pair<char, std::string>> lookups;
	std::vector<Sent> sent;

private:
	video::IVideoDriver *m_driver;

	s32 lookUp(char stage, const c8 *name)
	{
		lookups.emplace_back(stage, name);
		return (s32)lookups.size() - 1;
	}
	template <typename T>
	bool record(char stage, s32 id, const T *v, int count)
	{
		const auto &lookup = lookups.at(id);
		// A value sent through the other stage's id would reach no uniform.
		EXPECT_EQ(lookup.first, stage) << lookup.second;
		sent.push_back({stage, lookup.second, std::vector<f32>(v, v + count)});
		return true;
	}
};

// The game state behind the uniforms, as a test sets it.
struct TestGameInputs : GameUniformInputs
{
	u64 animationTimeMs() const override { return time_ms; }
	u32 animationTimeStepMs() const override { return step_ms; }
	u32 dayNightRatio() const override { return ratio; }
	bool minimapYaw(f32 &yaw_degrees, bool &round) const override
	{
		yaw_degrees = minimap_yaw;
		round = minimap_round;
		return has_minimap;
	}
	v3s16 cameraOffset() const override { return offset; }
	v3f cameraPosition() const override { return position; }
	v3f cameraNodePosition() const override { return node_position; }
	core::matrix4 cameraViewProjection() const override { return view_projection; }
	Lighting playerLighting() const override { return lighting; }
	u32 crackAnimationLength() const override { return crack_frames; }

	u64 time_ms = 0;
	u32 step_ms = 0;
	u32 ratio = 1000;
	bool has_minimap = false;
	bool minimap_round = true;
	f32 minimap_yaw = 0.0f;
	v3s16 offset{0, 0, 0};
	v3f position{0, 0, 0};
	v3f node_position{0, 0, 0};
	core::matrix4 view_projection;
	Lighting lighting;
	u32 crack_frames = 5;
};

class SizedTexture : public video::ITexture
{
public:
	SizedTexture(u32 w, u32 h) : video::ITexture("sized", video::ETT_2D)
	{
		Size = SourceSize = core::dimension2d<u32>(w, h);
	}
	void *lock(video::E_TEXTURE_LOCK_MODE, u32, u32, video::E_TEXTURE_LOCK_FLAGS) override { return nullptr; }
	void unlock() override {}
	void regenerateMipMapLevels() override {}
};

// A sky without scene or textures, at a time of day and tilt.
struct TestSky
{
	TestSky(f32 time_of_day, f32 tilt)
	{
		sky = new Sky(0, nullptr, nullptr, nullptr);
		sky->setBodyOrbitTilt(tilt);
		sky->update(time_of_day, 1.0f, 1.0f, true, SkyCameraMode::first, 0.0f, 0.0f);
	}
	~TestSky() { sky->drop(); }
	Sky *sky;
};

std::unique_ptr<IShaderUniformSetter> make_setter(GameGlobalShaderUniformSetterFactory &factory)
{
	return std::unique_ptr<IShaderUniformSetter>(factory.create("nodes_shader"));
}

void expect_values(const std::vector<f32> *got, const std::vector<f32> &expected, const std::string &what)
{
	ASSERT_NE(got, nullptr) << what << " was not sent";
	ASSERT_EQ(got->size(), expected.size()) << what;
	for (size_t i = 0; i < expected.size(); ++i)
		EXPECT_NEAR((*got)[i], expected[i], 1e-4) << what << "[" << i << "]";
}

const char *const k_volumetric_names[] = {"sunPositionScreen", "sunBrightness", "moonPositionScreen",
	"moonBrightness", "volumetricLightStrength"};

} // namespace

TEST(NodeShaderConstants, MaterialKindsAndWavingSettings)
{
	const ShaderConstants tile_kinds{{"TILE_MATERIAL_BASIC", 0}, {"TILE_MATERIAL_ALPHA", 1},
		{"TILE_MATERIAL_LIQUID_TRANSPARENT", 2}, {"TILE_MATERIAL_LIQUID_OPAQUE", 3},
		{"TILE_MATERIAL_WAVING_LEAVES", 4}, {"TILE_MATERIAL_WAVING_PLANTS", 5},
		{"TILE_MATERIAL_OPAQUE", 6}, {"TILE_MATERIAL_WAVING_LIQUID_BASIC", 7},
		{"TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT", 8}, {"TILE_MATERIAL_WAVING_LIQUID_OPAQUE", 9},
		{"TILE_MATERIAL_PLAIN", 10}, {"TILE_MATERIAL_PLAIN_ALPHA", 11}};
	struct Case
	{
		s32 kind;
		std::vector<std::pair<const char *, const char *>> settings;
		ShaderConstants added;
	};
	const Case cases[] = {
		{3, {}, {{"ENABLE_WAVING_WATER", 0}, {"MATERIAL_WAVING_LIQUID", 0},
				{"MATERIAL_WATER_REFLECTIONS", 0}, {"ENABLE_WAVING_LEAVES", 0}, {"ENABLE_WAVING_PLANTS", 0}}},
		{8, {{"enable_waving_water", "true"}, {"water_wave_height", "0.75"}, {"water_wave_length", "12"},
				{"water_wave_speed", "3.5"}, {"enable_waving_leaves", "yes"}},
			{{"ENABLE_WAVING_WATER", 1}, {"WATER_WAVE_HEIGHT", 0.75f}, {"WATER_WAVE_LENGTH", 12.0f},
				{"WATER_WAVE_SPEED", 3.5f}, {"MATERIAL_WAVING_LIQUID", 1},
				{"MATERIAL_WATER_REFLECTIONS", 1}, {"ENABLE_WAVING_LEAVES", 1}, {"ENABLE_WAVING_PLANTS", 0}}},
		// The transparent liquid reflects without waving.
		{2, {{"enable_waving_plants", "true"}}, {{"ENABLE_WAVING_WATER", 0}, {"MATERIAL_WAVING_LIQUID", 0},
				{"MATERIAL_WATER_REFLECTIONS", 1}, {"ENABLE_WAVING_LEAVES", 0}, {"ENABLE_WAVING_PLANTS", 1}}},
		// Wave numbers that are no numbers, or no finite ones, count as 0;
		// absurd sizes are bounded.
		{7, {{"enable_waving_water", "true"}, {"water_wave_height", "nan"}, {"water_wave_length", "1e30"},
				{"water_wave_speed", "-inf"}},
			{{"ENABLE_WAVING_WATER", 1}, {"WATER_WAVE_HEIGHT", 0.0f}, {"WATER_WAVE_LENGTH", 1000.0f},
				{"WATER_WAVE_SPEED", 0.0f}, {"MATERIAL_WAVING_LIQUID", 1},
				{"MATERIAL_WATER_REFLECTIONS", 1}, {"ENABLE_WAVING_LEAVES", 0}, {"ENABLE_WAVING_PLANTS", 0}}},
		{9, {{"enable_waving_water", "true"}, {"water_wave_height", "waves"}, {"water_wave_length", "inf"},
				{"water_wave_speed", "-1e30"}},
			{{"ENABLE_WAVING_WATER", 1}, {"WATER_WAVE_HEIGHT", 0.0f}, {"WATER_WAVE_LENGTH", 0.0f},
				{"WATER_WAVE_SPEED", -1000.0f}, {"MATERIAL_WAVING_LIQUID", 1},
				{"MATERIAL_WATER_REFLECTIONS", 1}, {"ENABLE_WAVING_LEAVES", 0}, {"ENABLE_WAVING_PLANTS", 0}}},
	};
	for (const Case &c : cases) {
		GlobalSettings settings;
		for (const auto &[name, value] : c.settings)
			g_settings->set(name, value);
		SCOPED_TRACE("material kind " + std::to_string(c.kind));
		ShaderConstants got{{"MATERIAL_TYPE", c.kind}, {"USE_ARRAY_TEXTURE", 1}};
		NodeShaderConstantSetter().onGenerate("nodes_shader", got);
		ShaderConstants expected = tile_kinds;
		expected["MATERIAL_TYPE"] = c.kind;
		expected["USE_ARRAY_TEXTURE"] = 1;
		for (const auto &[name, value] : c.added)
			expected[name] = value;
		EXPECT_EQ(got, expected);
	}
}

TEST(NodeShaderConstants, ShadersOfNoMaterialKindAreLeftAlone)
{
	GlobalSettings settings;
	g_settings->set("enable_waving_water", "true");
	ShaderConstants constants{{"USE_SKINNING", 1}, {"MAX_JOINTS", 64}};
	const ShaderConstants before = constants;
	NodeShaderConstantSetter().onGenerate("object_shader", constants);
	EXPECT_EQ(constants, before);

	ShaderConstants empty;
	NodeShaderConstantSetter().onGenerate("nodes_shader", empty);
	EXPECT_TRUE(empty.empty());
}

TEST(NodeShaderConstants, FloatMaterialKindIsRefusedAndTheShaderSourceReportsIt)
{
	GlobalSettings settings;
	ShaderConstants constants{{"MATERIAL_TYPE", 3.0f}};
	EXPECT_THROW(NodeShaderConstantSetter().onGenerate("nodes_shader", constants), std::bad_variant_access);

	// Through the shader source the caller gets its usual shader error,
	// which the game's callers already handle, and no program is made.
	EngineOverRecordingDriver gpu(video::EDT_OPENGL3);
	ShaderFolders folders;
	folders.write("game_constants_float_kind", k_plain_vertex, k_plain_fragment);
	ShaderSource shaders;
	TestGameInputs inputs;
	registerGameShaderSetters(shaders, inputs);
	EXPECT_THROW(shaders.getShader("game_constants_float_kind", {{"MATERIAL_TYPE", 3.0f}}, video::EMT_SOLID),
			ShaderException);
	EXPECT_TRUE(gpu.driver->programs.empty());
	EXPECT_NE(shaders.getShader("game_constants_float_kind", {{"MATERIAL_TYPE", 3}}, video::EMT_SOLID), 0u);
}

TEST(GameGlobalUniformFactory, EveryShaderButTheShadowPassesGetsASetter)
{
	GlobalSettings settings;
	TestGameInputs inputs;
	GameGlobalShaderUniformSetterFactory factory(inputs);
	struct Case
	{
		std::string name;
		bool gets_setter;
	};
	const Case cases[] = {
		{"shadow/pass1", false},
		{"shadow/pass2", false},
		{"shadow/pass1_trans", false},
		{"shadow/", false},
		{"shadow/" + std::string(4089, 'x'), false},
		// Shorter than the prefix, or the prefix not at the start.
		{"shadow", true},
		{"shadow_", true},
		{"my_shadow/pass1", true},
		{"Shadow/pass1", true},
		{"", true},
		{std::string(4096, 's'), true},
		{"nodes_shader", true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE("name of " + std::to_string(c.name.size()) + " characters: " + c.name.substr(0, 20));
		std::unique_ptr<IShaderUniformSetter> setter(factory.create(c.name));
		EXPECT_EQ(setter != nullptr, c.gets_setter);
	}
}

TEST(GameGlobalUniformFactory, SettersMadeBeforeTheSkyReceiveIt)
{
	GlobalSettings settings;
	g_settings->set("enable_bloom", "true");
	g_settings->set("enable_volumetric_lighting", "true");
	TestGameInputs inputs;
	GameGlobalShaderUniformSetterFactory factory(inputs);
	auto early = make_setter(factory);
	// A shader rebuilt before the sky exists frees its setter: setting the
	// sky later must not reach it.
	make_setter(factory).reset();

	StageRecordingServices before;
	early->onSetUniforms(&before);
	expect_values(before.last('p', "sunPositionScreen"), {0, 0, -1}, "sun without a sky");
	expect_values(before.last('p', "sunBrightness"), {0}, "sun brightness without a sky");

	TestSky noon(0.5f, 0.0f);
	factory.setSky(noon.sky);
	EXPECT_EQ(factory.getSky(), noon.sky);
	auto late = make_setter(factory);
	for (IShaderUniformSetter *setter : {early.get(), late.get()}) {
		StageRecordingServices services;
		setter->onSetUniforms(&services);
		// Straight up, with the identity camera: the sun's direction.
		expect_values(services.last('p', "sunPositionScreen"), {0, 1, 0}, "sun at noon");
		expect_values(services.last('p', "sunBrightness"), {1}, "sun brightness at noon");
	}

	// The game takes the sky away before deleting it.
	factory.setSky(nullptr);
	StageRecordingServices after;
	early->onSetUniforms(&after);
	expect_values(after.last('p', "sunPositionScreen"), {0, 0, -1}, "sun after the sky went");
}

TEST(GameGlobalUniforms, ValuesSentPerStage)
{
	struct Expected
	{
		char stage;
		const char *name;
		std::vector<f32> values;
	};
	struct Case
	{
		const char *what;
		std::vector<std::pair<const char *, const char *>> settings;
		std::function<void(TestGameInputs &)> set_inputs;
		std::function<void(video::SMaterial &)> set_material;
		std::vector<Expected> expected;
		std::vector<const char *> not_sent;
	};
	SizedTexture texture(16, 32);
	const Case cases[] = {
		{"full day", {}, [](TestGameInputs &in) { in.ratio = 1000; }, nullptr,
			{{'p', "dayLight", {0.96f, 0.96f, 1.058f}}}, {}},
		{"night", {}, [](TestGameInputs &in) { in.ratio = 0; }, nullptr,
			{{'p', "dayLight", {-0.04f, -0.04f, 0.078f}}}, {}},
		{"animation clock", {},
			[](TestGameInputs &in) {
				in.time_ms = 1234567;
				in.step_ms = 16;
			},
			nullptr,
			{{'v', "animationTimer", {2.34567f}}, {'p', "animationTimer", {2.34567f}},
				{'v', "animationTimerDelta", {0.00016f}}, {'p', "animationTimerDelta", {0.00016f}}},
			{}},
		{"camera", {},
			[](TestGameInputs &in) {
				in.offset = v3s16(1, -2, 300);
				in.position = v3f(12.5f, -3.0f, 2999.0f);
			},
			nullptr,
			{{'p', "cameraOffset", {10, -20, 3000}}, {'v', "cameraOffset", {10, -20, 3000}},
				{'p', "cameraPosition", {12.5f, -3, 2999}}, {'v', "cameraPosition", {12.5f, -3, 2999}}},
			{}},
		{"no minimap", {}, nullptr, nullptr, {}, {"yawVec"}},
		{"round minimap", {},
			[](TestGameInputs &in) {
				in.has_minimap = true;
				in.minimap_yaw = 123.0f;
			},
			nullptr, {{'p', "yawVec", {-0.544639f, 0.838671f, 1}}}, {}},
		{"square minimap", {},
			[](TestGameInputs &in) {
				in.has_minimap = true;
				in.minimap_round = false;
				in.minimap_yaw = 123.0f;
			},
			nullptr, {{'p', "yawVec", {1, 0, 1}}}, {}},
		{"material without crack or texture", {}, nullptr,
			[](video::SMaterial &m) { m.TypeParam = 0.0f; },
			{{'p', "crackAnimationLength", {5}}, {'p', "crackLevel", {-1}}, {'p', "crackTextureScale", {0}},
				{'v', "texelSize0", {0, 0}}, {'p', "texelSize0", {0, 0}}},
			{}},
		{"cracked material with a texture", {}, [](TestGameInputs &in) { in.crack_frames = 9; },
			[&texture](video::SMaterial &m) {
				m.TypeParam = (f32)((3 << 16) | 5);
				m.setTexture(0, &texture);
				m.setTexture(1, &texture);
			},
			{{'p', "crackAnimationLength", {9}}, {'p', "crackLevel", {4}}, {'p', "crackTextureScale", {3}},
				{'v', "texelSize0", {1 / 16.0f, 1 / 32.0f}}, {'p', "texelSize0", {1 / 16.0f, 1 / 32.0f}}},
			{}},
		{"cracked material without the crack image", {}, nullptr,
			[&texture](video::SMaterial &m) {
				m.TypeParam = (f32)((1 << 16) | 3);
				m.setTexture(0, &texture);
			},
			{{'p', "crackLevel", {-1}}, {'p', "crackTextureScale", {1}}}, {}},
		{"a crack parameter that is no number", {}, nullptr,
			[](video::SMaterial &m) { m.TypeParam = NAN; },
			{{'p', "crackLevel", {-1}}, {'p', "crackTextureScale", {0}}}, {}},
		{"exposure", {{"exposure_compensation", "5"}},
			[](TestGameInputs &in) {
				in.lighting.exposure.luminance_min = -2.0f;
				in.lighting.exposure.luminance_max = 3.0f;
				in.lighting.exposure.exposure_correction = 0.5f;
				in.lighting.exposure.speed_dark_bright = 7.0f;
				in.lighting.exposure.speed_bright_dark = 8.0f;
				in.lighting.exposure.center_weight_power = 2.5f;
			},
			nullptr,
			{{'p', "exposureParams.luminanceMin", {0.25f}}, {'p', "exposureParams.luminanceMax", {8}},
				{'p', "exposureParams.exposureCorrection", {0.5f}},
				{'p', "exposureParams.speedDarkBright", {7}}, {'p', "exposureParams.speedBrightDark", {8}},
				{'p', "exposureParams.centerWeightPower", {2.5f}},
				{'p', "exposureParams.compensationFactor", {2}}},
			{}},
		{"luminance past what a float can hold", {},
			[](TestGameInputs &in) {
				in.lighting.exposure.luminance_min = -1000.0f;
				in.lighting.exposure.luminance_max = 1e30f;
			},
			nullptr,
			{{'p', "exposureParams.luminanceMin", {std::exp2(-64.0f)}},
				{'p', "exposureParams.luminanceMax", {std::exp2(64.0f)}}},
			{}},
		{"exposure compensation below its range", {{"exposure_compensation", "-1e30"}}, nullptr, nullptr,
			{{'p', "exposureParams.compensationFactor", {0.5f}}}, {}},
		{"exposure compensation no number", {{"exposure_compensation", "nan"}}, nullptr, nullptr,
			{{'p', "exposureParams.compensationFactor", {1}}}, {}},
		{"bloom off", {}, nullptr, nullptr, {{'p', "saturation", {1}}},
			{"bloomIntensity", "bloomStrength", "bloomRadius"}},
		{"bloom on", {{"enable_bloom", "true"}},
			[](TestGameInputs &in) {
				in.lighting.bloom_intensity = -0.5f;
				in.lighting.bloom_strength_factor = 2.0f;
				in.lighting.bloom_radius = 3.0f;
				in.lighting.saturation = 1.7f;
			},
			nullptr,
			{{'p', "bloomIntensity", {0}}, {'p', "bloomStrength", {2}}, {'p', "bloomRadius", {3}},
				{'p', "saturation", {1.7f}}},
			{"sunPositionScreen"}},
		{"volumetric light without bloom", {{"enable_volumetric_lighting", "true"}}, nullptr, nullptr, {},
			{"sunPositionScreen", "sunBrightness", "moonPositionScreen", "moonBrightness",
				"volumetricLightStrength"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		GlobalSettings settings;
		for (const auto &[name, value] : c.settings)
			g_settings->set(name, value);
		TestGameInputs inputs;
		if (c.set_inputs)
			c.set_inputs(inputs);
		GameGlobalShaderUniformSetterFactory factory(inputs);
		auto setter = make_setter(factory);
		video::SMaterial material;
		if (c.set_material)
			c.set_material(material);
		setter->onSetMaterial(material);
		StageRecordingServices services;
		setter->onSetUniforms(&services);
		for (const Expected &e : c.expected)
			expect_values(services.last(e.stage, e.name), e.values, std::string(1, e.stage) + ":" + e.name);
		for (const char *name : c.not_sent)
			EXPECT_FALSE(services.sentName(name)) << name;
		// Whatever the inputs, every value sent is a number.
		for (const auto &s : services.sent)
			for (f32 v : s.values)
				EXPECT_TRUE(std::isfinite(v)) << s.name;
	}
}

TEST(GameGlobalUniforms, SunAndMoonOnScreenForVolumetricLight)
{
	GlobalSettings settings;
	g_settings->set("enable_bloom", "true");
	g_settings->set("enable_volumetric_lighting", "true");
	TestGameInputs inputs;
	core::matrix4 m;
	m[0] = 1.5f;
	m[4] = 0.25f;
	m[5] = 2.0f;
	m[9] = 0.5f;
	m[10] = -1.0f;
	m[12] = 3.0f;
	m[13] = -4.0f;
	m[14] = 5.0f;
	inputs.view_projection = m;
	inputs.node_position = v3f(12, 34, -56);
	inputs.lighting.volumetric_light_strength = 0.3f;

	struct Case
	{
		f32 time_of_day;
		std::vector<f32> sun, sun_brightness, moon, moon_brightness;
	};
	// Orbit tilt 30 degrees. Just after sunrise the sun is barely up (half
	// bright); at 0.9 it is below the horizon and the moon is up.
	const Case cases[] = {
		{0.2085f, {0.999953f, 0.009470f, 0.002270f}, {0.498295f}, {-0.999972f, -0.004702f, 0.005864f}, {0}},
		{0.5f, {0.106641f, 0.964897f, -0.240003f}, {1}, {-0.104007f, -0.963550f, 0.246482f}, {0}},
		{0.9f, {-0.623873f, -0.756902f, 0.194630f}, {0}, {0.624741f, 0.757978f, -0.187533f}, {1}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE("time of day " + std::to_string(c.time_of_day));
		TestSky sky(c.time_of_day, 30.0f);
		GameGlobalShaderUniformSetterFactory factory(inputs);
		factory.setSky(sky.sky);
		auto setter = make_setter(factory);
		StageRecordingServices services;
		setter->onSetUniforms(&services);
		expect_values(services.last('p', "sunPositionScreen"), c.sun, "sun");
		expect_values(services.last('p', "sunBrightness"), c.sun_brightness, "sun brightness");
		expect_values(services.last('p', "moonPositionScreen"), c.moon, "moon");
		expect_values(services.last('p', "moonBrightness"), c.moon_brightness, "moon brightness");
		expect_values(services.last('p', "volumetricLightStrength"), {0.3f}, "strength");
	}

	// At 0.5 the time angle is 90 degrees: with the identity camera the
	// sun's screen position is its direction (0, cos b, sin b).
	TestSky noon(0.5f, 30.0f);
	TestGameInputs identity;
	GameGlobalShaderUniformSetterFactory factory(identity);
	factory.setSky(noon.sky);
	auto setter = make_setter(factory);
	StageRecordingServices services;
	setter->onSetUniforms(&services);
	expect_values(services.last('p', "sunPositionScreen"), {0, 0.866025f, 0.5f}, "sun direction at noon");

	// Bodies the server hides sit behind the camera, dark.
	noon.sky->setSunVisible(false);
	noon.sky->setMoonVisible(false);
	StageRecordingServices hidden;
	setter->onSetUniforms(&hidden);
	expect_values(hidden.last('p', "sunPositionScreen"), {0, 0, -1}, "hidden sun");
	expect_values(hidden.last('p', "sunBrightness"), {0}, "hidden sun brightness");
	expect_values(hidden.last('p', "moonPositionScreen"), {0, 0, -1}, "hidden moon");
}

TEST(GameGlobalUniforms, OnlyChangesAreSent)
{
	GlobalSettings settings;
	g_settings->set("enable_bloom", "true");
	g_settings->set("enable_volumetric_lighting", "true");
	TestGameInputs inputs;
	inputs.has_minimap = true;
	TestSky sky(0.3f, 10.0f);
	GameGlobalShaderUniformSetterFactory factory(inputs);
	factory.setSky(sky.sky);
	auto setter = make_setter(factory);

	StageRecordingServices first;
	setter->onSetUniforms(&first);
	// The first call sends every uniform of the table once per stage, the
	// exposure group member by member.
	EXPECT_EQ(first.sent.size(), 31u) << ::testing::PrintToString(first.sentNames());

	StageRecordingServices still;
	setter->onSetUniforms(&still);
	EXPECT_TRUE(still.sent.empty()) << ::testing::PrintToString(still.sentNames());

	inputs.offset = v3s16(0, 1, 0);
	StageRecordingServices moved;
	setter->onSetUniforms(&moved);
	EXPECT_EQ(moved.sentNames(), (std::vector<std::string>{"p:cameraOffset", "v:cameraOffset"}));

	// One member of the exposure group changed: the whole group goes.
	g_settings->set("exposure_compensation", "-1");
	StageRecordingServices exposure;
	setter->onSetUniforms(&exposure);
	EXPECT_EQ(exposure.sent.size(), 7u) << ::testing::PrintToString(exposure.sentNames());
	expect_values(exposure.last('p', "exposureParams.compensationFactor"), {0.5f}, "after the change");
}

TEST(GameGlobalUniforms, LightingThatIsNoNumberKeepsTheLastFiniteValue)
{
	GlobalSettings settings;
	g_settings->set("enable_bloom", "true");
	g_settings->set("enable_volumetric_lighting", "true");
	TestGameInputs inputs;
	TestSky sky(0.5f, 0.0f);
	GameGlobalShaderUniformSetterFactory factory(inputs);
	factory.setSky(sky.sky);
	auto setter = make_setter(factory);
	inputs.lighting.saturation = 0.5f;
	inputs.lighting.bloom_radius = 2.0f;
	inputs.lighting.exposure.luminance_max = 1.0f;
	inputs.lighting.volumetric_light_strength = 0.25f;
	StageRecordingServices first;
	setter->onSetUniforms(&first);

	inputs.lighting.saturation = NAN;
	inputs.lighting.bloom_radius = INFINITY;
	inputs.lighting.exposure.luminance_max = -INFINITY;
	inputs.lighting.volumetric_light_strength = NAN;
	StageRecordingServices bad;
	setter->onSetUniforms(&bad);
	EXPECT_TRUE(bad.sent.empty()) << ::testing::PrintToString(bad.sentNames());

	inputs.lighting.saturation = 0.75f;
	StageRecordingServices good;
	setter->onSetUniforms(&good);
	expect_values(good.last('p', "saturation"), {0.75f}, "saturation");
	EXPECT_EQ(good.sent.size(), 1u);
}

TEST(GameShaderSetters, RegisteredWithTheShaderSource)
{
	GlobalSettings settings;
	g_settings->set("enable_waving_water", "true");
	EngineOverRecordingDriver gpu(video::EDT_OPENGL3);
	ShaderFolders folders;
	folders.write("game_setters_nodes", k_plain_vertex, k_plain_fragment);
	folders.write("shadow/game_setters_pass", k_plain_vertex, k_plain_fragment);
	ShaderSource shaders;
	TestGameInputs inputs;
	inputs.ratio = 0;
	GameGlobalShaderUniformSetterFactory *globals = registerGameShaderSetters(shaders, inputs);
	ASSERT_NE(globals, nullptr);

	ShaderFeatures features;
	ASSERT_NE(shaders.getShader("game_setters_nodes", TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT, 0, features), 0u);
	ASSERT_NE(shaders.getShader("shadow/game_setters_pass", {}, video::EMT_SOLID), 0u);
	ASSERT_EQ(gpu.driver->programs.size(), 2u);
	const std::string &node_text = gpu.driver->programs[0].vertex;
	for (const char *line : {"#define MATERIAL_TYPE 8\n", "#define TILE_MATERIAL_PLAIN_ALPHA 11\n",
				 "#define ENABLE_WAVING_WATER 1\n", "#define WATER_WAVE_HEIGHT 1.00000\n",
				 "#define MATERIAL_WAVING_LIQUID 1\n"})
		EXPECT_NE(node_text.find(line), std::string::npos) << line;
	// Only node shaders get the node constants.
	EXPECT_EQ(gpu.driver->programs[1].vertex.find("TILE_MATERIAL_BASIC"), std::string::npos);

	// The driver runs each shader's setters: the node shader sends the
	// game's uniforms and the fog, the shadow pass only the fog.
	ASSERT_EQ(gpu.driver->callbacks.size(), 2u);
	StageRecordingServices node_services(gpu.driver), shadow_services(gpu.driver);
	gpu.driver->callbacks[0]->OnSetMaterial(video::SMaterial());
	gpu.driver->callbacks[0]->OnSetConstants(&node_services, 0);
	gpu.driver->callbacks[1]->OnSetMaterial(video::SMaterial());
	gpu.driver->callbacks[1]->OnSetConstants(&shadow_services, 0);
	expect_values(node_services.last('p', "dayLight"), {-0.04f, -0.04f, 0.078f}, "dayLight");
	EXPECT_TRUE(node_services.sentName("fogDistance"));
	EXPECT_FALSE(shadow_services.sentName("dayLight"));
	EXPECT_TRUE(shadow_services.sentName("fogDistance"));
}

TEST(GameAnimationClock, StandsStillWhilePausedAndCountsShortFrames)
{
	struct Step
	{
		f32 dtime;
		bool paused;
		u64 time_ms;
		u32 step_ms;
	};
	const Step steps[] = {
		{0.016f, false, 16, 16},
		{0.5f, true, 16, 0},
		// Short frames are not lost to rounding.
		{0.0004f, false, 16, 0},
		{0.0004f, false, 16, 0},
		{0.0004f, false, 17, 1},
		{NAN, false, 17, 0},
		{-1.0f, false, 17, 0},
		{INFINITY, false, 17, 0},
		// A frame stalled for an hour counts as a minute.
		{3600.0f, false, 60017, 60000},
		{0.0334f, false, 60050, 33},
	};
	AnimationClock clock;
	for (const Step &s : steps) {
		SCOPED_TRACE("dtime " + std::to_string(s.dtime) + (s.paused ? " paused" : ""));
		clock.advance(s.dtime, s.paused);
		EXPECT_EQ(clock.timeMs(), s.time_ms);
		EXPECT_EQ(clock.stepMs(), s.step_ms);
	}
}

TEST(ClientUniformInputs, ReadTheClientsEnvironmentPlayerAndMinimap)
{
	ClientFixture f;
	g_settings->set("enable_minimap", "true");
	auto client = f.makeClient();
	ClientUniformInputs inputs(*client);

	client->getEnv().setDayNightRatioOverride(true, 321);
	EXPECT_EQ(inputs.dayNightRatio(), 321u);

	LocalPlayer *player = client->getEnv().getLocalPlayer();
	ASSERT_NE(player, nullptr);
	player->getLighting().saturation = 0.4f;
	player->getLighting().exposure.center_weight_power = 3.0f;
	EXPECT_EQ(inputs.playerLighting().saturation, 0.4f);
	EXPECT_EQ(inputs.playerLighting().exposure.center_weight_power, 3.0f);

	ASSERT_NE(client->getMinimap(), nullptr);
	client->getMinimap()->setAngle(77.0f);
	client->getMinimap()->setMinimapShape(MINIMAP_SHAPE_SQUARE);
	f32 yaw = 0.0f;
	bool round = true;
	ASSERT_TRUE(inputs.minimapYaw(yaw, round));
	EXPECT_EQ(yaw, 77.0f);
	EXPECT_FALSE(round);

	// Before the game has made its camera the view sits at the origin.
	EXPECT_EQ(inputs.cameraOffset(), v3s16(0, 0, 0));
	EXPECT_EQ(inputs.cameraPosition(), v3f(0, 0, 0));
	EXPECT_EQ(inputs.cameraViewProjection(), core::matrix4());

	inputs.animationClock().advance(1.5f, false);
	EXPECT_EQ(inputs.animationTimeMs(), 1500u);
	EXPECT_EQ(inputs.animationTimeStepMs(), 1500u);
	inputs.setCrackAnimationLength(7);
	EXPECT_EQ(inputs.crackAnimationLength(), 7u);
}
