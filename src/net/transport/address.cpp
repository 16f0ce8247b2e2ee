#include "net/transport/address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <ostream>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"

Address::Address(u32 address, u16 port)
{
	setAddress(address);
	setPort(port);
}

Address::Address(u8 a, u8 b, u8 c, u8 d, u16 port)
{
	setAddress(a, b, c, d);
	setPort(port);
}

Address::Address(const IPv6AddressBytes *ipv6_bytes, u16 port)
{
	setAddress(ipv6_bytes);
	setPort(port);
}

bool Address::operator==(const Address &other) const
{
	if (m_addr_family != other.m_addr_family || m_port != other.m_port)
		return false;
	if (m_addr_family == AF_INET)
		return std::memcmp(m_address.ipv4, other.m_address.ipv4, 4) == 0;
	if (m_addr_family == AF_INET6)
		return std::memcmp(m_address.ipv6.bytes, other.m_address.ipv6.bytes, 16) == 0;
	return false;
}

bool Address::isIPv6() const
{
	return m_addr_family == AF_INET6;
}

u32 Address::getAddress4() const
{
	if (m_addr_family != AF_INET)
		return 0;
	const u8 *b = m_address.ipv4;
	return (u32)b[0] << 24 | (u32)b[1] << 16 | (u32)b[2] << 8 | b[3];
}

void Address::setAddress(u32 address)
{
	m_addr_family = AF_INET;
	m_address = {};
	m_address.ipv4[0] = address >> 24;
	m_address.ipv4[1] = address >> 16;
	m_address.ipv4[2] = address >> 8;
	m_address.ipv4[3] = address;
}

void Address::setAddress(u8 a, u8 b, u8 c, u8 d)
{
	setAddress((u32)a << 24 | (u32)b << 16 | (u32)c << 8 | d);
}

void Address::setAddress(const IPv6AddressBytes *ipv6_bytes)
{
	m_addr_family = AF_INET6;
	m_address = {};
	if (ipv6_bytes)
		m_address.ipv6 = *ipv6_bytes;
}

bool Address::isAny() const
{
	static const u8 zero[16] = {};
	if (m_addr_family == AF_INET)
		return std::memcmp(m_address.ipv4, zero, 4) == 0;
	if (m_addr_family == AF_INET6)
		return std::memcmp(m_address.ipv6.bytes, zero, 16) == 0;
	return false;
}

bool Address::isLocalhost() const
{
	if (m_addr_family == AF_INET)
		return m_address.ipv4[0] == 127;
	if (m_addr_family != AF_INET6)
		return false;
	static const u8 loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
	static const u8 mapped_prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
	const u8 *b = m_address.ipv6.bytes;
	return std::memcmp(b, loopback, 16) == 0 ||
			(std::memcmp(b, mapped_prefix, 12) == 0 && b[12] == 127);
}

std::string Address::serializeString() const
{
	char text[INET6_ADDRSTRLEN];
	const char *ok = nullptr;
	if (m_addr_family == AF_INET)
		ok = inet_ntop(AF_INET, m_address.ipv4, text, sizeof(text));
	else if (m_addr_family == AF_INET6)
		ok = inet_ntop(AF_INET6, m_address.ipv6.bytes, text, sizeof(text));
	else
		return "<unhandled-addr-family>";
	return ok ? std::string(ok) : std::string();
}

void Address::print(std::ostream &s) const
{
	if (m_addr_family == AF_INET6)
		s << "[" << serializeString() << "]:" << m_port;
	else if (m_addr_family == AF_INET)
		s << serializeString() << ":" << m_port;
	else
		s << "(undefined)";
}

std::ostream &operator<<(std::ostream &os, const Address &address)
{
	address.print(os);
	return os;
}

namespace
{

// Refuses text that cannot be a host name or a numeric address before the
// resolver sees it, so that junk from a command line or a server list never
// turns into a query to a name server.
bool plausible_host_name(const char *name)
{
	const size_t len = std::strlen(name);
	// 253 is the longest DNS name; numeric IPv6 text with a zone fits too.
	if (len > 253)
		return false;
	size_t label = 0;
	for (size_t i = 0; i < len; ++i) {
		const char c = name[i];
		const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
				(c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' ||
				c == '%' || c == '.';
		if (!ok)
			return false;
		if (c == '.') {
			// An empty label, except in a trailing root dot.
			if (label == 0 && !(i == len - 1 && i > 0))
				return false;
			label = 0;
		} else if (++label > 63) {
			return false;
		}
	}
	return true;
}

} // namespace

void Address::Resolve(const char *name, Address *fallback, bool enable_ipv6)
{
	if (!name || name[0] == '\0') {
		if (m_addr_family == AF_INET || m_addr_family == AF_INET6)
			m_address = {};
		if (fallback)
			*fallback = Address();
		return;
	}
	if (!plausible_host_name(name))
		throw ResolveError(gai_strerror(EAI_NONAME));

	struct addrinfo hints = {};
	hints.ai_socktype = SOCK_DGRAM;
	hints.ai_flags = AI_ADDRCONFIG;
	hints.ai_family = enable_ipv6 ? AF_UNSPEC : AF_INET;

	struct addrinfo *resolved = nullptr;
	const int e = getaddrinfo(name, nullptr, &hints, &resolved);
	if (e != 0)
		throw ResolveError(gai_strerror(e));

	auto take = [](Address &dst, const struct addrinfo *ai) {
		if (ai->ai_family == AF_INET6) {
			const auto *sa = (const struct sockaddr_in6 *)ai->ai_addr;
			IPv6AddressBytes bytes;
			std::memcpy(bytes.bytes, &sa->sin6_addr, 16);
			dst.setAddress(&bytes);
		} else if (ai->ai_family == AF_INET) {
			const auto *sa = (const struct sockaddr_in *)ai->ai_addr;
			dst.setAddress(ntohl(sa->sin_addr.s_addr));
		} else {
			dst.m_addr_family = 0;
			dst.m_address = {};
		}
	};

	take(*this, resolved);
	if (fallback) {
		*fallback = Address();
		if (resolved->ai_next)
			take(*fallback, resolved->ai_next);
	}
	freeaddrinfo(resolved);
}

void Address::Resolve(const char *name, Address *fallback)
{
	// Before start-up has loaded the defaults the setting's own default
	// ("true") holds.
	bool enable_ipv6 = true;
	if (g_settings) {
		try {
			enable_ipv6 = g_settings->getBool("enable_ipv6");
		} catch (const SettingNotFoundException &) {
		}
	}
	Resolve(name, fallback, enable_ipv6);
}
