// What a player's client draws overhead and how it lights the scene, as
// the server keeps it per player: sky, sun, moon, stars, clouds and the
// lighting parameters. Every default is what the game's reset of that
// setting restores, which is also how a new player starts.
#pragma once

#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/video/SColor.h"

struct SkyColor
{
	video::SColor day_sky{0xFF61B5F5};
	video::SColor day_horizon{0xFF90D3F6};
	video::SColor dawn_sky{0xFFB4BAFA};
	video::SColor dawn_horizon{0xFFBAC1F0};
	video::SColor night_sky{0xFF006BFF};
	video::SColor night_horizon{0xFF4090FF};
	video::SColor indoors{0xFF646464};
};

struct SkyboxParams
{
	// Marks an orbit tilt the game never set.
	static constexpr f32 INVALID_SKYBOX_TILT = -1024.0f;

	video::SColor bgcolor{0xFFFFFFFF};
	// "regular" uses the sky colours, "skybox" exactly six textures.
	std::string type = "regular";
	std::vector<std::string> textures;
	bool clouds = true;
	SkyColor sky_color;
	video::SColor fog_sun_tint{0xFFF47D1D};
	video::SColor fog_moon_tint{0xFF8099CC};
	std::string fog_tint_type = "default";
	f32 body_orbit_tilt = INVALID_SKYBOX_TILT;
	s16 fog_distance = -1;
	f32 fog_start = -1.0f;
	video::SColor fog_color{0};
	bool auto_dim_skybox = true;
};

struct SunParams
{
	bool visible = true;
	std::string texture = "sun.png";
	std::string tonemap = "sun_tonemap.png";
	std::string sunrise = "sunrisebg.png";
	bool sunrise_visible = true;
	f32 scale = 1.0f;
};

struct MoonParams
{
	bool visible = true;
	std::string texture = "moon.png";
	std::string tonemap = "moon_tonemap.png";
	f32 scale = 1.0f;
};

struct StarParams
{
	bool visible = true;
	u32 count = 1000;
	video::SColor starcolor{0x69EBEBFF};
	f32 scale = 1.0f;
	f32 day_opacity = 0.0f;
	u64 star_seed = 0;
};

struct CloudParams
{
	f32 density = 0.4f;
	video::SColor color_bright{0xE5F0F0FF};
	video::SColor color_ambient{0xFF000000};
	video::SColor color_shadow{0xFFCCCCCC};
	f32 thickness = 16.0f;
	f32 height = 120.0f;
	// X and Z speeds in nodes per second.
	v2f speed{0.0f, -2.0f};
};

struct AutoExposure
{
	f32 luminance_min = -3.0f;
	f32 luminance_max = -3.0f;
	f32 exposure_correction = 0.0f;
	f32 speed_dark_bright = 1000.0f;
	f32 speed_bright_dark = 1000.0f;
	f32 center_weight_power = 1.0f;
};

struct Lighting
{
	AutoExposure exposure;
	f32 shadow_intensity = 0.0f;
	f32 saturation = 1.0f;
	// 0 to 1.
	f32 volumetric_light_strength = 0.0f;
	video::SColor shadow_tint{0xFF000000};
	f32 bloom_intensity = 0.05f;
	f32 bloom_strength_factor = 1.0f;
	f32 bloom_radius = 1.0f;
	v3f shadow_direction{0.0f, 0.0f, 0.0f};
	bool has_light_curve = false;
	u8 light_curve[16] = {};
	f32 ao_gamma = 1.8f;
};
