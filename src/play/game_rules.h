// The arithmetic of the game's event handlers and frame update, apart from
// the objects they act on: what a damage event does to the flash and the
// tilt, where a shown form goes, what the server's day-night and look
// values become, how the time of day is smoothed and when fog and the draw
// list change. Server values are untrusted: nothing here yields a NaN.
#pragma once

#include <optional>
#include <string>

#include "base/system/types.h"
#include "engine/core/vector3d.h"
#include "play/game_frame.h"

// What one damage event changes. hp_max is the player's own object's
// property, or 0 when the player has none yet.
struct DamageEffect
{
	f32 damage_flash = 0.0f;
	// Whether the hurt tilt is (re)started, and how strongly.
	bool tilt = false;
	f32 tilt_strength = 0.0f;
	// The damage game event; also when the player is dead already.
	bool post_event = false;
};

constexpr f32 k_hurt_tilt_time = 1.5f;
constexpr f32 k_max_damage_flash = 127.0f;

// has_own_object: whether hp_max comes from the player's own object.
DamageEffect player_damage_effect(f32 damage_flash, u16 amount, bool effect, u16 player_hp,
		bool has_own_object, s32 hp_max, bool hurt_flash_enabled);

enum class ShownFormRoute : u8
{
	// The text becomes the player's inventory form and the inventory opens.
	PlayerInventory,
	// Shown under its name; an empty text closes the top menu.
	FormWindow,
};

ShownFormRoute shown_form_route(const std::string &formspec, const std::string &formname);

// The environment's override value 0..1000, or nothing for a ratio that is
// not a number.
std::optional<u32> day_night_override_value(f32 ratio);

// A forced look: yaw within 0..360, pitch within -90..90; nothing when
// either is not finite.
std::optional<CameraOrientation> forced_orientation(f32 pitch, f32 yaw);

// The smoothed time of day after one frame: jumps are taken at once, the
// way across midnight is smoothed through 1.0.
f32 smooth_time_of_day(f32 smoothed, f32 time_of_day);

// The sky's day clock for a time of day 0..1.
f32 wicked_time_of_day(f32 time_of_day);

// fog_distance: the sky's, in nodes (below 0: none set).
bool fog_is_enabled(s16 fog_distance, bool has_debug_privilege, bool enable_fog_setting);

// Inside a cloud the view ends within 32 nodes.
f32 in_cloud_fog_range(f32 fog_range);

// The damage flash fades at 384 per second and stays at or above 0.
f32 fade_damage_flash(f32 damage_flash, f32 dtime);

// The hurt tilt runs down six times faster than the clock; the strength
// goes once the timer has run out.
void run_down_hurt_tilt(f32 &timer, f32 &strength, f32 dtime);

// The draw list's rebuild rule.
struct DrawListTimers
{
	f32 draw_list_timer = 0.0f;
	f32 touch_blocks_timer = 0.0f;
	v3f camera_dir;
};

enum class DrawListStep : u8
{
	Rebuild,
	TouchBlocks,
	ShadowLight,
};

// Advances the timers by dtime and says which of the three this frame does,
// resetting the timer it uses.
DrawListStep next_draw_list_step(DrawListTimers &timers, f32 dtime, v3f camera_dir,
		bool camera_offset_changed, bool map_wants_rebuild);
