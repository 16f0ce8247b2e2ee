// One sound the server plays: the sound itself and where it is heard. The
// Lua API fills it from a play request; the server's sound table keeps it
// with the peers that play it.
#pragma once

#include <string>

#include "base/system/types.h"
#include "world/common/sound_spec.h"

enum class SoundLocation : u8
{
	Everywhere = 0,
	Position = 1,
	Object = 2, // attached to an active object
};

struct ServerPlayingSound
{
	SoundSpec spec;
	SoundLocation type = SoundLocation::Everywhere;
	// Applied on top of the sound's own gain (SoundSpec::gain).
	f32 gain = 1.0f;
	// World units, 10 to a node.
	f32 max_hear_distance = 32.0f * 10.0f;
	v3f pos; // world units, for Position
	u16 object = 0; // active object id, for Object
	std::string to_player; // empty: every player in range
	std::string exclude_player;
};
