// A server message's payload written field by field, big-endian, the way
// the server's encoder lays it out:
//   WirePayload().s32v(7).str16("step").f32v(1.0f).u8v(0).v3(pos).str()
#pragma once

#include <cstring>
#include <string>

#include "base/system/types.h"

namespace vxtest
{

class WirePayload
{
public:
	WirePayload &u8v(u8 v)
	{
		m_s.push_back((char)v);
		return *this;
	}
	WirePayload &u16v(u16 v) { return u8v(v >> 8).u8v(v & 0xff); }
	WirePayload &u32v(u32 v) { return u16v(v >> 16).u16v(v & 0xffff); }
	WirePayload &s32v(s32 v) { return u32v((u32)v); }
	WirePayload &u64v(u64 v) { return u32v((u32)(v >> 32)).u32v((u32)v); }
	WirePayload &f32v(f32 v)
	{
		u32 bits;
		memcpy(&bits, &v, 4);
		return u32v(bits);
	}
	WirePayload &v2(v2f v) { return f32v(v.X).f32v(v.Y); }
	WirePayload &v3(v3f v) { return f32v(v.X).f32v(v.Y).f32v(v.Z); }
	// A node or block position.
	WirePayload &v3s16v(v3s16 p) { return u16v((u16)p.X).u16v((u16)p.Y).u16v((u16)p.Z); }
	WirePayload &raw(const std::string &b)
	{
		m_s += b;
		return *this;
	}
	WirePayload &str16(const std::string &b) { return u16v((u16)b.size()).raw(b); }
	WirePayload &str32(const std::string &b) { return u32v((u32)b.size()).raw(b); }
	// UTF-16 code units as given: a test may write lone surrogates.
	WirePayload &wide(const std::u16string &units)
	{
		u16v((u16)units.size());
		for (char16_t c : units)
			u16v((u16)c);
		return *this;
	}

	const std::string &str() const { return m_s; }
	operator const std::string &() const { return m_s; }

private:
	std::string m_s;
};

} // namespace vxtest
