#include "play/game_rules.h"

#include <algorithm>
#include <cmath>

DamageEffect player_damage_effect(f32 damage_flash, u16 amount, bool effect, u16 player_hp,
		bool has_own_object, s32 hp_max, bool hurt_flash_enabled)
{
	DamageEffect out;
	out.damage_flash = damage_flash;
	if (!effect)
		return out;
	out.post_event = true;
	if (player_hp == 0)
		return out;

	if (!has_own_object)
		hp_max = 20;
	// An object may claim any hp_max, 0 included: the ratio stays finite.
	const f32 ratio = (f32)amount / (f32)std::max<s32>(hp_max, 1);
	if (hurt_flash_enabled)
		out.damage_flash = std::min(damage_flash + 95.0f + 64.0f * ratio, k_max_damage_flash);
	out.tilt = true;
	out.tilt_strength = std::clamp(5.0f * ratio, 1.0f, 4.0f);
	return out;
}

ShownFormRoute shown_form_route(const std::string &formspec, const std::string &formname)
{
	if (formname.empty() && !formspec.empty())
		return ShownFormRoute::PlayerInventory;
	return ShownFormRoute::FormWindow;
}

std::optional<u32> day_night_override_value(f32 ratio)
{
	if (std::isnan(ratio))
		return std::nullopt;
	return (u32)(std::clamp(ratio, 0.0f, 1.0f) * 1000.0f);
}

std::optional<CameraOrientation> forced_orientation(f32 pitch, f32 yaw)
{
	if (!std::isfinite(pitch) || !std::isfinite(yaw))
		return std::nullopt;
	CameraOrientation out;
	out.camera_pitch = std::clamp(pitch, -90.0f, 90.0f);
	f32 wrapped = std::fmod(yaw, 360.0f);
	if (wrapped < 0.0f)
		wrapped += 360.0f;
	out.camera_yaw = wrapped;
	return out;
}

f32 smooth_time_of_day(f32 smoothed, f32 time_of_day)
{
	if (!std::isfinite(smoothed))
		smoothed = time_of_day;
	f32 s = smoothed;
	const f32 tod = time_of_day;
	if (std::fabs(tod - s) > 0.05f && std::fabs(tod - s + 1.0f) > 0.05f &&
			std::fabs(tod - s - 1.0f) > 0.05f)
		s = tod;
	if (s > 0.8f && tod < 0.2f)
		s = s * 0.95f + (tod + 1.0f) * 0.05f;
	else
		s = s * 0.95f + tod * 0.05f;
	return s;
}

f32 wicked_time_of_day(f32 x)
{
	constexpr f32 w = 0.2075f;
	if (x > w && x < 1.0f - w)
		return (x - w) / 0.585f * 0.5f + 0.25f;
	if (x < 0.5f)
		return x / w * 0.25f;
	return 1.0f - (1.0f - x) / w * 0.25f;
}

bool fog_is_enabled(s16 fog_distance, bool has_debug_privilege, bool enable_fog_setting)
{
	if (fog_distance < 0 || has_debug_privilege)
		return enable_fog_setting;
	return true;
}

f32 in_cloud_fog_range(f32 fog_range)
{
	return std::min(fog_range * 0.5f, 320.0f);
}

f32 fade_damage_flash(f32 damage_flash, f32 dtime)
{
	if (damage_flash <= 0.0f)
		return damage_flash;
	return std::max(damage_flash - 384.0f * dtime, 0.0f);
}

void run_down_hurt_tilt(f32 &timer, f32 &strength, f32 dtime)
{
	if (timer <= 0.0f)
		return;
	timer -= dtime * 6.0f;
	if (timer < 0.0f)
		strength = 0.0f;
}

DrawListStep next_draw_list_step(DrawListTimers &timers, f32 dtime, v3f camera_dir,
		bool camera_offset_changed, bool map_wants_rebuild)
{
	timers.draw_list_timer += dtime;
	timers.touch_blocks_timer += dtime;
	if (timers.draw_list_timer >= 0.2f || (camera_dir - timers.camera_dir).getLength() > 0.2f ||
			camera_offset_changed || map_wants_rebuild) {
		timers.draw_list_timer = 0.0f;
		timers.camera_dir = camera_dir;
		return DrawListStep::Rebuild;
	}
	if (timers.touch_blocks_timer > 4.0f) {
		timers.touch_blocks_timer = 0.0f;
		return DrawListStep::TouchBlocks;
	}
	return DrawListStep::ShadowLight;
}
