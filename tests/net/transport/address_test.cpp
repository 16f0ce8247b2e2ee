#include <gtest/gtest.h>

#include <sstream>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "net/transport/address.h"
#include "tests/support/process.h"

namespace
{

IPv6AddressBytes v6(std::initializer_list<u8> tail)
{
	// The last bytes of an address, the rest zero.
	IPv6AddressBytes b;
	int i = 16 - (int)tail.size();
	for (u8 v : tail)
		b.bytes[i++] = v;
	return b;
}

std::string printed(const Address &a)
{
	std::ostringstream os;
	a.print(os);
	return os.str();
}

} // namespace

TEST(Address, EqualityNeedsFamilyAddressAndPort)
{
	const IPv6AddressBytes loop6 = v6({1});
	struct Case
	{
		Address a, b;
		bool equal;
	} cases[] = {
		{Address(), Address(), false},
		{Address(127, 0, 0, 1, 30000), Address(127, 0, 0, 1, 30000), true},
		{Address(127, 0, 0, 1, 30000), Address(127, 0, 0, 1, 30001), false},
		{Address(127, 0, 0, 1, 30000), Address(127, 0, 0, 2, 30000), false},
		{Address(0x7F000001, 30000), Address(127, 0, 0, 1, 30000), true},
		{Address(&loop6, 30000), Address(&loop6, 30000), true},
		{Address(&loop6, 30000), Address(nullptr, 30000), false},
		// Same bytes, other family.
		{Address(0u, 5), Address(nullptr, 5), false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(printed(c.a) + " vs " + printed(c.b));
		EXPECT_EQ(c.a == c.b, c.equal);
		EXPECT_EQ(c.a != c.b, !c.equal);
	}
}

TEST(Address, TextForms)
{
	const IPv6AddressBytes loop6 = v6({1});
	const IPv6AddressBytes doc6 = {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42}};
	struct Case
	{
		Address a;
		const char *print, *text;
	} cases[] = {
		{Address(), "(undefined)", "<unhandled-addr-family>"},
		{Address(192, 168, 1, 2, 30000), "192.168.1.2:30000", "192.168.1.2"},
		{Address(&loop6, 30000), "[::1]:30000", "::1"},
		{Address(&doc6, 1), "[2001:db8::42]:1", "2001:db8::42"},
		{Address(nullptr, 0), "[::]:0", "::"},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(printed(c.a), c.print);
		EXPECT_EQ(c.a.serializeString(), c.text);
	}
	std::ostringstream os;
	os << Address(10, 0, 0, 1, 7);
	EXPECT_EQ(os.str(), "10.0.0.1:7");
}

TEST(Address, LocalhostAndAny)
{
	const IPv6AddressBytes loop6 = v6({1});
	const IPv6AddressBytes mapped_loop = v6({0xFF, 0xFF, 127, 0, 0, 1});
	const IPv6AddressBytes mapped_other = v6({0xFF, 0xFF, 10, 0, 0, 1});
	const IPv6AddressBytes not_mapped = v6({0xFF, 0xFE, 127, 0, 0, 1});
	struct Case
	{
		Address a;
		bool localhost, any;
	} cases[] = {
		{Address(127, 255, 0, 1, 0), true, false},
		{Address(127, 0, 0, 1, 0), true, false},
		{Address(128, 0, 0, 1, 0), false, false},
		{Address(0u, 0), false, true},
		{Address(&loop6, 0), true, false},
		{Address(&mapped_loop, 0), true, false},
		{Address(&mapped_other, 0), false, false},
		{Address(&not_mapped, 0), false, false},
		{Address(nullptr, 0), false, true},
		{Address(), false, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(printed(c.a));
		EXPECT_EQ(c.a.isLocalhost(), c.localhost);
		EXPECT_EQ(c.a.isAny(), c.any);
	}
}

TEST(Address, ResolveEmptyNameGivesAnyAddressAndKeepsPort)
{
	const IPv6AddressBytes loop6 = v6({1});
	Address a(&loop6, 30000);
	Address fallback(10, 0, 0, 1, 5);
	a.Resolve("", &fallback, true);
	EXPECT_EQ(a, Address(nullptr, 30000));
	EXPECT_FALSE(fallback.isValid());
	EXPECT_EQ(fallback.getPort(), 0);

	Address b(127, 0, 0, 1, 1234);
	b.Resolve(nullptr, nullptr, true);
	EXPECT_EQ(b, Address(0u, 1234));

	Address c;
	c.Resolve("", nullptr, true);
	EXPECT_FALSE(c.isValid());
}

TEST(Address, ResolveNumericNamesKeepsPort)
{
	Address a(0u, 30000);
	a.Resolve("127.0.0.2", nullptr, true);
	EXPECT_EQ(a, Address(127, 0, 0, 2, 30000));

	Address b;
	b.setPort(9);
	b.Resolve("::1", nullptr, true);
	const IPv6AddressBytes loop6 = v6({1});
	EXPECT_EQ(b, Address(&loop6, 9));
}

TEST(Address, ResolveWithoutIPv6RefusesIPv6OnlyName)
{
	Address a;
	EXPECT_THROW(a.Resolve("::1", nullptr, false), ResolveError);
}

TEST(Address, ResolveFollowsTheEnableIpv6Setting)
{
	Settings conf;
	struct Use
	{
		Settings *old;
		explicit Use(Settings *s) : old(g_settings) { g_settings = s; }
		~Use() { g_settings = old; }
	} use(&conf);
	conf.set("enable_ipv6", "false");
	Address a;
	EXPECT_THROW(a.Resolve("::1"), ResolveError);
	conf.set("enable_ipv6", "true");
	a.Resolve("::1");
	EXPECT_TRUE(a.isIPv6());
}

TEST(Address, ResolveLocalhostAgreesWithSystemResolver)
{
	// getent ahosts lists the resolver's answers in its order.
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/getent", {"ahosts", "localhost"});
	if (!r.exited || r.exit_status != 0)
		GTEST_SKIP() << "getent not available";
	std::istringstream lines(r.out);
	std::string first;
	lines >> first;
	ASSERT_FALSE(first.empty());

	Address a;
	a.setPort(30000);
	a.Resolve("localhost", nullptr, true);
	EXPECT_EQ(a.serializeString(), first);
	EXPECT_EQ(a.getPort(), 30000);
	EXPECT_TRUE(a.isLocalhost());
}

TEST(Address, ResolveRefusesMalformedNamesWithoutALookup)
{
	const std::string names[] = {
		"a..b",
		".leading",
		"space in name",
		"semi;colon",
		"new\nline",
		std::string(64, 'a') + ".example",
		std::string(254, 'a'),
		std::string(100000, 'x'),
	};
	for (const std::string &name : names) {
		Address a(127, 0, 0, 1, 1);
		try {
			a.Resolve(name.c_str(), nullptr, true);
			ADD_FAILURE() << "resolved " << name.substr(0, 40);
		} catch (const ResolveError &e) {
			EXPECT_STRNE(e.what(), "");
		}
		EXPECT_EQ(a, Address(127, 0, 0, 1, 1)) << "changed by a failed lookup";
	}
}
