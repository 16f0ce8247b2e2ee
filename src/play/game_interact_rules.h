// The arithmetic of pointing, digging and placing, apart from the objects
// it acts on: how far the player reaches, how far a crack has grown, how
// long the next dig waits, which way a placed node turns, where it hangs
// from, whether it would end up inside the player, and how the selection
// pulses. Item metadata and definitions come from the server: nothing here
// yields a NaN, an unbounded value or a division by zero.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/system/types.h"
#include "engine/core/vector3d.h"
#include "engine/video/SColor.h"
#include "world/nodes/nodedef.h"

class Translations;
struct DigParams;

// The longest ray a held item may cast, in nodes. An item's "range" is
// read from metadata the server sends; "inf" or "1e30" must not make the
// client walk the whole map every frame. The server checks reach itself.
constexpr f32 k_max_pointing_reach = 1000.0f;
// What a node that cannot be dug needs: long enough that no crack shows.
constexpr f32 k_not_diggable_time = 10000000.0f;
// Dig times from here on show no crack and never advance.
constexpr f32 k_crack_hidden_time = 100000.0f;
// The longest info text shown, in characters.
constexpr size_t k_max_info_text = 2048;

// A reach in nodes between 0 and k_max_pointing_reach; NaN is 0.
f32 bounded_reach(f32 reach);

// The time a dig needs from the dig parameters: the parameters' time when
// diggable (a negative time is 0), else k_not_diggable_time. A time that is
// not finite or beyond the "not diggable" mark counts as not diggable.
f32 dig_time_needed_for(const DigParams &params);

// The crack stage after dig_time seconds: every stage at once for an
// instant dig, else stages × dig_time / needed truncated toward zero.
u16 crack_stage_for(f32 dig_time, f32 dig_time_needed, u32 stages, bool instant);

// The wait before the next dig once one completes: the needed time per
// stage, at most 0.3 s, 0.15 s after an instant dig; then at least what
// makes the dig and the wait last repeat_dig_time together.
f32 dig_delay_after(f32 dig_time_needed, u32 stages, bool instant, f32 repeat_dig_time);

// A world position (units) as the node it is in: (v ± 5) / 10 truncated.
v3s16 node_of_world_position(v3f position);

// param2 of a wallmounted node put at above against under. rotate_vertical
// is the item's wallmounted_rotate_vertical; player_position is in world
// units.
u8 wallmounted_place_param2(v3s16 under, v3s16 above, bool rotate_vertical,
		NodeDrawType drawtype, v3f player_position);

// param2 of a facedir or 4dir node put at under's side, facing away from
// the player (world units).
u8 facedir_place_param2(v3s16 under, v3f player_position);

// The palette bits of "palette_index" (its leading number, low 8 bits)
// over the rotation bits of param2 for the coloured types; other types
// and an empty text leave param2 as it is.
u8 coloured_place_param2(ContentParamType2 type, u8 param2, std::string_view palette_index);

// The unit vector a facedir (0..23) turns the +Z direction to.
v3s16 facedir_direction(u8 facedir);

// The node that must be walkable for a node of attached_node group value
// `attached` placed at p. facedir is the node's facedir (used for value 2
// with a facedir-like type) and wall_dir its wallmounted direction (value 1
// and others, with a wallmounted type).
v3s16 attachment_support(int attached, ContentParamType2 type, v3s16 p, u8 facedir,
		v3s16 wall_dir);

// Whether a walkable node at `above` would be inside the player standing
// on `standing`, whose collision box is `height` world units tall.
bool inside_player_column(v3s16 above, v3s16 standing, f32 height);

// The selection colour: the lit colour pulsed over 5 s of frame time.
video::SColor pulsed_selection_colour(video::SColor lit, u64 frame_time_ms);

// The info text of a node or object: translated, escapes removed, at most
// k_max_info_text characters; invalid UTF-8 never reaches the screen raw.
std::wstring shown_info_text(std::string_view utf8, Translations *translations);
