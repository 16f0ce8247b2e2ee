// One protocol message: a command id, the peer it came from or goes to, and
// a payload written and read with typed stream operators.
//
// Payload encoding: big-endian, no alignment, no type tags; strings carry a
// u16 byte count, long strings a u32 byte count (at most 64 MiB), wide
// strings a u16 count of UTF-16 code units. The raw form that the transport
// carries is the command id (u16) followed by the payload.
//
// Writers and readers share one offset: a packet is either built from the
// start or parsed from the start. Every read is bounds-checked and throws
// PacketError instead of passing the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/encoding/pointer.h"
#include "base/system/types.h"
#include "engine/video/SColor.h"
#include "net/protocol/networkprotocol.h"

class NetworkPacket
{
public:
	NetworkPacket() = default;
	// preallocate only reserves room; the payload starts empty.
	NetworkPacket(u16 command, u32 preallocate, session_t peer_id = PEER_ID_INEXISTENT);

	// Fills an empty (new or cleared) packet from a raw form of at least
	// 2 bytes: the command id, then the payload.
	void putRawPacket(const u8 *data, u32 datasize, session_t peer_id);
	// The same from a raw form already taken apart: the payload's storage
	// is taken over, not copied, and the packet's own storage, emptied,
	// goes back in payload for the caller to use again.
	void putRawPacket(u16 command, std::vector<u8> &&payload, session_t peer_id);
	void clear();

	u16 getCommand() const { return m_command; }
	session_t getPeerId() const { return m_peer_id; }
	u32 getSize() const { return m_datasize; }
	u32 getRemainingBytes() const { return m_datasize - m_read_offset; }
	// The unread bytes, without copying; valid until the packet changes.
	std::string_view getRemainingNoCopy() const;
	// The whole payload, read or not, likewise.
	std::string_view getPayloadNoCopy() const
	{
		return std::string_view(reinterpret_cast<const char *>(m_data.data()), m_datasize);
	}

	// The raw form (command id, payload); empty when no command is set.
	Buffer<u8> oldForgePacket() const;

	// Throws PacketError unless len bytes from from_offset lie inside the
	// payload.
	void checkReadOffset(u32 from_offset, u32 len) const;

	// Strings
	NetworkPacket &operator>>(std::string &dst);
	NetworkPacket &operator<<(std::string_view src);
	void putLongString(std::string_view src);
	std::string readLongString();

	NetworkPacket &operator>>(std::wstring &dst);
	NetworkPacket &operator<<(std::wstring_view src);

	void putRawString(const char *src, u32 len);
	void putRawString(std::string_view src) { putRawString(src.data(), (u32)src.size()); }
	void readRawString(char *dst, u32 len);

	// Scalars and vectors
	NetworkPacket &operator>>(bool &dst);
	NetworkPacket &operator<<(bool src);
	NetworkPacket &operator>>(u8 &dst);
	NetworkPacket &operator<<(u8 src);
	NetworkPacket &operator>>(u16 &dst);
	NetworkPacket &operator<<(u16 src);
	NetworkPacket &operator>>(s16 &dst);
	NetworkPacket &operator<<(s16 src);
	NetworkPacket &operator>>(u32 &dst);
	NetworkPacket &operator<<(u32 src);
	NetworkPacket &operator>>(s32 &dst);
	NetworkPacket &operator<<(s32 src);
	NetworkPacket &operator>>(u64 &dst);
	NetworkPacket &operator<<(u64 src);
	NetworkPacket &operator>>(float &dst);
	NetworkPacket &operator<<(float src);
	NetworkPacket &operator>>(v2f &dst);
	NetworkPacket &operator<<(v2f src);
	NetworkPacket &operator>>(v3f &dst);
	NetworkPacket &operator<<(v3f src);
	NetworkPacket &operator>>(v3s16 &dst);
	NetworkPacket &operator<<(v3s16 src);
	NetworkPacket &operator>>(v2s32 &dst);
	NetworkPacket &operator<<(v2s32 src);
	NetworkPacket &operator>>(v3s32 &dst);
	NetworkPacket &operator<<(v3s32 src);
	NetworkPacket &operator>>(video::SColor &dst);
	NetworkPacket &operator<<(video::SColor src);

	// String literals are strings, not bools.
	NetworkPacket &operator<<(const char *src) { return *this << std::string_view(src); }
	NetworkPacket &operator<<(const std::string &src) { return *this << std::string_view(src); }
	NetworkPacket &operator<<(const wchar_t *src) { return *this << std::wstring_view(src); }
	NetworkPacket &operator<<(const std::wstring &src) { return *this << std::wstring_view(src); }

private:
	// Room for n bytes at the offset (growing the payload with zero bytes);
	// returns where to write them and advances the offset.
	u8 *claimWrite(u32 n);
	// Checks n bytes at the offset; returns where to read them and advances.
	const u8 *claimRead(u32 n);
	// A byte count of count_size bytes, then the bytes.
	void putCounted(std::string_view src, u32 count_size, u32 max_len);

	std::vector<u8> m_data;
	u32 m_datasize = 0;
	u32 m_read_offset = 0;
	u16 m_command = 0;
	session_t m_peer_id = PEER_ID_INEXISTENT;
};
