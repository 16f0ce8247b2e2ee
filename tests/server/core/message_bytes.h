// The payload of a client's message built field by field, big-endian as
// the wire has it:
//   Bytes().v3s16_(1, 2, 3).str16("form").fields({{"quit", "true"}})
// and the player-position record several messages end with.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/system/types.h"

namespace vxtest
{

struct Bytes
{
	std::string s;
	Bytes &u8_(unsigned v)
	{
		s += (char)v;
		return *this;
	}
	Bytes &u16_(unsigned v) { return u8_((v >> 8) & 0xff).u8_(v & 0xff); }
	Bytes &u32_(u32 v) { return u16_(v >> 16).u16_(v & 0xffff); }
	Bytes &f32_(f32 v)
	{
		u32 bits;
		std::memcpy(&bits, &v, 4);
		return u32_(bits);
	}
	Bytes &v3s32_(s32 x, s32 y, s32 z) { return u32_((u32)x).u32_((u32)y).u32_((u32)z); }
	Bytes &v3s16_(s16 x, s16 y, s16 z) { return u16_((u16)x).u16_((u16)y).u16_((u16)z); }
	Bytes &raw(const std::string &t)
	{
		s += t;
		return *this;
	}
	// Strings with a u16 or a u32 length.
	Bytes &str16(const std::string &t) { return u16_((unsigned)t.size()).raw(t); }
	Bytes &str32(const std::string &t) { return u32_((u32)t.size()).raw(t); }
	// A form's field list: a u16 count, then name and value of each.
	Bytes &fields(const std::vector<std::pair<std::string, std::string>> &f)
	{
		u16_((unsigned)f.size());
		for (const auto &[name, value] : f)
			str16(name).str32(value);
		return *this;
	}
	operator std::string() const { return s; }
};

// A position record: hundredths of world units and degrees.
inline Bytes pos_record(v3s32 pos, v3s32 speed = {}, s32 pitch = 0, s32 yaw = 0, u32 keys = 0,
		u8 fov = 80, u8 range = 10)
{
	Bytes b;
	b.v3s32_(pos.X, pos.Y, pos.Z).v3s32_(speed.X, speed.Y, speed.Z);
	b.u32_((u32)pitch).u32_((u32)yaw).u32_(keys).u8_(fov).u8_(range);
	return b;
}

} // namespace vxtest
