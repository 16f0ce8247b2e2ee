// A reference to a sound and how to play it. Node and item definitions
// carry several; the client's sound manager plays them. Only the "simple"
// byte form lives here: name, gain, pitch and fade, as definitions send it.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "base/system/types.h"

struct SoundSpec
{
	SoundSpec(std::string_view name = "", f32 gain = 1.0f, bool loop = false,
			f32 fade = 0.0f, f32 pitch = 1.0f, f32 start_time = 0.0f) :
		name(name), gain(gain), fade(fade), pitch(pitch),
		start_time(start_time), loop(loop)
	{}

	// The protocol version does not change the form; it is passed so that
	// every record writer has the same shape. start_time, loop and
	// use_local_fallback are not part of it and survive a read unchanged.
	void serializeSimple(std::ostream &os, u16 protocol_version) const;
	void deSerializeSimple(std::istream &is, u16 protocol_version);

	std::string name;
	f32 gain = 1.0f;
	f32 fade = 0.0f;
	f32 pitch = 1.0f;
	f32 start_time = 0.0f;
	bool loop = false;
	// With no loaded sound of this name the client may use a local one.
	bool use_local_fallback = true;
};
