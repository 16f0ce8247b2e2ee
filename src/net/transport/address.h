// An IPv4 or IPv6 endpoint: address bytes and port, name resolution and the
// text forms used in log lines and the server list.
#pragma once

#include <iosfwd>
#include <string>

#include "base/system/types.h"

// An IPv6 address in network byte order.
struct IPv6AddressBytes
{
	u8 bytes[16] = {};
};

class Address
{
public:
	// Unspecified family: equal to nothing, not even another default Address.
	Address() = default;
	Address(u32 address, u16 port); // IPv4, host byte order
	Address(u8 a, u8 b, u8 c, u8 d, u16 port);
	Address(const IPv6AddressBytes *ipv6_bytes, u16 port); // null: ::

	bool operator==(const Address &other) const;
	bool operator!=(const Address &other) const { return !(*this == other); }

	// The platform's family value (AF_INET, AF_INET6) or 0.
	u16 getFamily() const { return m_addr_family; }
	bool isIPv6() const;
	bool isValid() const { return m_addr_family != 0; }
	u16 getPort() const { return m_port; }
	// IPv4 address in host byte order (0 for other families).
	u32 getAddress4() const;
	const IPv6AddressBytes &getAddress6() const { return m_address.ipv6; }

	bool isAny() const;
	bool isLocalhost() const;

	// The numeric address without port: dotted quad or compressed IPv6 text;
	// "<unhandled-addr-family>" for other families.
	std::string serializeString() const;
	// "a.b.c.d:port", "[v6]:port" or "(undefined)".
	void print(std::ostream &s) const;

	void setAddress(u32 address); // IPv4, host byte order
	void setAddress(u8 a, u8 b, u8 c, u8 d);
	void setAddress(const IPv6AddressBytes *ipv6_bytes);
	void setPort(u16 port) { m_port = port; }

	// Looks the name up and takes the first result's address (the port is
	// kept); a second result, if any, goes to the fallback. An empty name
	// gives the any-address of this address's family. Throws ResolveError.
	// enable_ipv6 false restricts the lookup to IPv4.
	void Resolve(const char *name, Address *fallback, bool enable_ipv6);
	// As above with the `enable_ipv6` setting.
	void Resolve(const char *name, Address *fallback = nullptr);

private:
	u16 m_addr_family = 0;
	// ipv6 first, so that zero-initialising the union clears all 16 bytes.
	union {
		IPv6AddressBytes ipv6;
		u8 ipv4[4];
	} m_address = {};
	u16 m_port = 0; // host byte order
};

std::ostream &operator<<(std::ostream &os, const Address &address);
