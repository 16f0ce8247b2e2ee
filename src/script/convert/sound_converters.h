// Sound references of definitions and the parameters of a sound play
// request, between Lua tables and their records.
#pragma once

#include "script/lua/script_types.h"
#include "world/common/server_playing_sound.h"
#include "world/common/sound_spec.h"

// A sound name or {name, gain, fade, pitch} over the SoundSpec's values; nil and
// other types change nothing.
void read_simplesoundspec(lua_State *L, int index, SoundSpec &spec);
// {name, gain, fade, pitch}.
void push_simplesoundspec(lua_State *L, const SoundSpec &spec);
// The parameter table of a play request: fade, pitch, start_time and loop
// go to the SoundSpec; gain, to_player, pos (nodes), object (an ObjectRef, which
// wins over pos), max_hear_distance (nodes) and exclude_player to the
// request. Errors of the position and of the object handle propagate.
void read_server_sound_params(lua_State *L, int index, ServerPlayingSound &params);
