// Everything behind the world: a colour gradient or a six-texture skybox,
// the sun, the moon, the sunrise glow and the stars. Once a frame the game
// hands it the time of day and the light at the camera; it answers with
// smoothed colours for the fog, the clear colour and the clouds, and the
// directions of the sun and moon.
#pragma once

#include <string>

#include "base/system/types.h"
#include "client/mesh/vertex_light.h"
#include "engine/core/aabbox3d.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/S3DVertex.h"
#include "engine/video/SColor.h"
#include "engine/video/SMaterial.h"
#include "world/objects/sky_params.h"

class ITextureSource;
class IWritableShaderSource;
namespace engine::video
{
class IImage;
}
namespace engine::scene
{
class ISceneManager;
}

// The camera modes the directional fog tells apart; the front view looks
// back at the player, so yaw counts the other way.
enum class SkyCameraMode
{
	first = 0,
	third = 1,
	third_front = 3,
};

// The day stretched onto the body positions: sunrise (0.2075) at 0.25,
// sunset (0.7925) at 0.75.
f32 getWickedTimeOfDay(f32 time_of_day);

// Where the sunrise glow sits at a wicked time w, in the sky's unit cube.
struct SunriseQuad
{
	f32 bottom;
	f32 top;
	bool morning;
};
SunriseQuad sunriseQuadAt(f32 wicked_time);

// How much of the star colour's alpha shows at wicked time w (0..1).
f32 starVisibilityAt(f32 wicked_time, f32 day_opacity);

// How much of the sun's colour (against the moon's) the fog takes where the
// camera looks: 1 facing the rising sun level, 0.5 straight up or down.
f32 skyFogSunWeight(f32 yaw, f32 pitch, SkyCameraMode cam_mode, f32 time_of_day);

class Sky : public scene::ISceneNode
{
public:
	static constexpr u32 k_max_stars = 16384;
	static constexpr u32 k_material_count = 12;

	// smgr, tsrc and ssrc may be null in tests: no textures, the driver's
	// built-in materials and no node in a scene.
	Sky(s32 id, scene::ISceneManager *smgr, ITextureSource *tsrc, IWritableShaderSource *ssrc);
	~Sky() override;
	Sky(const Sky &) = delete;
	Sky &operator=(const Sky &) = delete;

	void OnRegisterSceneNode() override;
	void render() override;
	const core::aabbox3d<f32> &getBoundingBox() const override { return m_box; }
	void setVisible(bool visible) override { m_visible = visible; }
	video::SMaterial &getMaterial(u32 i) override { return m_materials[i < k_material_count ? i : 11]; }
	u32 getMaterialCount() const override { return k_material_count; }

	void update(f32 time_of_day, f32 time_brightness, f32 direct_brightness, bool sunlight_seen,
			SkyCameraMode cam_mode, f32 yaw, f32 pitch);

	v3f getSunDirection() const;
	v3f getMoonDirection() const;

	// Results for the game.
	video::SColor getBgColor() const { return m_bgcolor; }
	video::SColor getSkyColor() const { return m_skycolor; }
	LightColorF getCloudColor() const { return m_cloudcolor_f; }
	bool getCloudsVisible() const { return m_clouds_visible && m_sky_params.clouds; }
	f32 getBrightness() const { return m_brightness; }
	f32 getCloudBrightness() const { return m_cloud_brightness; }
	bool getDirectionalColoredFog() const { return m_directional_colored_fog; }
	bool getVisible() const { return m_visible; }
	bool isInClouds() const { return m_in_clouds; }
	// While the camera is inside a cloud, until the next update.
	void overrideColors(video::SColor bgcolor, video::SColor skycolor);

	// The server's parameters. Numbers that are not finite or out of
	// range become the defaults or the limits.
	void setSkyColors(const SkyColor &sky_color) { m_sky_params.sky_color = sky_color; }
	void setHorizonTint(video::SColor sun_tint, video::SColor moon_tint, const std::string &use_sun_tint);
	void setSkyType(const std::string &type) { m_sky_params.type = type; }
	const std::string &getSkyType() const { return m_sky_params.type; }
	void setFallbackBgColor(video::SColor c) { m_sky_params.bgcolor = c; }
	video::SColor getFallbackBgColor() const { return m_sky_params.bgcolor; }
	void setCloudsEnabled(bool clouds) { m_sky_params.clouds = clouds; }
	void setBodyOrbitTilt(f32 tilt);
	f32 getBodyOrbitTilt() const { return m_sky_params.body_orbit_tilt; }
	void setFogDistance(s16 distance) { m_sky_params.fog_distance = distance < 0 ? -1 : distance; }
	s16 getFogDistance() const { return m_sky_params.fog_distance; }
	void setFogStart(f32 start);
	f32 getFogStart() const { return m_sky_params.fog_start; }
	void setFogColor(video::SColor c) { m_sky_params.fog_color = c; }
	void setAutoDimSkybox(bool dim) { m_sky_params.auto_dim_skybox = dim; }
	void clearSkyboxTextures() { m_sky_params.textures.clear(); }
	void addTextureToSkybox(const std::string &texture, int index, ITextureSource *tsrc);
	const SkyboxParams &getSkyParams() const { return m_sky_params; }
	bool getDefaultTint() const { return m_default_tint; }

	void setSunVisible(bool v) { m_sun_params.visible = v; }
	void setSunScale(f32 scale);
	void setSunriseVisible(bool v) { m_sun_params.sunrise_visible = v; }
	void setSunTexture(const std::string &texture, const std::string &tonemap, ITextureSource *tsrc);
	void setSunriseTexture(const std::string &texture, ITextureSource *tsrc);
	void setMoonVisible(bool v) { m_moon_params.visible = v; }
	void setMoonScale(f32 scale);
	void setMoonTexture(const std::string &texture, const std::string &tonemap, ITextureSource *tsrc);
	bool hasSunTexture() const { return m_sun_texture != nullptr; }
	bool hasSunTonemap() const { return m_sun_tonemap != nullptr; }
	bool hasMoonTexture() const { return m_moon_texture != nullptr; }
	const SunParams &getSunParams() const { return m_sun_params; }
	const MoonParams &getMoonParams() const { return m_moon_params; }

	void setStarsVisible(bool v) { m_star_params.visible = v; }
	// Counts past the limit are clamped with a warning.
	void setStarCount(u32 count);
	void setStarSeed(u64 seed);
	void setStarColor(video::SColor c) { m_star_params.starcolor = c; }
	void setStarScale(f32 scale);
	void setStarDayOpacity(f32 opacity);
	const StarParams &getStarParams() const { return m_star_params; }
	u64 getOwnSeed() const { return m_seed; }
	const scene::CMeshBuffer<video::S3DVertex> &getStarMesh() const { return *m_stars; }
	// Star meshes built so far.
	u32 getStarRebuilds() const { return m_star_rebuilds; }

private:
	void updateStars();
	void updateOnce(f32 time_of_day, f32 time_brightness, f32 direct_brightness, bool sunlight_seen,
			SkyCameraMode cam_mode, f32 yaw, f32 pitch);
	void resetMaterial(video::SMaterial &m) const;
	void drawQuad(const video::S3DVertex *v);
	void placeSkyBody(video::S3DVertex *v, f32 horizon_deg, f32 day_deg) const;
	void drawSun(video::SColor c1, video::SColor c2, f32 wicked);
	void drawMoon(video::SColor c1, video::SColor c2, f32 wicked);
	void drawStars(f32 wicked, const core::matrix4 &world);
	void drawSunrise(f32 wicked);
	void drawSkybox();
	bool skyboxComplete() const { return m_sky_params.textures.size() == 6; }

	core::aabbox3d<f32> m_box;
	video::SMaterial m_materials[k_material_count];
	bool m_visible = true;
	bool m_first_update = true;
	f32 m_time_of_day = 0.0f;
	f32 m_time_brightness = 0.0f;
	bool m_sunlight_seen = false;
	f32 m_brightness = 0.5f;
	f32 m_cloud_brightness = 0.5f;
	bool m_clouds_visible = true;
	bool m_directional_colored_fog = false;
	bool m_in_clouds = true;
	LightColorF m_bgcolor_bright_f{1, 1, 1, 1};
	LightColorF m_skycolor_bright_f{1, 1, 1, 1};
	LightColorF m_cloudcolor_bright_f{1, 1, 1, 1};
	video::SColor m_bgcolor{255, 255, 255, 255};
	video::SColor m_skycolor{255, 255, 255, 255};
	LightColorF m_cloudcolor_f{1, 1, 1, 1};
	LightColorF m_cloudcolor_day_f{1, 1, 1, 1};
	LightColorF m_cloudcolor_sunrise_f{1.0625f, 0.9291667f, 0.7490196f, 1};
	SkyboxParams m_sky_params;
	SunParams m_sun_params;
	MoonParams m_moon_params;
	StarParams m_star_params;
	bool m_default_tint = true;
	u64 m_seed = 0;
	u32 m_star_rebuilds = 0;

	scene::CMeshBuffer<video::S3DVertex> *m_stars = nullptr;
	video::ITexture *m_sun_texture = nullptr;
	video::ITexture *m_moon_texture = nullptr;
	video::IImage *m_sun_tonemap = nullptr;
	video::IImage *m_moon_tonemap = nullptr;
};
