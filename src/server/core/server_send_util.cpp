#include "server/core/server_send_util.h"

#include "base/text/string.h"
#include "base/system/exceptions.h"
#include "server/clients/server_send_table.h"

namespace
{

std::string command_name(const NetworkPacket &pkt)
{
	u16 cmd = pkt.getCommand();
	if (cmd < TOCLIENT_NUM_MSG_TYPES && clientCommandFactoryTable[cmd].name)
		return clientCommandFactoryTable[cmd].name;
	return "command " + std::to_string(cmd);
}

[[noreturn]] void too_long(const NetworkPacket &pkt, const char *field, size_t n,
		const char *unit)
{
	throw PacketError(command_name(pkt) + ": " + field + " too long (" + std::to_string(n) +
			" " + unit + ")");
}

} // namespace

void put_string16(NetworkPacket &pkt, const char *field, std::string_view value)
{
	if (value.size() > 0xFFFF)
		too_long(pkt, field, value.size(), "bytes");
	pkt << value;
}

void put_long_string(NetworkPacket &pkt, const char *field, std::string_view value)
{
	if (value.size() > 0x4000000)
		too_long(pkt, field, value.size(), "bytes");
	pkt.putLongString(value);
}

void put_wide(NetworkPacket &pkt, const char *field, std::wstring_view value)
{
	size_t units = 0;
	for (wchar_t c : value)
		units += (u32)c > 0xFFFF ? 2 : 1;
	if (units > 0xFFFF)
		too_long(pkt, field, units, "units");
	pkt << value;
}

u16 checked_count16(const NetworkPacket &pkt, const char *field, size_t count)
{
	if (count > 0xFFFF)
		throw PacketError(command_name(pkt) + ": " + field + " count " +
				std::to_string(count) + " over 65535");
	return (u16)count;
}
