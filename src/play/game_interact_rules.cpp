#include "play/game_interact_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "script/api/mod_api_util.h"
#include "world/items/tool.h"

f32 bounded_reach(f32 reach)
{
	if (!(reach > 0.0f))
		return 0.0f;
	return std::min(reach, k_max_pointing_reach);
}

f32 dig_time_needed_for(const DigParams &params)
{
	if (!params.diggable || !std::isfinite(params.time) || params.time >= k_not_diggable_time)
		return k_not_diggable_time;
	return std::max(params.time, 0.0f);
}

u16 crack_stage_for(f32 dig_time, f32 dig_time_needed, u32 stages, bool instant)
{
	const u16 all = (u16)std::min<u32>(stages, 65535);
	// A needed time of 0 is an instant dig, whatever the flag says: never
	// divide by it.
	if (instant || !(dig_time_needed > 0.0f))
		return all;
	const f32 stage = (f32)stages * dig_time / dig_time_needed;
	if (!(stage > 0.0f))
		return 0;
	if (stage >= 65535.0f)
		return 65535;
	return (u16)stage;
}

f32 dig_delay_after(f32 dig_time_needed, u32 stages, bool instant, f32 repeat_dig_time)
{
	f32 delay = dig_time_needed / (f32)std::max<u32>(stages, 1);
	if (delay > 0.3f)
		delay = 0.3f;
	else if (instant)
		delay = 0.15f;
	return std::max(repeat_dig_time - dig_time_needed, delay);
}

namespace
{

s16 node_coordinate(f32 v)
{
	const f32 n = (v > 0.0f ? v + 5.0f : v - 5.0f) / 10.0f;
	if (!(n > -32768.0f))
		return -32768;
	if (n >= 32767.0f)
		return 32767;
	return (s16)n;
}

u16 abs_u16(s32 v)
{
	return (u16)(v < 0 ? -v : v);
}

} // namespace

v3s16 node_of_world_position(v3f position)
{
	return v3s16(node_coordinate(position.X), node_coordinate(position.Y),
			node_coordinate(position.Z));
}

u8 wallmounted_place_param2(v3s16 under, v3s16 above, bool rotate_vertical,
		NodeDrawType drawtype, v3f player_position)
{
	const s32 dx = (s32)under.X - above.X, dy = (s32)under.Y - above.Y,
			  dz = (s32)under.Z - above.Z;
	if (abs_u16(dy) > std::max(abs_u16(dx), abs_u16(dz))) {
		u8 param2 = dy < 0 ? 1 : 0;
		if (rotate_vertical) {
			const f32 qx = (f32)above.X - player_position.X / 10.0f;
			const f32 qz = (f32)above.Z - player_position.Z / 10.0f;
			bool rotate;
			if (drawtype == NDT_TORCHLIKE) {
				rotate = (qx < 0 && qz > 0) || (qx > 0 && qz < 0);
				if (dy < 0)
					rotate = !rotate;
			} else if (drawtype == NDT_SIGNLIKE) {
				rotate = std::fabs(qx) < std::fabs(qz);
			} else {
				rotate = std::fabs(qx) > std::fabs(qz);
			}
			if (rotate)
				param2 += 6;
		}
		return param2;
	}
	if (abs_u16(dx) > abs_u16(dz))
		return dx < 0 ? 3 : 2;
	return dz < 0 ? 5 : 4;
}

u8 facedir_place_param2(v3s16 under, v3f player_position)
{
	const v3s16 player = node_of_world_position(player_position);
	const s32 dx = (s32)under.X - player.X, dz = (s32)under.Z - player.Z;
	if (abs_u16(dx) > abs_u16(dz))
		return dx < 0 ? 3 : 1;
	return dz < 0 ? 2 : 0;
}

u8 coloured_place_param2(ContentParamType2 type, u8 param2, std::string_view palette_index)
{
	if (palette_index.empty())
		return param2;
	const u8 index = (u8)(parse_leading_int(palette_index).value_or(0) & 0xff);
	switch (type) {
	case CPT2_COLOR:
		return index;
	case CPT2_COLORED_FACEDIR:
		return (index & 0xe0) | (param2 & 0x1f);
	case CPT2_COLORED_WALLMOUNTED:
		return (index & 0xf8) | (param2 & 0x07);
	case CPT2_COLORED_4DIR:
		return (index & 0xfc) | (param2 & 0x03);
	default:
		return param2;
	}
}

v3s16 facedir_direction(u8 facedir)
{
	// The same turns the node boxes of a facedir node take: first about
	// the vertical axis by facedir & 3, then to the axis facedir >> 2.
	s32 x = 0, y = 0, z = 1;
	// (a, b) turned by +90°: (-b, a); by -90°: (b, -a); by 180°: (-a, -b).
	auto plus90 = [](s32 &a, s32 &b) { const s32 t = a; a = -b; b = t; };
	auto minus90 = [](s32 &a, s32 &b) { const s32 t = a; a = b; b = -t; };
	auto half = [](s32 &a, s32 &b) { a = -a; b = -b; };
	switch (facedir & 3) {
	case 1: minus90(x, z); break;
	case 2: half(x, z); break;
	case 3: plus90(x, z); break;
	default: break;
	}
	switch ((facedir % 24) >> 2) {
	case 1: plus90(y, z); break;
	case 2: minus90(y, z); break;
	case 3: minus90(x, y); break;
	case 4: plus90(x, y); break;
	case 5: half(x, y); break;
	default: break;
	}
	return v3s16((s16)x, (s16)y, (s16)z);
}

v3s16 attachment_support(int attached, ContentParamType2 type, v3s16 p, u8 facedir,
		v3s16 wall_dir)
{
	switch (attached) {
	case 3:
		return p + v3s16(0, -1, 0);
	case 4:
		return p + v3s16(0, 1, 0);
	case 2:
		if (type == CPT2_FACEDIR || type == CPT2_COLORED_FACEDIR || type == CPT2_4DIR ||
				type == CPT2_COLORED_4DIR)
			return p + facedir_direction(facedir);
		return p;
	default:
		if (type == CPT2_WALLMOUNTED || type == CPT2_COLORED_WALLMOUNTED)
			return p + wall_dir;
		return p + v3s16(0, -1, 0);
	}
}

bool inside_player_column(v3s16 above, v3s16 standing, f32 height)
{
	f32 nodes = std::ceil(height / 10.0f);
	if (!(nodes >= 1.0f))
		nodes = 1.0f;
	const s32 h = (s32)std::min(nodes, 32767.0f);
	const s32 e = (s32)above.Y - standing.Y;
	return above.X == standing.X && above.Z == standing.Z && e > 0 && e <= h;
}

video::SColor pulsed_selection_colour(video::SColor lit, u64 frame_time_ms)
{
	const f32 t = (f32)(frame_time_ms % 5000);
	const f32 a = std::numbers::pi_v<f32> * (t / 2500.0f - 0.5f);
	auto pulse = [a](u32 channel, f32 phase) {
		const f32 v = std::floor((f32)channel * (0.8f + 0.08f * std::sin(a + phase)) + 0.5f);
		return (u32)std::clamp(v, 0.0f, 255.0f);
	};
	return video::SColor(lit.getAlpha(), pulse(lit.getRed(), 0.0f),
			pulse(lit.getGreen(), std::numbers::pi_v<f32> / 2.0f),
			pulse(lit.getBlue(), std::numbers::pi_v<f32>));
}

std::wstring shown_info_text(std::string_view utf8, Translations *translations)
{
	// Bounded before the work as well as after: a server may send
	// megabytes, of which only the first screenful can ever show.
	const std::string_view head = utf8.substr(0, std::min(utf8.size(), k_max_info_text * 8));
	const std::wstring translated = translate_string(utf8_to_wide(head), translations);
	std::wstring plain = utf8_to_wide(unescape_enriched(wide_to_utf8(translated)));
	if (plain.size() > k_max_info_text)
		plain.resize(k_max_info_text);
	return plain;
}
