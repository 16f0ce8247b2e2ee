#include "client/render/sky.h"

#include <algorithm>
#include <cmath>

#include "base/math/numeric.h"
#include "base/math/random.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/profiler.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/shader_source.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IImage.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"

namespace
{

constexpr f32 k_sky_pi = 3.14159265358979f;
constexpr f32 k_sky_deg = k_sky_pi / 180.0f;
const u16 k_sky_quad_indices[] = {0, 1, 2, 0, 2, 3};

// The sky is drawn after the solid scene and tests depth at the far plane:
// with the projection's depth row made its w row, every point of it lands
// at depth 1, the cleared value, so it shades only the pixels no solid
// node covered, however far the view range puts the map. The projection
// goes back as it was when the sky is done.
class FarPlaneProjection
{
public:
	explicit FarPlaneProjection(video::IVideoDriver *driver) :
		m_driver(driver), m_saved(driver->getTransform(video::ETS_PROJECTION))
	{
		core::matrix4 far = m_saved;
		for (int column = 0; column < 4; ++column)
			far[column * 4 + 2] = far[column * 4 + 3];
		m_driver->setTransform(video::ETS_PROJECTION, far);
	}
	~FarPlaneProjection() { m_driver->setTransform(video::ETS_PROJECTION, m_saved); }
	FarPlaneProjection(const FarPlaneProjection &) = delete;
	FarPlaneProjection &operator=(const FarPlaneProjection &) = delete;

private:
	video::IVideoDriver *m_driver;
	core::matrix4 m_saved;
};

f32 sky_finite_or(f32 v, f32 fallback)
{
	return std::isfinite(v) ? v : fallback;
}

LightColorF sky_color_f(video::SColor c)
{
	return {c.getRed() / 255.0f, c.getGreen() / 255.0f, c.getBlue() / 255.0f, c.getAlpha() / 255.0f};
}

void sky_mix_toward(LightColorF &c, const LightColorF &to)
{
	c.r = 0.98f * c.r + 0.02f * to.r;
	c.g = 0.98f * c.g + 0.02f * to.g;
	c.b = 0.98f * c.b + 0.02f * to.b;
	c.a = 0.98f * c.a + 0.02f * to.a;
}

u8 sky_byte(f32 v)
{
	if (!(v == v))
		return 0;
	return (u8)std::clamp(v, 0.0f, 255.0f);
}

video::SColor sky_result_color(const LightColorF &target, f32 brightness)
{
	auto channel = [&](f32 c) { return sky_byte(std::trunc(std::round(255.0f * c) * brightness)); };
	return video::SColor(255, channel(target.r), channel(target.g), channel(target.b));
}

// Turns (a, b) by deg degrees.
void sky_turn(f32 &a, f32 &b, f32 deg)
{
	const f32 c = std::cos(deg * k_sky_deg), s = std::sin(deg * k_sky_deg);
	const f32 na = a * c - b * s;
	b = a * s + b * c;
	a = na;
}

// The plane turns as matrices, for the star mesh drawn as one buffer.
core::matrix4 sky_turn_matrix(int a, int b, f32 deg)
{
	core::matrix4 m;
	const f32 c = std::cos(deg * k_sky_deg), s = std::sin(deg * k_sky_deg);
	m[a * 4 + a] = c;
	m[b * 4 + a] = -s;
	m[a * 4 + b] = s;
	m[b * 4 + b] = c;
	return m;
}

// The tone-map pixel of this time of day, opaque; white without a map.
video::SColor sky_tonemap_sample(video::IImage *tonemap, f32 time_of_day)
{
	if (!tonemap)
		return video::SColor(255, 255, 255, 255);
	const f32 f = 1.0f - std::fabs(std::sin((time_of_day - 0.5f) * k_sky_pi));
	u32 x = (u32)std::clamp(std::trunc(f * 511.0f), 0.0f, 511.0f);
	const u32 w = tonemap->getDimension().Width;
	if (w == 0 || tonemap->getDimension().Height == 0)
		return video::SColor(255, 255, 255, 255);
	x = std::min(x, w - 1);
	video::SColor c = tonemap->getPixel(x, 0);
	c.setAlpha(255);
	return c;
}

void sky_load_image(video::IImage *&dst, const std::string &name, ITextureSource *tsrc,
		video::IVideoDriver *driver)
{
	if (dst)
		dst->drop();
	dst = nullptr;
	if (!tsrc || !driver || name.empty() || !tsrc->isKnownSourceImage(name))
		return;
	infostream << "Sky: loading image " << name << std::endl;
	video::ITexture *texture = tsrc->getTexture(name);
	if (!texture)
		return;
	void *pixels = texture->lock(video::ETLM_READ_ONLY);
	if (!pixels)
		return;
	dst = driver->createImageFromData(texture->getColorFormat(), texture->getOriginalSize(), pixels, false);
	texture->unlock();
}

} // namespace

f32 getWickedTimeOfDay(f32 t)
{
	if (t > 0.2075f && t < 0.7925f)
		return 0.25f + (t - 0.2075f) / 0.585f * 0.5f;
	if (t <= 0.2075f)
		return t / 0.2075f * 0.25f;
	return 1.0f - (1.0f - t) / 0.2075f * 0.25f;
}

SunriseQuad sunriseQuadAt(f32 w)
{
	const f32 m = w < 0.5f ? 0.25f : 0.75f;
	const f32 x = std::clamp(1.0f - 35.0f * std::fabs(w - m), 0.0f, 1.0f);
	f32 y = ((6.0f * x - 15.0f) * x + 10.0f) * x * x * x;
	y = (y - 1.0f) * 0.22f;
	return {y - 0.05f, y + 0.2f, w < 0.5f};
}

f32 starVisibilityAt(f32 w, f32 day_opacity)
{
	const f32 o = std::min(1.0f, std::max(0.0f, day_opacity));
	const f32 n = (0.25f - std::min(w, 1.0f - w)) * 20.0f;
	return std::min(1.0f, std::max(o, n));
}

f32 skyFogSunWeight(f32 yaw, f32 pitch, SkyCameraMode cam_mode, f32 tod)
{
	const f32 s = cam_mode == SkyCameraMode::third_front ? -1.0f : 1.0f;
	f32 a = std::fmod(yaw * s + 90.0f, 360.0f);
	if (a < 0)
		a += 360.0f;
	const f32 a2 = a > 180.0f ? 360.0f - a : a;
	const f32 p = 1.0f - a2 / 180.0f * 1.375f;
	const f32 q = p < 0 ? 0.0f : std::min(p, 0.7272727272727273f) * 1.375f;
	const f32 m = std::min(1.0f, (90.0f - std::min(std::fabs(pitch), 90.0f)) / 90.0f * 1.5f);
	f32 w = (1.0f - m) * (0.5f - q) + q;
	if (tod > 0.5f)
		w = 1.0f - w;
	return w;
}

Sky::Sky(s32 id, scene::ISceneManager *smgr, ITextureSource *tsrc, IWritableShaderSource *ssrc) :
	scene::ISceneNode(smgr ? smgr->getRootSceneNode() : nullptr, smgr, id)
{
	setName(std::string("Sky"));
	m_box.reset(v3f(0, 0, 0));

	for (video::SMaterial &m : m_materials)
		resetMaterial(m);
	if (ssrc) {
		const u32 shader = ssrc->getShader("stars_shader", {}, video::EMT_TRANSPARENT_ALPHA_CHANNEL);
		m_materials[0].MaterialType = ssrc->getShaderInfo(shader).material;
	} else {
		m_materials[0].MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
	}
	m_materials[1].MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
	m_materials[2].MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;

	m_seed = ((u64)myrand() << 32) | myrand();

	setSunriseTexture(m_sun_params.sunrise, tsrc);
	// The setters act only on a changed name, or before the first update.
	const SunParams sun;
	const MoonParams moon;
	m_sun_params.texture.clear();
	m_sun_params.tonemap.clear();
	m_moon_params.texture.clear();
	m_moon_params.tonemap.clear();
	setSunTexture(sun.texture, sun.tonemap, tsrc);
	setMoonTexture(moon.texture, moon.tonemap, tsrc);

	if (g_settings) {
		if (g_settings->exists("directional_colored_fog"))
			m_directional_colored_fog = g_settings->getBool("directional_colored_fog");
		f32 tilt;
		if (g_settings->getFloatNoEx("shadow_sky_body_orbit_tilt", tilt) && std::isfinite(tilt))
			m_sky_params.body_orbit_tilt = std::clamp(tilt, -60.0f, 60.0f);
		f32 fog_start;
		if (g_settings->getFloatNoEx("fog_start", fog_start) && std::isfinite(fog_start))
			m_sky_params.fog_start = std::clamp(fog_start, 0.0f, 0.99f);
	}

	m_star_params.count = 1000;
	updateStars();
}

Sky::~Sky()
{
	if (m_stars)
		m_stars->drop();
	if (m_sun_tonemap)
		m_sun_tonemap->drop();
	if (m_moon_tonemap)
		m_moon_tonemap->drop();
}

void Sky::resetMaterial(video::SMaterial &m) const
{
	m = video::SMaterial();
	m.MaterialType = video::EMT_SOLID;
	for (auto &layer : m.Layers) {
		layer.WrapU = video::ETC_CLAMP_TO_EDGE;
		layer.WrapV = video::ETC_CLAMP_TO_EDGE;
	}
	// At depth 1 (FarPlaneProjection) the test passes only where nothing
	// solid was drawn.
	m.DepthFunc = video::ECFN_LESSEQUAL;
	m.DepthWrite = video::EZW_OFF;
	m.FogEnable = false;
	m.BackfaceCulling = false;
	m.UseMipMaps = true;
	m.ColorMask = video::ECP_ALL;
}

void Sky::OnRegisterSceneNode()
{
	if (IsVisible && SceneManager)
		SceneManager->registerNodeForRendering(this, scene::RENDER_PASS_SKY);
	scene::ISceneNode::OnRegisterSceneNode();
}

void Sky::overrideColors(video::SColor bgcolor, video::SColor skycolor)
{
	m_bgcolor = bgcolor;
	m_skycolor = skycolor;
	m_in_clouds = true;
}

void Sky::setHorizonTint(video::SColor sun_tint, video::SColor moon_tint, const std::string &use_sun_tint)
{
	m_sky_params.fog_sun_tint = sun_tint;
	m_sky_params.fog_moon_tint = moon_tint;
	m_sky_params.fog_tint_type = use_sun_tint;
	m_default_tint = use_sun_tint != "custom";
}

void Sky::setBodyOrbitTilt(f32 tilt)
{
	// -1024 says the server leaves the tilt alone; a tilt that is no
	// number keeps the one the bodies have.
	if (!(tilt == tilt) || tilt == SkyboxParams::INVALID_SKYBOX_TILT)
		return;
	m_sky_params.body_orbit_tilt = std::clamp(tilt, -90.0f, 90.0f);
}

void Sky::setFogStart(f32 start)
{
	m_sky_params.fog_start = std::isfinite(start) && start >= 0.0f ? std::min(start, 0.99f) : -1.0f;
}

void Sky::setSunScale(f32 scale)
{
	m_sun_params.scale = std::clamp(sky_finite_or(scale, 1.0f), 0.0f, 100.0f);
}

void Sky::setMoonScale(f32 scale)
{
	m_moon_params.scale = std::clamp(sky_finite_or(scale, 1.0f), 0.0f, 100.0f);
}

void Sky::setStarScale(f32 scale)
{
	m_star_params.scale = std::clamp(sky_finite_or(scale, 1.0f), 0.0f, 100.0f);
	updateStars();
}

void Sky::setStarDayOpacity(f32 opacity)
{
	m_star_params.day_opacity = std::clamp(sky_finite_or(opacity, 0.0f), 0.0f, 1.0f);
}

void Sky::setStarCount(u32 count)
{
	if (count == m_star_params.count && !m_first_update)
		return;
	m_star_params.count = count;
	updateStars();
}

void Sky::setStarSeed(u64 seed)
{
	if (seed == m_star_params.star_seed && !m_first_update)
		return;
	m_star_params.star_seed = seed;
	updateStars();
}

void Sky::updateStars()
{
	m_star_rebuilds++;
	if (m_stars)
		m_stars->drop();
	m_stars = new scene::CMeshBuffer<video::S3DVertex>();
	if (m_star_params.count > k_max_stars) {
		warningstream << "Requested " << m_star_params.count << " stars but " << k_max_stars
			      << " is the max\n";
		m_star_params.count = k_max_stars;
	}
	const u32 count = m_star_params.count;
	auto &vertices = static_cast<scene::CVertexBuffer<video::S3DVertex> *>(m_stars->getVertexBuffer())->Data;
	auto &indices = static_cast<scene::CIndexBuffer<u16> *>(m_stars->getIndexBuffer())->Data;
	vertices.reserve(4 * count);
	indices.reserve(6 * count);
	if (count > 0) {
		const f32 d = m_star_params.scale * 0.003f;
		PcgRandom rng(m_star_params.star_seed ? m_star_params.star_seed : m_seed);
		const v3f up(0, 1, 0);
		for (u32 i = 0; i < count; ++i) {
			v3f dir;
			dir.X = rng.range(-10000, 10000);
			dir.Y = rng.range(-10000, 10000);
			dir.Z = rng.range(-10000, 10000);
			// Straight up needs no turn (and the origin has no direction).
			core::matrix4 turn;
			if (!(dir.X == 0 && dir.Z == 0))
				turn.buildRotateFromTo(up, dir);
			else if (dir.Y < 0)
				turn = sky_turn_matrix(1, 2, 180.0f);
			const v3f corners[4] = {{-d, 1, -d}, {d, 1, -d}, {d, 1, d}, {-d, 1, d}};
			for (v3f p : corners) {
				turn.rotateVect(p);
				vertices.emplace_back(p, v3f(0, 0, 0), video::SColor(0), v2f(0, 0));
			}
		}
		for (u32 i = 0; i < count; ++i) {
			const u16 b = (u16)(4 * i);
			for (u16 k : {0, 1, 2, 2, 3, 0})
				indices.push_back((u16)(b + k));
		}
	}
	m_stars->setHardwareMappingHint(scene::EHM_STATIC, scene::EBT_VERTEX_AND_INDEX);
}

void Sky::update(f32 tod, f32 tb, f32 db, bool sunlight_seen, SkyCameraMode cam_mode, f32 yaw, f32 pitch)
{
	// Server numbers that are no numbers would spread into every colour.
	tod = std::clamp(sky_finite_or(tod, 0.5f), 0.0f, 1.0f);
	tb = std::clamp(sky_finite_or(tb, 1.0f), 0.0f, 1.0f);
	db = std::clamp(sky_finite_or(db, 1.0f), 0.0f, 1.0f);
	yaw = sky_finite_or(yaw, 0.0f);
	pitch = sky_finite_or(pitch, 0.0f);
	if (m_first_update) {
		m_first_update = false;
		for (int i = 0; i < 100; ++i)
			updateOnce(tod, tb, db, sunlight_seen, cam_mode, yaw, pitch);
		return;
	}
	updateOnce(tod, tb, db, sunlight_seen, cam_mode, yaw, pitch);
}

void Sky::updateOnce(f32 tod, f32 tb, f32 db, bool sunlight_seen, SkyCameraMode cam_mode, f32 yaw, f32 pitch)
{
	m_time_of_day = tod;
	m_time_brightness = tb;
	m_sunlight_seen = sunlight_seen;
	m_in_clouds = false;

	const SkyColor &sc = m_sky_params.sky_color;
	const LightColorF cloud_day = m_cloudcolor_day_f;
	f32 &b = m_brightness;
	f32 k = 0.95f;
	if (!sunlight_seen) {
		b = b <= db ? 0.98f * b + 0.02f * db : 0.95f * b + 0.05f * db;
		sky_mix_toward(m_bgcolor_bright_f, sky_color_f(sc.indoors));
		sky_mix_toward(m_skycolor_bright_f, sky_color_f(sc.indoors));
		sky_mix_toward(m_cloudcolor_bright_f, cloud_day);
		m_clouds_visible = false;
	} else {
		if (std::fabs(tb - b) < 0.2f) {
			b = 0.95f * b + 0.05f * tb;
		} else {
			b = 0.8f * b + 0.2f * tb;
			k = 0.0f;
		}
		m_clouds_visible = true;
		video::SColor horizon = sc.day_horizon, sky = sc.day_sky;
		LightColorF cloud = cloud_day;
		if (tb < 0.13f) {
			horizon = sc.night_horizon;
			sky = sc.night_sky;
		} else if (tb >= 0.2f && tb < 0.35f) {
			horizon = sc.dawn_horizon;
			sky = sc.dawn_sky;
			cloud = m_cloudcolor_sunrise_f;
		}
		sky_mix_toward(m_bgcolor_bright_f, sky_color_f(horizon));
		sky_mix_toward(m_skycolor_bright_f, sky_color_f(sky));
		sky_mix_toward(m_cloudcolor_bright_f, cloud);
	}

	m_bgcolor = sky_result_color(m_bgcolor_bright_f, m_brightness);
	m_skycolor = sky_result_color(m_skycolor_bright_f, m_brightness);

	f32 c;
	if (sunlight_seen)
		c = tb < 0.7f ? tb * 1.3f : tb;
	else
		c = db;

	f32 h = 0.0f;
	video::SColor point(255, 255, 255, 255);
	if (m_directional_colored_fog) {
		if (sunlight_seen) {
			const f32 v = 2.0f * std::min(tod, 1.0f - tod);
			if (v > 0.3f && v <= 0.4f)
				h = (v - 0.3f) * 10.0f;
			else if (v > 0.4f && v <= 0.5f)
				h = (0.5f - v) * 10.0f;
		}
		if (h != 0.0f) {
			const f32 w = skyFogSunWeight(yaw, pitch, cam_mode, tod);
			f32 l = std::min(tb * 3.0f, 1.0f);
			if (tb * 3.0f < 0.2f)
				l = 0.2f;

			LightColorF sun, moon;
			f32 sun_alpha = 255.0f;
			if (m_default_tint && m_sun_tonemap) {
				const LightColorF t = sky_color_f(sky_tonemap_sample(m_sun_tonemap, tod));
				sun = {l * t.r, l * t.g, l * t.b, 1};
			} else if (m_default_tint) {
				sun.r = l;
				sun.b = (1.5f * (std::clamp(tb, 0.25f, 0.75f) - 0.25f) + 0.25f) * l;
				sun.g = (0.375f * sun.b + 6.25f * (std::clamp(tb, 0.05f, 0.15f) - 0.05f)) * l;
			} else {
				sun = sky_color_f(m_sky_params.fog_sun_tint);
				sun_alpha = m_sky_params.fog_sun_tint.getAlpha();
			}
			if (m_default_tint && m_moon_tonemap) {
				const LightColorF t = sky_color_f(sky_tonemap_sample(m_moon_tonemap, tod));
				moon = {l * t.r, l * t.g, l * t.b, 1};
			} else if (m_default_tint) {
				moon = {0.5f * l, 0.6f * l, 0.8f * l, 1};
			} else {
				const LightColorF t = sky_color_f(m_sky_params.fog_moon_tint);
				moon = {l * t.r, l * t.g, l * t.b, 1};
			}
			auto to_byte = [](f32 v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
			auto mix = [&](f32 mo, f32 su) { return sky_byte(std::trunc(to_byte(mo) * (1 - w) + to_byte(su) * w)); };
			point = video::SColor(sky_byte(255.0f * (1 - w) + sun_alpha * w), mix(moon.r, sun.r),
					mix(moon.g, sun.g), mix(moon.b, sun.b));
		}
		auto blend = [&](video::SColor base, f32 f) {
			auto ch = [&](u32 x, u32 y) { return sky_byte(x * (1 - f) + y * f); };
			return video::SColor(ch(255, point.getAlpha()), ch(base.getRed(), point.getRed()),
					ch(base.getGreen(), point.getGreen()), ch(base.getBlue(), point.getBlue()));
		};
		m_bgcolor = blend(m_bgcolor, h / 2);
		m_skycolor = blend(m_skycolor, h / 4);
		if (sunlight_seen) {
			c = std::min(1.0f, h * 0.15f + tb);
			if (tb < 0.5f && tb * 1.3f > c)
				c = tb * 1.3f;
		} else {
			c = db;
		}
	}

	m_cloud_brightness = (1 - k) * c + k * m_cloud_brightness;
	m_cloudcolor_f = {m_cloudcolor_bright_f.r * m_cloud_brightness,
			m_cloudcolor_bright_f.g * m_cloud_brightness,
			m_cloudcolor_bright_f.b * m_cloud_brightness, 1.0f};
	if (m_directional_colored_fog) {
		const f32 f = h / 4;
		m_cloudcolor_f.r = m_cloudcolor_f.r * (1 - f) + point.getRed() / 255.0f * f;
		m_cloudcolor_f.g = m_cloudcolor_f.g * (1 - f) + point.getGreen() / 255.0f * f;
		m_cloudcolor_f.b = m_cloudcolor_f.b * (1 - f) + point.getBlue() / 255.0f * f;
		m_cloudcolor_f.a = point.getAlpha() / 255.0f * f + (1 - f);
	}
}

v3f Sky::getSunDirection() const
{
	const f32 d = (getWickedTimeOfDay(m_time_of_day) * 360.0f - 90.0f) * k_sky_deg;
	const f32 tilt = m_sky_params.body_orbit_tilt == SkyboxParams::INVALID_SKYBOX_TILT
			? 0.0f : m_sky_params.body_orbit_tilt * k_sky_deg;
	return v3f(std::cos(d), std::sin(d) * std::cos(tilt), std::sin(d) * std::sin(tilt));
}

v3f Sky::getMoonDirection() const
{
	return -getSunDirection();
}

void Sky::setSunTexture(const std::string &texture, const std::string &tonemap, ITextureSource *tsrc)
{
	video::IVideoDriver *driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
	if (tonemap != m_sun_params.tonemap || m_first_update) {
		m_sun_params.tonemap = tonemap;
		sky_load_image(m_sun_tonemap, tonemap, tsrc, driver);
	}
	if (texture != m_sun_params.texture || m_first_update) {
		m_sun_params.texture = texture;
		m_sun_texture = nullptr;
		if (tsrc && !texture.empty()) {
			if (texture == "sun.png")
				m_sun_texture = tsrc->isKnownSourceImage(texture) ? tsrc->getTexture(texture) : nullptr;
			else
				m_sun_texture = tsrc->getTextureForMesh(texture);
		}
		if (m_sun_texture) {
			video::SMaterial &m = m_materials[3];
			resetMaterial(m);
			m.setTexture(0, m_sun_texture);
			m.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
			for (auto &layer : m.Layers) {
				layer.MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
				layer.MagFilter = video::ETMAGF_NEAREST;
				layer.Anisotropy = 0;
			}
		}
	}
}

void Sky::setMoonTexture(const std::string &texture, const std::string &tonemap, ITextureSource *tsrc)
{
	video::IVideoDriver *driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
	if (tonemap != m_moon_params.tonemap || m_first_update) {
		m_moon_params.tonemap = tonemap;
		sky_load_image(m_moon_tonemap, tonemap, tsrc, driver);
	}
	if (texture != m_moon_params.texture || m_first_update) {
		m_moon_params.texture = texture;
		m_moon_texture = nullptr;
		if (tsrc && !texture.empty()) {
			if (texture == "moon.png")
				m_moon_texture = tsrc->isKnownSourceImage(texture) ? tsrc->getTexture(texture) : nullptr;
			else
				m_moon_texture = tsrc->getTextureForMesh(texture);
		}
		if (m_moon_texture) {
			video::SMaterial &m = m_materials[4];
			resetMaterial(m);
			m.setTexture(0, m_moon_texture);
			m.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
			for (auto &layer : m.Layers) {
				layer.MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
				layer.MagFilter = video::ETMAGF_NEAREST;
				layer.Anisotropy = 0;
			}
		}
	}
}

void Sky::setSunriseTexture(const std::string &texture, ITextureSource *tsrc)
{
	if (texture == m_sun_params.sunrise && !m_first_update)
		return;
	m_sun_params.sunrise = texture;
	if (tsrc)
		m_materials[2].setTexture(0, tsrc->getTextureForMesh(texture.empty() ? "sunrisebg.png" : texture));
}

void Sky::addTextureToSkybox(const std::string &texture, int index, ITextureSource *tsrc)
{
	if (index < 0 || index > 5)
		return;
	m_sky_params.textures.push_back(texture);
	video::SMaterial &m = m_materials[5 + index];
	resetMaterial(m);
	m.setTexture(0, tsrc ? tsrc->getTextureForMesh(texture) : nullptr);
	m.MaterialType = video::EMT_SOLID;
}

void Sky::drawQuad(const video::S3DVertex *v)
{
	SceneManager->getVideoDriver()->drawVertexPrimitiveList(v, 4, k_sky_quad_indices, 2,
			video::EVT_STANDARD, scene::EPT_TRIANGLES, video::EIT_16BIT);
}

void Sky::placeSkyBody(video::S3DVertex *v, f32 horizon_deg, f32 day_deg) const
{
	const f32 tilt = m_sky_params.body_orbit_tilt == SkyboxParams::INVALID_SKYBOX_TILT
			? 0.0f : m_sky_params.body_orbit_tilt;
	for (int i = 0; i < 4; ++i) {
		v3f &p = v[i].Pos;
		sky_turn(p.X, p.Z, horizon_deg);
		sky_turn(p.X, p.Y, day_deg);
		sky_turn(p.Y, p.Z, tilt);
	}
}

namespace
{
void sky_body_quad(video::S3DVertex *v, f32 s0x, f32 s0y, f32 s1x, f32 s1y, video::SColor c)
{
	v[0] = video::S3DVertex(s0x, s0y, -1, 0, 0, 1, c, 1, 1);
	v[1] = video::S3DVertex(s1x, s0y, -1, 0, 0, 1, c, 0, 1);
	v[2] = video::S3DVertex(s1x, s1y, -1, 0, 0, 1, c, 0, 0);
	v[3] = video::S3DVertex(s0x, s1y, -1, 0, 0, 1, c, 1, 0);
}

video::SColor sky_with_alpha(video::SColor c, u32 a)
{
	c.setAlpha(a);
	return c;
}
} // namespace

void Sky::drawSun(video::SColor c1, video::SColor c2, f32 wicked)
{
	video::IVideoDriver *driver = SceneManager->getVideoDriver();
	const f32 sc = m_sun_params.scale;
	video::S3DVertex v[4];
	if (m_sun_texture) {
		driver->setMaterial(m_materials[3]);
		const f32 s = 0.119f * sc;
		sky_body_quad(v, -s, -s, s, s, sky_tonemap_sample(m_sun_tonemap, m_time_of_day));
		placeSkyBody(v, 90.0f, wicked * 360.0f - 90.0f);
		drawQuad(v);
		return;
	}
	driver->setMaterial(m_materials[1]);
	const f32 sizes[4] = {0.119f, 0.084f, 0.07f, 0.049f};
	const video::SColor colors[4] = {sky_with_alpha(c1, 12), sky_with_alpha(c1, 38), c1, c2};
	for (int i = 0; i < 4; ++i) {
		const f32 s = sizes[i] * sc;
		sky_body_quad(v, -s, -s, s, s, colors[i]);
		placeSkyBody(v, 90.0f, wicked * 360.0f - 90.0f);
		drawQuad(v);
	}
}

void Sky::drawMoon(video::SColor c1, video::SColor c2, f32 wicked)
{
	video::IVideoDriver *driver = SceneManager->getVideoDriver();
	const f32 sc = m_moon_params.scale;
	video::S3DVertex v[4];
	if (m_moon_texture) {
		driver->setMaterial(m_materials[4]);
		const f32 s = 0.076f * sc;
		sky_body_quad(v, -s, -s, s, s, sky_tonemap_sample(m_moon_tonemap, m_time_of_day));
		placeSkyBody(v, -90.0f, wicked * 360.0f - 90.0f);
		drawQuad(v);
		return;
	}
	driver->setMaterial(m_materials[1]);
	const f32 sizes[3] = {0.076f, 0.052f, 0.04f};
	const video::SColor colors[3] = {sky_with_alpha(c1, 12), sky_with_alpha(c1, 38), c1};
	for (int i = 0; i < 3; ++i) {
		const f32 s = sizes[i] * sc;
		sky_body_quad(v, -s, -s, s, s, colors[i]);
		placeSkyBody(v, -90.0f, wicked * 360.0f - 90.0f);
		drawQuad(v);
	}
	sky_body_quad(v, -0.04f * sc, -0.04f * sc, 0.024f * sc, 0.024f * sc, c2);
	placeSkyBody(v, -90.0f, wicked * 360.0f - 90.0f);
	drawQuad(v);
}

void Sky::drawStars(f32 wicked, const core::matrix4 &world)
{
	if (!m_star_params.visible || m_star_params.count == 0)
		return;
	const f32 f = starVisibilityAt(wicked, m_star_params.day_opacity);
	const f32 alpha = m_star_params.starcolor.getAlpha() / 255.0f * f;
	if (!(alpha > 0.0f))
		return;
	video::IVideoDriver *driver = SceneManager->getVideoDriver();
	video::SColor color = m_star_params.starcolor;
	color.setAlpha((u32)std::clamp(std::round(alpha * 255.0f), 0.0f, 255.0f));
	m_materials[0].ColorParam = color;
	const f32 tilt = m_sky_params.body_orbit_tilt == SkyboxParams::INVALID_SKYBOX_TILT
			? 0.0f : m_sky_params.body_orbit_tilt;
	driver->setTransform(video::ETS_WORLD,
			world * sky_turn_matrix(1, 2, tilt) * sky_turn_matrix(0, 1, (wicked - 0.25f) * 360.0f));
	driver->setMaterial(m_materials[0]);
	driver->drawMeshBuffer(m_stars);
	driver->setTransform(video::ETS_WORLD, world);
}

void Sky::drawSunrise(f32 wicked)
{
	if (!m_sun_params.sunrise_visible)
		return;
	SceneManager->getVideoDriver()->setMaterial(m_materials[2]);
	const SunriseQuad q = sunriseQuadAt(wicked);
	const f32 x = q.morning ? 1.0f : -1.0f;
	const f32 z1 = q.morning ? -1.0f : 1.0f, z2 = -z1;
	const video::SColor white(255, 255, 255, 255);
	const video::S3DVertex v[4] = {
			video::S3DVertex(x, q.bottom, z1, 0, 0, 1, white, 1, 1),
			video::S3DVertex(x, q.bottom, z2, 0, 0, 1, white, 0, 1),
			video::S3DVertex(x, q.top, z2, 0, 0, 1, white, 0, 0),
			video::S3DVertex(x, q.top, z1, 0, 0, 1, white, 1, 0)};
	drawQuad(v);
}

void Sky::drawSkybox()
{
	if (!skyboxComplete())
		return;
	video::IVideoDriver *driver = SceneManager->getVideoDriver();
	constexpr f32 e = 1.05f;
	const v3f faces[6][4] = {
			{{e, e, -e}, {e, e, e}, {-e, e, e}, {-e, e, -e}},
			{{-e, -e, -e}, {-e, -e, e}, {e, -e, e}, {e, -e, -e}},
			{{e, -e, -e}, {e, -e, e}, {e, e, e}, {e, e, -e}},
			{{-e, -e, e}, {-e, -e, -e}, {-e, e, -e}, {-e, e, e}},
			{{-e, -e, -e}, {e, -e, -e}, {e, e, -e}, {-e, e, -e}},
			{{e, -e, e}, {-e, -e, e}, {-e, e, e}, {e, e, e}}};
	const v2f uv[4] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
	const video::SColor white(255, 255, 255, 255);
	for (int f = 0; f < 6; ++f) {
		driver->setMaterial(m_materials[5 + f]);
		video::S3DVertex v[4];
		for (int i = 0; i < 4; ++i)
			v[i] = video::S3DVertex(faces[f][i], v3f(0, 0, 1), white, uv[i]);
		drawQuad(v);
	}
}

void Sky::render()
{
	if (!SceneManager)
		return;
	video::IVideoDriver *driver = SceneManager->getVideoDriver();
	scene::ICameraSceneNode *camera = SceneManager->getActiveCamera();
	if (!driver || !camera)
		return;
	ScopeProfiler sp(g_profiler, "Sky::render()", PROFILE_AVG, TIME_PREC_US);

	core::matrix4 translate(AbsoluteTransformation);
	translate.setTranslation(camera->getAbsolutePosition());
	core::matrix4 scale;
	const f32 s = (camera->getNearValue() + camera->getFarValue()) / 2.0f;
	scale[0] = scale[5] = scale[10] = s;
	const core::matrix4 world = translate * scale;
	driver->setTransform(video::ETS_WORLD, world);
	const FarPlaneProjection far_plane(driver);

	if (!m_sunlight_seen)
		return;

	const video::SColor sun1(255, 255,
			(u32)std::round(255.0f * std::max(0.3f, std::min(1.0f, 0.85f + 0.5f * m_time_brightness))),
			(u32)std::round(255.0f * std::clamp(m_brightness, 0.0f, 1.0f)));
	const video::SColor sun2(255, 255, 255, 255);
	const video::SColor moon1(255, 128, 145, 166), moon2(255, 217, 223, 230);
	const f32 wicked = getWickedTimeOfDay(m_time_of_day);
	m_materials[3].ColorParam = sky_tonemap_sample(m_sun_tonemap, m_time_of_day);
	m_materials[4].ColorParam = sky_tonemap_sample(m_moon_tonemap, m_time_of_day);
	driver->setMaterial(m_materials[1]);
	if (m_in_clouds)
		return;

	drawSkybox();

	if (m_visible) {
		driver->setMaterial(m_materials[1]);
		// z = -1, x = +1, x = -1, z = +1, each seen from inside.
		const f32 lo = -0.02f, hi = 0.45f;
		const v3f sides[4][4] = {
				{{-1, lo, -1}, {1, lo, -1}, {1, hi, -1}, {-1, hi, -1}},
				{{1, lo, -1}, {1, lo, 1}, {1, hi, 1}, {1, hi, -1}},
				{{-1, lo, 1}, {-1, lo, -1}, {-1, hi, -1}, {-1, hi, 1}},
				{{1, lo, 1}, {-1, lo, 1}, {-1, hi, 1}, {1, hi, 1}}};
		for (const auto &side : sides) {
			video::S3DVertex v[4];
			for (int i = 0; i < 4; ++i)
				v[i] = video::S3DVertex(side[i], v3f(0, 0, 1), i < 2 ? m_bgcolor : m_skycolor, v2f(0, 0));
			drawQuad(v);
		}
	}

	drawStars(wicked, world);
	drawSunrise(wicked);
	if (m_sun_params.visible)
		drawSun(sun1, sun2, wicked);
	if (m_moon_params.visible)
		drawMoon(moon1, moon2, wicked);

	if (m_visible) {
		driver->setMaterial(m_materials[1]);
		const f32 lo = -1.0f, hi = -0.02f;
		const v3f sides[5][4] = {
				{{-1, lo, -1}, {1, lo, -1}, {1, hi, -1}, {-1, hi, -1}},
				{{1, lo, -1}, {1, lo, 1}, {1, hi, 1}, {1, hi, -1}},
				{{-1, lo, 1}, {-1, lo, -1}, {-1, hi, -1}, {-1, hi, 1}},
				{{1, lo, 1}, {-1, lo, 1}, {-1, hi, 1}, {1, hi, 1}},
				{{-1, lo, -1}, {1, lo, -1}, {1, lo, 1}, {-1, lo, 1}}};
		for (const auto &side : sides) {
			video::S3DVertex v[4];
			for (int i = 0; i < 4; ++i)
				v[i] = video::S3DVertex(side[i], v3f(0, 0, 1), m_bgcolor, v2f(0, 0));
			drawQuad(v);
		}
	}
}
