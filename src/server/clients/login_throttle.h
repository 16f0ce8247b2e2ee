// Slows down password guessing: failed logins make further tries wait,
// counted per network address and per account, with a delay that grows
// with each failure of a burst and a table of bounded size.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include <cstdint>

class LoginThrottle
{
public:
	struct Limits
	{
		// Failures of a burst that cost nothing: a mistyped password.
		std::uint32_t free_failures = 3;
		// The wait after the first failure past the free ones; it doubles
		// with each further one up to the caps.
		double first_delay_s = 1.0;
		// An account's wait stays short: others may fail on purpose to
		// keep its owner out, and must not manage it for long.
		double max_account_delay_s = 30.0;
		double max_address_delay_s = 300.0;
		// A burst is over this long after its last failure.
		double forget_after_s = 900.0;
		// Entries per table; the oldest go first when it is full.
		size_t max_entries = 4096;
	};

	LoginThrottle() = default;
	explicit LoginThrottle(const Limits &limits) : m_limits(limits) {}

	// Seconds until a login of the account from the address is heard;
	// 0 when it is heard now.
	double waitBefore(const std::string &address, const std::string &account, double now);

	// Counts a wrong password. True when this failure starts the slowing
	// down of the address or the account: the one time a burst is logged.
	bool recordFailure(const std::string &address, const std::string &account, double now);

	// A correct password ends the burst of both.
	void recordSuccess(const std::string &address, const std::string &account);

	size_t addressEntries() const { return m_addresses.size(); }
	size_t accountEntries() const { return m_accounts.size(); }

private:
	struct Entry
	{
		std::uint32_t failures = 0;
		double last_failure = 0;
		double allowed_at = 0;
	};
	using Table = std::unordered_map<std::string, Entry>;

	double wait(Table &table, const std::string &key, double now);
	bool fail(Table &table, const std::string &key, double now, double max_delay);
	void makeRoom(Table &table, double now);

	Limits m_limits;
	Table m_addresses;
	Table m_accounts;
};
