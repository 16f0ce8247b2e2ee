// The look of the sky the server sets: sky type and colours, sun, moon,
// stars, clouds and the day-night ratio override. Each is decoded whole
// and handed to the game as an event; the sky and cloud nodes apply it.
// The lighting parameters go straight to the local player, where the
// renderer reads them every frame.
#include "client/core/client.h"

#include <cstring>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/log.h"
#include "client/core/local_player.h"
#include "client/core/server_floats.h"
#include "net/protocol/networkpacket.h"
#include "world/objects/sky_params.h"

namespace
{

// Servers before this version send sky, sun, moon and stars as one message.
constexpr u16 k_separate_sky_bodies_proto = 39;

// A record before the message fills it: nothing of the game's defaults,
// so that what the message leaves out is plainly unset.
std::unique_ptr<SkyboxParams> blank_sky_record()
{
	auto sky = std::make_unique<SkyboxParams>();
	sky->bgcolor = video::SColor(0);
	sky->type.clear();
	sky->clouds = false;
	for (video::SColor *c : {&sky->sky_color.day_sky, &sky->sky_color.day_horizon,
				 &sky->sky_color.dawn_sky, &sky->sky_color.dawn_horizon,
				 &sky->sky_color.night_sky, &sky->sky_color.night_horizon,
				 &sky->sky_color.indoors})
		*c = video::SColor(0);
	sky->fog_sun_tint = video::SColor(0);
	sky->fog_moon_tint = video::SColor(0);
	sky->fog_tint_type.clear();
	return sky;
}

void warn_sky_numbers(const char *message)
{
	warningstream << "Client: " << message
			<< " from the server held numbers that are not finite; they were left out"
			<< std::endl;
}

// A number of the message, taken into the field only when it is finite.
bool read_finite(NetworkPacket *pkt, f32 &field)
{
	f32 received;
	*pkt >> received;
	return take_finite(field, received);
}

bool read_finite(NetworkPacket *pkt, v2f &field)
{
	v2f received;
	*pkt >> received;
	return take_finite(field, received);
}

bool read_finite(NetworkPacket *pkt, v3f &field)
{
	v3f received;
	*pkt >> received;
	return take_finite(field, received);
}

} // namespace

void Client::handleCommand_HudSetSky(NetworkPacket *pkt)
{
	auto sky = blank_sky_record();

	if (m_proto_ver < k_separate_sky_bodies_proto) {
		std::istringstream is(std::string(pkt->getRemainingNoCopy()), std::ios_base::binary);
		sky->bgcolor = video::SColor(readU32(is));
		sky->type = deSerializeString16(is);
		const u16 count = readU16(is);
		for (u16 i = 0; i < count; i++)
			sky->textures.push_back(deSerializeString16(is));
		sky->clouds = readU8(is) != 0;

		// These servers knew no separate bodies: a regular sky had them
		// all with the built-in colours, any other sky none.
		const bool regular = sky->type == "regular";
		if (regular) {
			sky->sky_color = SkyColor();
			sky->fog_sun_tint = video::SColor(0xFFFFFFFF);
			sky->fog_moon_tint = video::SColor(0xFFFFFFFF);
			sky->fog_tint_type = "default";
		}
		auto sun = std::make_unique<SunParams>();
		sun->visible = regular;
		sun->sunrise_visible = regular;
		auto moon = std::make_unique<MoonParams>();
		moon->visible = regular;
		auto stars = std::make_unique<StarParams>();
		stars->visible = regular;

		// All four are whole before any is queued.
		auto sky_event = std::make_unique<ClientEvent>(ClientEventType::SetSky);
		sky_event->set_sky = std::move(sky);
		auto sun_event = std::make_unique<ClientEvent>(ClientEventType::SetSun);
		sun_event->sun_params = std::move(sun);
		auto moon_event = std::make_unique<ClientEvent>(ClientEventType::SetMoon);
		moon_event->moon_params = std::move(moon);
		auto stars_event = std::make_unique<ClientEvent>(ClientEventType::SetStars);
		stars_event->star_params = std::move(stars);
		pushToEventQueue(std::move(sky_event));
		pushToEventQueue(std::move(sun_event));
		pushToEventQueue(std::move(moon_event));
		pushToEventQueue(std::move(stars_event));
		return;
	}

	u8 clouds;
	*pkt >> sky->bgcolor >> sky->type >> clouds >> sky->fog_sun_tint >> sky->fog_moon_tint
			>> sky->fog_tint_type;
	sky->clouds = clouds != 0;
	if (sky->type == "skybox") {
		u16 count;
		*pkt >> count;
		for (u16 i = 0; i < count; i++) {
			std::string texture;
			*pkt >> texture;
			sky->textures.push_back(std::move(texture));
		}
	} else if (sky->type == "regular") {
		SkyColor &c = sky->sky_color;
		*pkt >> c.day_sky >> c.day_horizon >> c.dawn_sky >> c.dawn_horizon >> c.night_sky
				>> c.night_horizon >> c.indoors;
	}
	bool finite = true;
	if (pkt->getRemainingBytes() > 0)
		finite &= read_finite(pkt, sky->body_orbit_tilt);
	if (pkt->getRemainingBytes() > 0) {
		*pkt >> sky->fog_distance;
		finite &= read_finite(pkt, sky->fog_start);
	}
	if (pkt->getRemainingBytes() > 0)
		*pkt >> sky->fog_color;
	if (pkt->getRemainingBytes() > 0) {
		u8 dim;
		*pkt >> dim;
		sky->auto_dim_skybox = dim != 0;
	}
	if (!finite)
		warn_sky_numbers("the sky");
	auto event = std::make_unique<ClientEvent>(ClientEventType::SetSky);
	event->set_sky = std::move(sky);
	pushToEventQueue(std::move(event));
}

void Client::handleCommand_HudSetSun(NetworkPacket *pkt)
{
	auto sun = std::make_unique<SunParams>();
	u8 visible, sunrise_visible;
	*pkt >> visible >> sun->texture >> sun->tonemap >> sun->sunrise >> sunrise_visible;
	if (!read_finite(pkt, sun->scale))
		warn_sky_numbers("the sun");
	sun->visible = visible != 0;
	sun->sunrise_visible = sunrise_visible != 0;
	auto event = std::make_unique<ClientEvent>(ClientEventType::SetSun);
	event->sun_params = std::move(sun);
	pushToEventQueue(std::move(event));
}

void Client::handleCommand_HudSetMoon(NetworkPacket *pkt)
{
	auto moon = std::make_unique<MoonParams>();
	u8 visible;
	*pkt >> visible >> moon->texture >> moon->tonemap;
	if (!read_finite(pkt, moon->scale))
		warn_sky_numbers("the moon");
	moon->visible = visible != 0;
	auto event = std::make_unique<ClientEvent>(ClientEventType::SetMoon);
	event->moon_params = std::move(moon);
	pushToEventQueue(std::move(event));
}

void Client::handleCommand_HudSetStars(NetworkPacket *pkt)
{
	auto stars = std::make_unique<StarParams>();
	u8 visible;
	*pkt >> visible >> stars->count >> stars->starcolor;
	bool finite = read_finite(pkt, stars->scale);
	stars->visible = visible != 0;
	stars->day_opacity = 0.0f;
	stars->star_seed = 0;
	if (pkt->getRemainingBytes() > 0)
		finite &= read_finite(pkt, stars->day_opacity);
	if (!finite)
		warn_sky_numbers("the stars");
	if (pkt->getRemainingBytes() > 0)
		*pkt >> stars->star_seed;
	auto event = std::make_unique<ClientEvent>(ClientEventType::SetStars);
	event->star_params = std::move(stars);
	pushToEventQueue(std::move(event));
}

void Client::handleCommand_CloudParams(NetworkPacket *pkt)
{
	// Numbers that are none keep the clouds' defaults.
	const CloudParams defaults;
	f32 density = defaults.density, height = defaults.height, thickness = defaults.thickness;
	video::SColor bright, ambient;
	v2f speed = defaults.speed;
	bool finite = read_finite(pkt, density);
	*pkt >> bright >> ambient;
	finite &= read_finite(pkt, height);
	finite &= read_finite(pkt, thickness);
	finite &= read_finite(pkt, speed);
	if (!finite)
		warn_sky_numbers("the clouds");
	video::SColor shadow(0xFFCCCCCC);
	if (pkt->getRemainingBytes() > 0)
		*pkt >> shadow;

	auto event = std::make_unique<ClientEvent>(ClientEventType::CloudParams);
	event->cloud_params.density = density;
	event->cloud_params.color_bright = bright.color;
	event->cloud_params.color_ambient = ambient.color;
	event->cloud_params.color_shadow = shadow.color;
	event->cloud_params.height = height;
	event->cloud_params.thickness = thickness;
	event->cloud_params.speed_x = speed.X;
	event->cloud_params.speed_y = speed.Y;
	pushToEventQueue(std::move(event));
}

void Client::handleCommand_OverrideDayNightRatio(NetworkPacket *pkt)
{
	u8 do_override;
	u16 ratio;
	*pkt >> do_override >> ratio;
	auto event = std::make_unique<ClientEvent>(ClientEventType::OverrideDayNightRatio);
	event->override_day_night_ratio.do_override = do_override != 0;
	event->override_day_night_ratio.ratio = (f32)ratio / 65536.0f;
	pushToEventQueue(std::move(event));
}

void Client::handleCommand_SetLighting(NetworkPacket *pkt)
{
	// Each group written as it is read: a message cut short leaves what
	// it held applied and the rest as it was.
	Lighting &lighting = m_env.getLocalPlayer()->getLighting();
	bool finite = read_finite(pkt, lighting.shadow_intensity);
	if (pkt->getRemainingBytes() > 0) {
		finite &= read_finite(pkt, lighting.saturation);
		AutoExposure &e = lighting.exposure;
		for (f32 *field : {&e.luminance_min, &e.luminance_max, &e.exposure_correction,
					 &e.speed_dark_bright, &e.speed_bright_dark, &e.center_weight_power})
			finite &= read_finite(pkt, *field);
	}
	if (pkt->getRemainingBytes() > 0)
		finite &= read_finite(pkt, lighting.volumetric_light_strength);
	if (pkt->getRemainingBytes() > 0) {
		*pkt >> lighting.shadow_tint;
		finite &= read_finite(pkt, lighting.bloom_intensity);
		finite &= read_finite(pkt, lighting.bloom_strength_factor);
		finite &= read_finite(pkt, lighting.bloom_radius);
	}
	if (pkt->getRemainingBytes() > 0)
		finite &= read_finite(pkt, lighting.shadow_direction);
	if (pkt->getRemainingBytes() > 0) {
		u8 has_curve;
		*pkt >> has_curve;
		// Without a curve the old values stay, marked absent; a curve cut
		// short changes neither.
		if (has_curve != 0) {
			u8 curve[16];
			for (u8 &v : curve)
				*pkt >> v;
			std::memcpy(lighting.light_curve, curve, sizeof(curve));
		}
		lighting.has_light_curve = has_curve != 0;
		finite &= read_finite(pkt, lighting.ao_gamma);
	}
	if (!finite)
		warn_sky_numbers("the lighting");
}
