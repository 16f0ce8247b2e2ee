// What a running game adds to every shader it generates: compile-time
// constants for the map node shaders (tile material kinds, waving) and the
// per-frame global uniforms (animation clock, crack, daylight, camera,
// texel size, auto-exposure, bloom, saturation and the screen positions of
// sun and moon for volumetric light).
//
// The game registers everything with one call when it creates the client:
//
//   m_uniform_inputs = std::make_unique<ClientUniformInputs>(*m_client);
//   GameGlobalShaderUniformSetterFactory *globals =
//           registerGameShaderSetters(*m_shader_src, *m_uniform_inputs);
//   ...                          // once the sky exists:
//   globals->setSky(sky);        // and setSky(nullptr) before it goes
//   ...                          // every frame:
//   m_uniform_inputs->animationClock().advance(dtime, paused);
//
// Uniforms are compared with what each setter sent last and only changes
// reach the driver, so a still frame costs almost no GL calls.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "base/system/types.h"
#include "client/render/shader_setters.h"
#include "engine/core/matrix4.h"
#include "engine/core/vector3d.h"
#include "world/objects/sky_params.h"

class Client;
class IWritableShaderSource;
class Sky;

// Adds the node constants to a shader generated for a tile material kind
// (one whose record holds "MATERIAL_TYPE"); other shaders get nothing.
// Settings are read at each generation: a change shows once shaders are
// rebuilt. Throws std::bad_variant_access when "MATERIAL_TYPE" is a float.
class NodeShaderConstantSetter : public IShaderConstantSetter
{
public:
	void onGenerate(const std::string &name, ShaderConstants &constants) override;
};

// The game state the global uniforms show, read on every material change
// of a shaded draw (main thread).
class GameUniformInputs
{
public:
	virtual ~GameUniformInputs() = default;

	// The game's animation clock: stands still while the game is paused,
	// when its step is 0.
	virtual u64 animationTimeMs() const = 0;
	virtual u32 animationTimeStepMs() const = 0;
	// 0 (night) to 1000 (full day).
	virtual u32 dayNightRatio() const = 0;
	// False without a minimap; else its yaw in degrees and its shape.
	virtual bool minimapYaw(f32 &yaw_degrees, bool &round) const = 0;
	// In nodes: the scene origin in world units is this times 10.
	virtual v3s16 cameraOffset() const = 0;
	virtual v3f cameraPosition() const = 0;
	// The camera scene node's absolute position and its projection matrix
	// times its view matrix; read only with volumetric light on.
	virtual v3f cameraNodePosition() const = 0;
	virtual core::matrix4 cameraViewProjection() const = 0;
	// The local player's lighting as the server sent it.
	virtual Lighting playerLighting() const = 0;
	// Frames of the crack texture, read once per setter.
	virtual u32 crackAnimationLength() const = 0;
};

// The game's animation clock in milliseconds: it stands still while the
// game is paused, and its step is then 0.
class AnimationClock
{
public:
	// Once per frame. A paused frame, or a dtime that is not a finite
	// positive number, adds nothing and makes the step 0; a stalled frame
	// counts as at most a minute.
	void advance(f32 dtime, bool paused);
	u64 timeMs() const { return m_time_ms; }
	u32 stepMs() const { return m_step_ms; }

private:
	u64 m_time_ms = 0;
	u32 m_step_ms = 0;
	// Milliseconds not yet counted: frames shorter than 1 ms still add up.
	f64 m_remainder_ms = 0.0;
};

// The program's inputs: a client's environment, camera, minimap and local
// player, and the animation clock the game advances each frame. The client
// must outlive every draw with the game's shaders.
class ClientUniformInputs : public GameUniformInputs
{
public:
	explicit ClientUniformInputs(Client &client) : m_client(client) {}

	// The game calls advance once per frame.
	AnimationClock &animationClock() { return m_clock; }
	// The crack texture's height over its width (the game's count).
	void setCrackAnimationLength(u32 frames) { m_crack_animation_length = frames; }

	u64 animationTimeMs() const override { return m_clock.timeMs(); }
	u32 animationTimeStepMs() const override { return m_clock.stepMs(); }
	u32 dayNightRatio() const override;
	bool minimapYaw(f32 &yaw_degrees, bool &round) const override;
	v3s16 cameraOffset() const override;
	v3f cameraPosition() const override;
	v3f cameraNodePosition() const override;
	core::matrix4 cameraViewProjection() const override;
	Lighting playerLighting() const override;
	u32 crackAnimationLength() const override { return m_crack_animation_length; }

private:
	Client &m_client;
	AnimationClock m_clock;
	u32 m_crack_animation_length = 5;
};

// The sky as the setters see it. Shared by a factory and all its setters so
// that a setter made before the sky existed sees it as soon as the game
// sets it, and no one keeps a pointer to a setter the driver may already
// have freed (a rebuilt shader drops its setters).
struct GameUniformSkyLink
{
	Sky *sky = nullptr;
};

class GameGlobalShaderUniformSetter : public IShaderUniformSetter
{
public:
	// inputs outlives the setter's draws. Reads the bloom, volumetric
	// light and exposure settings, and follows exposure_compensation.
	GameGlobalShaderUniformSetter(std::shared_ptr<GameUniformSkyLink> sky, GameUniformInputs &inputs);
	~GameGlobalShaderUniformSetter() override;
	GameGlobalShaderUniformSetter(const GameGlobalShaderUniformSetter &) = delete;
	GameGlobalShaderUniformSetter &operator=(const GameGlobalShaderUniformSetter &) = delete;

	void onSetMaterial(const video::SMaterial &material) override;
	void onSetUniforms(video::IMaterialRendererServices *services) override;

	static void settingsCallback(const std::string &name, void *data);

	// The state taken from the last material, for tests.
	s32 crackLevel() const { return m_crack_level; }
	s32 crackTextureScale() const { return m_crack_texture_scale; }
	v2f texelSize() const { return m_texel_size; }

	// The sun's screen position and brightness for a direction, as
	// "sunPositionScreen" and "sunBrightness" carry them (and the moon's).
	static v3f bodyScreenPosition(const core::matrix4 &view_projection, v3f camera, v3f direction);
	static f32 bodyBrightness(v3f direction);

private:
	void readExposureCompensation();
	// The last finite value of every lighting number.
	void takeLighting(const Lighting &sent);
	void setVolumetricUniforms(video::IMaterialRendererServices *services);

	std::shared_ptr<GameUniformSkyLink> m_sky;
	GameUniformInputs &m_inputs;

	CachedShaderSetting<f32, 1> m_animation_timer_vertex{"animationTimer", false};
	CachedShaderSetting<f32, 1> m_animation_timer_pixel{"animationTimer", true};
	CachedShaderSetting<f32, 1> m_animation_timer_delta_vertex{"animationTimerDelta", false};
	CachedShaderSetting<f32, 1> m_animation_timer_delta_pixel{"animationTimerDelta", true};
	CachedShaderSetting<f32, 1> m_crack_animation_length_pixel{"crackAnimationLength", true};
	CachedShaderSetting<f32, 1> m_crack_level_pixel{"crackLevel", true};
	CachedShaderSetting<f32, 1> m_crack_texture_scale_pixel{"crackTextureScale", true};
	CachedShaderSetting<f32, 3> m_day_light{"dayLight", true};
	CachedShaderSetting<f32, 3> m_minimap_yaw{"yawVec", true};
	CachedShaderSetting<f32, 3> m_camera_offset_pixel{"cameraOffset", true};
	CachedShaderSetting<f32, 3> m_camera_offset_vertex{"cameraOffset", false};
	CachedShaderSetting<f32, 3> m_camera_position_pixel{"cameraPosition", true};
	CachedShaderSetting<f32, 3> m_camera_position_vertex{"cameraPosition", false};
	CachedShaderSetting<f32, 2> m_texel_size0_vertex{"texelSize0", false};
	CachedShaderSetting<f32, 2> m_texel_size0_pixel{"texelSize0", true};
	// The seven members of "exposureParams" change together: one
	// comparison for the group, all seven sent on any change.
	f32 m_exposure_sent[7] = {};
	bool m_exposure_was_sent = false;
	CachedShaderSetting<f32, 1> m_bloom_intensity_pixel{"bloomIntensity", true};
	CachedShaderSetting<f32, 1> m_bloom_strength_pixel{"bloomStrength", true};
	CachedShaderSetting<f32, 1> m_bloom_radius_pixel{"bloomRadius", true};
	CachedShaderSetting<f32, 1> m_saturation_pixel{"saturation", true};
	CachedShaderSetting<f32, 3> m_sun_position_pixel{"sunPositionScreen", true};
	CachedShaderSetting<f32, 1> m_sun_brightness_pixel{"sunBrightness", true};
	CachedShaderSetting<f32, 3> m_moon_position_pixel{"moonPositionScreen", true};
	CachedShaderSetting<f32, 1> m_moon_brightness_pixel{"moonBrightness", true};
	CachedShaderSetting<f32, 1> m_volumetric_light_strength_pixel{"volumetricLightStrength", true};

	s32 m_crack_animation_length;
	s32 m_crack_level = -1;
	s32 m_crack_texture_scale = 0;
	v2f m_texel_size{0.0f, 0.0f};
	// Written by the settings callback, which runs on the thread that
	// changes the setting.
	std::atomic<f32> m_exposure_compensation{0.0f};
	bool m_bloom_enabled;
	bool m_volumetric_light_enabled;
	Lighting m_lighting;
};

class GameGlobalShaderUniformSetterFactory : public IShaderUniformSetterFactory
{
public:
	// inputs outlives every draw with a shader of this factory.
	explicit GameGlobalShaderUniformSetterFactory(GameUniformInputs &inputs);

	// Null for the shadow pass shaders (names beginning with "shadow/").
	IShaderUniformSetter *create(const std::string &name) override;

	// Every setter made so far and from now on draws with this sky; null
	// before the game deletes its sky.
	void setSky(Sky *sky) { m_sky->sky = sky; }
	Sky *getSky() const { return m_sky->sky; }

private:
	std::shared_ptr<GameUniformSkyLink> m_sky;
	GameUniformInputs &m_inputs;
};

// Registers the node constants, the global uniforms and the fog uniforms
// with the game's shader source, which owns them from then on. The
// returned factory stays the source's; the game hands it the sky.
GameGlobalShaderUniformSetterFactory *registerGameShaderSetters(
		IWritableShaderSource &shader_source, GameUniformInputs &inputs);
