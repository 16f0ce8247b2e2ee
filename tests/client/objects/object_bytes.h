// A writer of object init data and object messages for the client object
// tests: big-endian fields appended in order, so that each test spells out
// the bytes a server (old or hostile) could send.
//
//   std::string m = ObjectBytes().u8(4).u16(7).str();   // Punched to 7 HP
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <sstream>

#include "base/system/types.h"
#include "client/objects/generic_cao.h"
#include "world/objects/object_properties.h"

namespace vxtest
{

class ObjectBytes
{
public:
	ObjectBytes &u8(unsigned v)
	{
		m_data.push_back((char)(v & 0xFF));
		return *this;
	}
	ObjectBytes &u16(unsigned v) { return u8(v >> 8).u8(v); }
	ObjectBytes &s16(int v) { return u16((unsigned)(v & 0xFFFF)); }
	ObjectBytes &u32(unsigned v) { return u16(v >> 16).u16(v); }
	ObjectBytes &f32(float v)
	{
		::u32 bits;
		std::memcpy(&bits, &v, 4);
		return u32(bits);
	}
	ObjectBytes &v2(float x, float y) { return f32(x).f32(y); }
	ObjectBytes &v3(float x, float y, float z) { return f32(x).f32(y).f32(z); }
	ObjectBytes &str16(const std::string &s)
	{
		u16((unsigned)s.size());
		m_data += s;
		return *this;
	}
	ObjectBytes &str32(const std::string &s)
	{
		u32((unsigned)s.size());
		m_data += s;
		return *this;
	}
	ObjectBytes &raw(const std::string &s)
	{
		m_data += s;
		return *this;
	}
	const std::string &str() const { return m_data; }

private:
	std::string m_data;
};

// Object init data of version 1 around the given messages.
inline std::string object_init_data(const std::string &name, bool is_player, u16 id, v3f pos,
		v3f rot, u16 hp, const std::vector<std::string> &messages)
{
	ObjectBytes b;
	b.u8(1).str16(name).u8(is_player ? 1 : 0).u16(id).v3(pos.X, pos.Y, pos.Z)
			.v3(rot.X, rot.Y, rot.Z).u16(hp).u8((unsigned)messages.size());
	for (const std::string &m : messages)
		b.str32(m);
	return b.str();
}

// The SetProperties message (command 0) of a properties record.
inline std::string properties_message(const ObjectProperties &prop)
{
	std::ostringstream os(std::ios::binary);
	os.put((char)0);
	prop.serialize(os);
	return os.str();
}

// The attachment message (command CMD_UPDATE_ATTACHMENT): hung below
// parent at position (no bone, unrotated).
inline std::string attachment_message(u16 parent, v3f position = v3f(0, 0, 0),
		bool force_visible = false)
{
	return ObjectBytes()
			.u8(GenericCAO::CMD_UPDATE_ATTACHMENT)
			.u16(parent)
			.str16("")
			.v3(position.X, position.Y, position.Z)
			.v3(0, 0, 0)
			.u8(force_visible ? 1 : 0)
			.str();
}

} // namespace vxtest
