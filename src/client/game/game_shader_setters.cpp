#include "client/game/game_shader_setters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <variant>

#include "base/math/constants.h"
#include "base/settings/settings.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/mesh/minimap.h"
#include "client/objects/camera.h"
#include "client/render/shader_source.h"
#include "client/render/sky.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/ITexture.h"
#include "engine/video/SMaterial.h"

namespace
{

constexpr const char *k_tile_material_names[] = {
	"TILE_MATERIAL_BASIC",
	"TILE_MATERIAL_ALPHA",
	"TILE_MATERIAL_LIQUID_TRANSPARENT",
	"TILE_MATERIAL_LIQUID_OPAQUE",
	"TILE_MATERIAL_WAVING_LEAVES",
	"TILE_MATERIAL_WAVING_PLANTS",
	"TILE_MATERIAL_OPAQUE",
	"TILE_MATERIAL_WAVING_LIQUID_BASIC",
	"TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT",
	"TILE_MATERIAL_WAVING_LIQUID_OPAQUE",
	"TILE_MATERIAL_PLAIN",
	"TILE_MATERIAL_PLAIN_ALPHA",
};
static_assert(std::size(k_tile_material_names) == TILE_MATERIAL_PLAIN_ALPHA + 1,
		"one constant per tile material kind");

// A wave bigger than this many nodes (or faster than this) is no wave any
// more; the bound keeps the shader's arithmetic far from float overflow.
constexpr f32 k_wave_setting_limit = 1000.0f;
constexpr f32 k_exposure_compensation_limit = 1.0f;
// Where the sun and moon are placed to find their screen position: far
// enough that the camera's own position hardly matters.
constexpr f32 k_sky_body_distance = 10000.0f;
// Full brightness once the body is a little above the horizon.
constexpr f32 k_sky_body_brightness_gain = 107.143f;
// Log2 luminances past this cannot be raised to a float: a server may send
// any finite number.
constexpr f32 k_log_luminance_limit = 64.0f;
constexpr f32 k_animation_ms_wrap = 1000000.0f;
constexpr f32 k_animation_ms_per_unit = 100000.0f;

// A number setting for a shader: what does not parse, is missing or is not
// finite counts as 0, the rest is kept within ±limit.
f32 shader_setting_number(const char *name, f32 limit)
{
	std::string text;
	if (!g_settings->getNoEx(name, text))
		return 0.0f;
	const f32 value = (f32)std::atof(text.c_str());
	if (!std::isfinite(value))
		return 0.0f;
	return std::clamp(value, -limit, limit);
}

f32 uniform_finite_or(f32 value, f32 fallback)
{
	return std::isfinite(value) ? value : fallback;
}

bool is_waving_liquid_kind(s32 kind)
{
	return kind == TILE_MATERIAL_WAVING_LIQUID_BASIC || kind == TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT ||
			kind == TILE_MATERIAL_WAVING_LIQUID_OPAQUE;
}

} // namespace

void NodeShaderConstantSetter::onGenerate(const std::string &name, ShaderConstants &constants)
{
	const auto it = constants.find("MATERIAL_TYPE");
	if (it == constants.end())
		return;
	// A float here is a caller's fault; the shader source reports it.
	const s32 kind = std::get<s32>(it->second);

	for (s32 i = 0; i < (s32)std::size(k_tile_material_names); ++i)
		constants[k_tile_material_names[i]] = i;

	const bool waving_water = g_settings->getFlag("enable_waving_water");
	constants["ENABLE_WAVING_WATER"] = (s32)waving_water;
	if (waving_water) {
		constants["WATER_WAVE_HEIGHT"] = shader_setting_number("water_wave_height", k_wave_setting_limit);
		constants["WATER_WAVE_LENGTH"] = shader_setting_number("water_wave_length", k_wave_setting_limit);
		constants["WATER_WAVE_SPEED"] = shader_setting_number("water_wave_speed", k_wave_setting_limit);
	}
	constants["MATERIAL_WAVING_LIQUID"] = (s32)is_waving_liquid_kind(kind);
	constants["MATERIAL_WATER_REFLECTIONS"] =
			(s32)(kind == TILE_MATERIAL_LIQUID_TRANSPARENT || is_waving_liquid_kind(kind));
	constants["ENABLE_WAVING_LEAVES"] = (s32)g_settings->getFlag("enable_waving_leaves");
	constants["ENABLE_WAVING_PLANTS"] = (s32)g_settings->getFlag("enable_waving_plants");
}

// AnimationClock and ClientUniformInputs

void AnimationClock::advance(f32 dtime, bool paused)
{
	if (paused || !std::isfinite(dtime) || dtime <= 0.0f) {
		m_step_ms = 0;
		return;
	}
	const f64 ms = std::min<f64>(dtime, 60.0) * 1000.0 + m_remainder_ms;
	const f64 whole = std::floor(ms);
	m_remainder_ms = ms - whole;
	m_step_ms = (u32)whole;
	m_time_ms += m_step_ms;
}

u32 ClientUniformInputs::dayNightRatio() const
{
	return m_client.getEnv().getDayNightRatio();
}

bool ClientUniformInputs::minimapYaw(f32 &yaw_degrees, bool &round) const
{
	Minimap *minimap = m_client.getMinimap();
	if (!minimap)
		return false;
	yaw_degrees = minimap->getAngle();
	round = minimap->getMinimapShape() == MINIMAP_SHAPE_ROUND;
	return true;
}

v3s16 ClientUniformInputs::cameraOffset() const
{
	const Camera *camera = m_client.getCamera();
	return camera ? camera->getOffset() : v3s16(0, 0, 0);
}

v3f ClientUniformInputs::cameraPosition() const
{
	const Camera *camera = m_client.getCamera();
	return camera ? camera->getPosition() : v3f(0, 0, 0);
}

v3f ClientUniformInputs::cameraNodePosition() const
{
	const Camera *camera = m_client.getCamera();
	if (!camera || !camera->getCameraNode())
		return v3f(0, 0, 0);
	return camera->getCameraNode()->getAbsolutePosition();
}

core::matrix4 ClientUniformInputs::cameraViewProjection() const
{
	const Camera *camera = m_client.getCamera();
	if (!camera || !camera->getCameraNode())
		return core::matrix4();
	const engine::scene::ICameraSceneNode *node = camera->getCameraNode();
	return node->getProjectionMatrix() * node->getViewMatrix();
}

Lighting ClientUniformInputs::playerLighting() const
{
	const LocalPlayer *player = m_client.getEnv().getLocalPlayer();
	return player ? player->getLighting() : Lighting();
}

// GameGlobalShaderUniformSetter

GameGlobalShaderUniformSetter::GameGlobalShaderUniformSetter(
		std::shared_ptr<GameUniformSkyLink> sky, GameUniformInputs &inputs) :
	m_sky(std::move(sky)), m_inputs(inputs),
	m_crack_animation_length((s32)std::min<u32>(inputs.crackAnimationLength(),
			(u32)std::numeric_limits<s32>::max())),
	m_bloom_enabled(g_settings->getFlag("enable_bloom")),
	// Volumetric light is drawn from the bloom buffers.
	m_volumetric_light_enabled(m_bloom_enabled && g_settings->getFlag("enable_volumetric_lighting"))
{
	g_settings->registerChangedCallback("exposure_compensation", settingsCallback, this);
	readExposureCompensation();
}

GameGlobalShaderUniformSetter::~GameGlobalShaderUniformSetter()
{
	g_settings->deregisterAllChangedCallbacks(this);
}

void GameGlobalShaderUniformSetter::settingsCallback(const std::string &name, void *data)
{
	if (name == "exposure_compensation")
		static_cast<GameGlobalShaderUniformSetter *>(data)->readExposureCompensation();
}

void GameGlobalShaderUniformSetter::readExposureCompensation()
{
	m_exposure_compensation = shader_setting_number("exposure_compensation", k_exposure_compensation_limit);
}

void GameGlobalShaderUniformSetter::onSetMaterial(const video::SMaterial &material)
{
	// The map's meshes pack the crack into the type parameter: the level
	// plus one in the low 16 bits, the texture scale in bits 16 to 23.
	const f32 param = material.TypeParam;
	const s32 packed = std::isfinite(param) && param >= (f32)std::numeric_limits<s32>::min() &&
					param < (f32)std::numeric_limits<s32>::max()
			? (s32)param : 0;
	m_crack_level = (packed & 0xFFFF) - 1;
	m_crack_texture_scale = (packed >> 16) & 0xFF;
	// Without the crack image there is nothing to draw over the tile.
	if (!material.getTexture(1))
		m_crack_level = -1;

	m_texel_size = v2f(0.0f, 0.0f);
	if (const video::ITexture *texture = material.getTexture(0)) {
		const core::dimension2d<u32> &size = texture->getSize();
		if (size.Width > 0 && size.Height > 0)
			m_texel_size = v2f(1.0f / size.Width, 1.0f / size.Height);
	}
}

void GameGlobalShaderUniformSetter::takeLighting(const Lighting &sent)
{
	auto take = [](f32 &kept, f32 value) {
		if (std::isfinite(value))
			kept = value;
	};
	AutoExposure &exposure = m_lighting.exposure;
	take(exposure.luminance_min, sent.exposure.luminance_min);
	take(exposure.luminance_max, sent.exposure.luminance_max);
	take(exposure.exposure_correction, sent.exposure.exposure_correction);
	take(exposure.speed_dark_bright, sent.exposure.speed_dark_bright);
	take(exposure.speed_bright_dark, sent.exposure.speed_bright_dark);
	take(exposure.center_weight_power, sent.exposure.center_weight_power);
	take(m_lighting.saturation, sent.saturation);
	take(m_lighting.volumetric_light_strength, sent.volumetric_light_strength);
	take(m_lighting.bloom_intensity, sent.bloom_intensity);
	take(m_lighting.bloom_strength_factor, sent.bloom_strength_factor);
	take(m_lighting.bloom_radius, sent.bloom_radius);
}

void GameGlobalShaderUniformSetter::onSetUniforms(video::IMaterialRendererServices *services)
{
	const f32 daylight = std::min<u32>(m_inputs.dayNightRatio(), 1000) / 1000.0f;
	const f32 day_light[3] = {daylight - 0.04f, daylight - 0.04f, 0.98f * daylight + 0.078f};
	m_day_light.set(day_light, services);

	const f32 animation_timer =
			(f32)(m_inputs.animationTimeMs() % (u64)k_animation_ms_wrap) / k_animation_ms_per_unit;
	m_animation_timer_vertex.set(&animation_timer, services);
	m_animation_timer_pixel.set(&animation_timer, services);

	const f32 animation_timer_delta = m_inputs.animationTimeStepMs() / k_animation_ms_per_unit;
	m_animation_timer_delta_vertex.set(&animation_timer_delta, services);
	m_animation_timer_delta_pixel.set(&animation_timer_delta, services);

	f32 yaw_degrees = 0.0f;
	bool round = false;
	if (m_inputs.minimapYaw(yaw_degrees, round)) {
		v3f yaw_vec(1.0f, 0.0f, 1.0f);
		if (round) {
			const f32 yaw = uniform_finite_or(yaw_degrees, 0.0f) * DEG_TO_RAD;
			yaw_vec = v3f(std::cos(yaw), std::sin(yaw), 1.0f);
		}
		m_minimap_yaw.set(&yaw_vec.X, services);
	}

	const v3s16 offset_nodes = m_inputs.cameraOffset();
	const f32 camera_offset[3] = {offset_nodes.X * 10.0f, offset_nodes.Y * 10.0f, offset_nodes.Z * 10.0f};
	m_camera_offset_pixel.set(camera_offset, services);
	m_camera_offset_vertex.set(camera_offset, services);

	const v3f camera_position = m_inputs.cameraPosition();
	m_camera_position_pixel.set(&camera_position.X, services);
	m_camera_position_vertex.set(&camera_position.X, services);

	m_texel_size0_vertex.set(&m_texel_size.X, services);
	m_texel_size0_pixel.set(&m_texel_size.X, services);

	const f32 crack[3] = {(f32)m_crack_animation_length, (f32)m_crack_level, (f32)m_crack_texture_scale};
	m_crack_animation_length_pixel.set(&crack[0], services);
	m_crack_level_pixel.set(&crack[1], services);
	m_crack_texture_scale_pixel.set(&crack[2], services);

	takeLighting(m_inputs.playerLighting());
	const AutoExposure &exposure = m_lighting.exposure;
	const f32 exposure_params[7] = {
		std::exp2(std::clamp(exposure.luminance_min, -k_log_luminance_limit, k_log_luminance_limit)),
		std::exp2(std::clamp(exposure.luminance_max, -k_log_luminance_limit, k_log_luminance_limit)),
		exposure.exposure_correction,
		exposure.speed_dark_bright,
		exposure.speed_bright_dark,
		exposure.center_weight_power,
		std::exp2(m_exposure_compensation.load()),
	};
	if (!m_exposure_was_sent || !std::equal(exposure_params, exposure_params + 7, m_exposure_sent)) {
		static constexpr const char *k_members[7] = {
			"exposureParams.luminanceMin",
			"exposureParams.luminanceMax",
			"exposureParams.exposureCorrection",
			"exposureParams.speedDarkBright",
			"exposureParams.speedBrightDark",
			"exposureParams.centerWeightPower",
			"exposureParams.compensationFactor",
		};
		for (int i = 0; i < 7; ++i)
			services->setPixelShaderConstant(services->getPixelShaderConstantID(k_members[i]),
					&exposure_params[i], 1);
		std::copy(exposure_params, exposure_params + 7, m_exposure_sent);
		m_exposure_was_sent = true;
	}

	if (m_bloom_enabled) {
		const f32 bloom[3] = {std::max(0.0f, m_lighting.bloom_intensity),
				std::max(0.0f, m_lighting.bloom_strength_factor), std::max(0.0f, m_lighting.bloom_radius)};
		m_bloom_intensity_pixel.set(&bloom[0], services);
		m_bloom_strength_pixel.set(&bloom[1], services);
		m_bloom_radius_pixel.set(&bloom[2], services);
	}

	m_saturation_pixel.set(&m_lighting.saturation, services);

	if (m_volumetric_light_enabled)
		setVolumetricUniforms(services);
}

v3f GameGlobalShaderUniformSetter::bodyScreenPosition(
		const core::matrix4 &view_projection, v3f camera, v3f direction)
{
	v3f position;
	view_projection.transformVect(position, camera + direction * k_sky_body_distance);
	const f32 length = position.getLength();
	// A body straight at the camera's eye has no direction on screen.
	if (!(length > 0.0f) || !std::isfinite(length))
		return v3f(0.0f, 0.0f, 0.0f);
	return position / length;
}

f32 GameGlobalShaderUniformSetter::bodyBrightness(v3f direction)
{
	return std::clamp(direction.Y * k_sky_body_brightness_gain, 0.0f, 1.0f);
}

void GameGlobalShaderUniformSetter::setVolumetricUniforms(video::IMaterialRendererServices *services)
{
	// Until the game has its sky (or after it deleted it) neither body
	// shows: the light is simply off.
	const Sky *sky = m_sky ? m_sky->sky : nullptr;
	const bool sun_shown = sky && sky->getSunParams().visible;
	const bool moon_shown = sky && sky->getMoonParams().visible;
	const v3f hidden_position(0.0f, 0.0f, -1.0f);
	v3f sun_position = hidden_position, moon_position = hidden_position;
	f32 sun_brightness = 0.0f, moon_brightness = 0.0f;
	if (sun_shown || moon_shown) {
		const core::matrix4 view_projection = m_inputs.cameraViewProjection();
		const v3f camera = m_inputs.cameraNodePosition();
		const v3f sun_direction = sky->getSunDirection();
		if (sun_shown) {
			sun_position = bodyScreenPosition(view_projection, camera, sun_direction);
			sun_brightness = bodyBrightness(sun_direction);
		}
		if (moon_shown) {
			moon_position = bodyScreenPosition(view_projection, camera, -sun_direction);
			moon_brightness = bodyBrightness(-sun_direction);
		}
	}
	m_sun_position_pixel.set(&sun_position.X, services);
	m_sun_brightness_pixel.set(&sun_brightness, services);
	m_moon_position_pixel.set(&moon_position.X, services);
	m_moon_brightness_pixel.set(&moon_brightness, services);
	m_volumetric_light_strength_pixel.set(&m_lighting.volumetric_light_strength, services);
}

// GameGlobalShaderUniformSetterFactory

GameGlobalShaderUniformSetterFactory::GameGlobalShaderUniformSetterFactory(GameUniformInputs &inputs) :
	m_sky(std::make_shared<GameUniformSkyLink>()), m_inputs(inputs)
{
}

IShaderUniformSetter *GameGlobalShaderUniformSetterFactory::create(const std::string &name)
{
	// The shadow passes draw depth only and bind none of these.
	if (name.rfind("shadow/", 0) == 0)
		return nullptr;
	return new GameGlobalShaderUniformSetter(m_sky, m_inputs);
}

GameGlobalShaderUniformSetterFactory *registerGameShaderSetters(
		IWritableShaderSource &shader_source, GameUniformInputs &inputs)
{
	shader_source.addShaderConstantSetter(std::make_unique<NodeShaderConstantSetter>());
	auto globals = std::make_unique<GameGlobalShaderUniformSetterFactory>(inputs);
	GameGlobalShaderUniformSetterFactory *kept = globals.get();
	shader_source.addShaderUniformSetterFactory(std::move(globals));
	shader_source.addShaderUniformSetterFactory(std::make_unique<FogShaderUniformSetterFactory>());
	return kept;
}
