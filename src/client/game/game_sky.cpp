#include "client/game/game_sky.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "client/render/sky.h"

void applySkyEvent(Sky &sky, const SkyboxParams &p, ITextureSource *tsrc)
{
	sky.setVisible(false);
	sky.setCloudsEnabled(p.clouds);
	sky.clearSkyboxTextures();
	if (p.type == "regular") {
		sky.setVisible(true);
		sky.setSkyColors(p.sky_color);
		sky.setHorizonTint(p.fog_sun_tint, p.fog_moon_tint, p.fog_tint_type);
	} else if (p.type == "skybox" && p.textures.size() == 6) {
		sky.setFallbackBgColor(p.bgcolor);
		sky.setHorizonTint(p.fog_sun_tint, p.fog_moon_tint, p.fog_tint_type);
		for (int i = 0; i < 6; ++i)
			sky.addTextureToSkybox(p.textures[i], i, tsrc);
	} else {
		if (p.type != "plain")
			infostream << "Unknown sky type: " << p.type << std::endl;
		sky.setFallbackBgColor(p.bgcolor);
		sky.setHorizonTint(p.bgcolor, p.bgcolor, "custom");
	}
	sky.setSkyType(p.type);
	sky.setBodyOrbitTilt(p.body_orbit_tilt);
	sky.setFogDistance(p.fog_distance);
	if (p.fog_start >= 0.0f) {
		sky.setFogStart(std::min(p.fog_start, 0.99f));
	} else {
		f32 setting = 0.4f;
		if (g_settings)
			g_settings->getFloatNoEx("fog_start", setting);
		sky.setFogStart(std::isfinite(setting) ? std::clamp(setting, 0.0f, 0.99f) : 0.4f);
	}
	sky.setFogColor(p.fog_color);
	sky.setAutoDimSkybox(p.auto_dim_skybox);
}

void applySunEvent(Sky &sky, const SunParams &p, ITextureSource *tsrc)
{
	sky.setSunVisible(p.visible);
	sky.setSunTexture(p.texture, p.tonemap, tsrc);
	sky.setSunScale(p.scale);
	sky.setSunriseVisible(p.sunrise_visible);
	sky.setSunriseTexture(p.sunrise, tsrc);
}

void applyMoonEvent(Sky &sky, const MoonParams &p, ITextureSource *tsrc)
{
	sky.setMoonVisible(p.visible);
	sky.setMoonTexture(p.texture, p.tonemap, tsrc);
	sky.setMoonScale(p.scale);
}

void applyStarsEvent(Sky &sky, const StarParams &p)
{
	sky.setStarsVisible(p.visible);
	// Limited before the sky compares it: the same request again is then
	// no new count, and does not rebuild the mesh a second time.
	u32 count = p.count;
	if (count > Sky::k_max_stars) {
		warningstream << "Requested " << count << " stars but " << Sky::k_max_stars
				<< " is the max" << std::endl;
		count = Sky::k_max_stars;
	}
	sky.setStarCount(count);
	sky.setStarColor(p.starcolor);
	sky.setStarScale(p.scale);
	sky.setStarDayOpacity(p.day_opacity);
	sky.setStarSeed(p.star_seed);
}
