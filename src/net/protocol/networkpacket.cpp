#include "net/protocol/networkpacket.h"

#include <cstdio>
#include <limits>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/text/string.h"

namespace
{

constexpr u32 PACKET_STRING_MAX = 0xFFFF;
constexpr u32 PACKET_LONG_STRING_MAX = 0x4000000;

} // namespace

NetworkPacket::NetworkPacket(u16 command, u32 preallocate, session_t peer_id) :
	m_command(command), m_peer_id(peer_id)
{
	m_data.reserve(preallocate);
}

void NetworkPacket::putRawPacket(const u8 *data, u32 datasize, session_t peer_id)
{
	// The caller hands over a fresh or cleared packet.
	sanity_check(m_datasize == 0 && datasize >= 2);
	m_datasize = datasize - 2;
	m_peer_id = peer_id;
	m_command = readU16(data);
	m_data.assign(data + 2, data + datasize);
}

void NetworkPacket::putRawPacket(u16 command, std::vector<u8> &&payload, session_t peer_id)
{
	sanity_check(m_datasize == 0 && payload.size() <= std::numeric_limits<u32>::max());
	m_datasize = (u32)payload.size();
	m_peer_id = peer_id;
	m_command = command;
	m_data.swap(payload);
	payload.clear();
}

void NetworkPacket::clear()
{
	m_data.clear();
	m_datasize = 0;
	m_read_offset = 0;
	m_command = 0;
	m_peer_id = 0;
}

std::string_view NetworkPacket::getRemainingNoCopy() const
{
	if (m_read_offset >= m_datasize)
		return std::string_view();
	return std::string_view(reinterpret_cast<const char *>(&m_data[m_read_offset]),
			m_datasize - m_read_offset);
}

Buffer<u8> NetworkPacket::oldForgePacket() const
{
	if (m_command == 0)
		return Buffer<u8>();
	Buffer<u8> sb = Buffer<u8>::unfilled(m_datasize + 2);
	writeU16(*sb, m_command);
	if (m_datasize > 0)
		std::memcpy(*sb + 2, m_data.data(), m_datasize);
	return sb;
}

void NetworkPacket::checkReadOffset(u32 from_offset, u32 len) const
{
	const u64 end = (u64)from_offset + len;
	if (end > m_datasize) {
		char msg[128];
		std::snprintf(msg, sizeof(msg), "Reading outside packet: cmd=%u offset=%u size=%u",
				(unsigned)m_command, (unsigned)from_offset, (unsigned)m_datasize);
		throw PacketError(msg);
	}
}

u8 *NetworkPacket::claimWrite(u32 n)
{
	const u64 end = (u64)m_read_offset + n;
	if (end > std::numeric_limits<u32>::max())
		throw PacketError("Packet too large");
	if (end > m_datasize) {
		// std::vector grows geometrically and zero-fills.
		m_data.resize(end);
		m_datasize = end;
	}
	u8 *dst = m_data.data() + m_read_offset;
	m_read_offset = end;
	return dst;
}

const u8 *NetworkPacket::claimRead(u32 n)
{
	checkReadOffset(m_read_offset, n);
	const u8 *src = m_data.data() + m_read_offset;
	m_read_offset += n;
	return src;
}

// Strings

NetworkPacket &NetworkPacket::operator>>(std::string &dst)
{
	const u16 len = readU16(claimRead(2));
	const u8 *src = claimRead(len);
	dst.assign(reinterpret_cast<const char *>(src), len);
	return *this;
}

void NetworkPacket::putCounted(std::string_view src, u32 count_size, u32 max_len)
{
	if (src.size() > max_len)
		throw PacketError("String too long");
	u8 *dst = claimWrite(count_size + (u32)src.size());
	if (count_size == 2)
		writeU16(dst, (u16)src.size());
	else
		writeU32(dst, (u32)src.size());
	if (!src.empty())
		std::memcpy(dst + count_size, src.data(), src.size());
}

NetworkPacket &NetworkPacket::operator<<(std::string_view src)
{
	putCounted(src, 2, PACKET_STRING_MAX);
	return *this;
}

void NetworkPacket::putLongString(std::string_view src)
{
	putCounted(src, 4, PACKET_LONG_STRING_MAX);
}

std::string NetworkPacket::readLongString()
{
	const u32 len = readU32(claimRead(4));
	// Refused before anything is allocated for it.
	if (len > PACKET_LONG_STRING_MAX)
		throw PacketError("String too long");
	const u8 *src = claimRead(len);
	return std::string(reinterpret_cast<const char *>(src), len);
}

NetworkPacket &NetworkPacket::operator>>(std::wstring &dst)
{
	const u16 units = readU16(claimRead(2));
	const u8 *src = claimRead((u32)units * 2);
	std::u16string text(units, u'\0');
	for (u32 i = 0; i < units; ++i)
		text[i] = readU16(src + 2 * i);
	dst = utf16_to_wide(text);
	return *this;
}

NetworkPacket &NetworkPacket::operator<<(std::wstring_view src)
{
	const std::u16string text = wide_to_utf16(src);
	if (text.size() > PACKET_STRING_MAX)
		throw PacketError("String too long");
	u8 *dst = claimWrite(2 + 2 * (u32)text.size());
	writeU16(dst, (u16)text.size());
	for (size_t i = 0; i < text.size(); ++i)
		writeU16(dst + 2 + 2 * i, text[i]);
	return *this;
}

void NetworkPacket::putRawString(const char *src, u32 len)
{
	u8 *dst = claimWrite(len);
	if (len > 0)
		std::memcpy(dst, src, len);
}

void NetworkPacket::readRawString(char *dst, u32 len)
{
	const u8 *src = claimRead(len);
	if (len > 0)
		std::memcpy(dst, src, len);
}

// Scalars and vectors

NetworkPacket &NetworkPacket::operator>>(bool &dst)
{
	dst = readU8(claimRead(1)) != 0;
	return *this;
}

NetworkPacket &NetworkPacket::operator<<(bool src)
{
	writeU8(claimWrite(1), src ? 1 : 0);
	return *this;
}

#define VX_PACKET_FIELD(type, size, reader, writer)              \
	NetworkPacket &NetworkPacket::operator>>(type &dst)      \
	{                                                        \
		dst = reader(claimRead(size));                   \
		return *this;                                    \
	}                                                        \
	NetworkPacket &NetworkPacket::operator<<(type src)       \
	{                                                        \
		writer(claimWrite(size), src);                   \
		return *this;                                    \
	}

VX_PACKET_FIELD(u8, 1, readU8, writeU8)
VX_PACKET_FIELD(u16, 2, readU16, writeU16)
VX_PACKET_FIELD(s16, 2, readS16, writeS16)
VX_PACKET_FIELD(u32, 4, readU32, writeU32)
VX_PACKET_FIELD(s32, 4, readS32, writeS32)
VX_PACKET_FIELD(u64, 8, readU64, writeU64)
VX_PACKET_FIELD(float, 4, readF32, writeF32)
VX_PACKET_FIELD(v2f, 8, readV2F32, writeV2F32)
VX_PACKET_FIELD(v3f, 12, readV3F32, writeV3F32)
VX_PACKET_FIELD(v3s16, 6, readV3S16, writeV3S16)
VX_PACKET_FIELD(v2s32, 8, readV2S32, writeV2S32)
VX_PACKET_FIELD(v3s32, 12, readV3S32, writeV3S32)
VX_PACKET_FIELD(video::SColor, 4, readARGB8, writeARGB8)

#undef VX_PACKET_FIELD
