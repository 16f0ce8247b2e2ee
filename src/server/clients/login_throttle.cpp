#include "server/clients/login_throttle.h"

#include <algorithm>
#include <cmath>

double LoginThrottle::waitBefore(const std::string &address, const std::string &account,
		double now)
{
	return std::max(wait(m_addresses, address, now), wait(m_accounts, account, now));
}

bool LoginThrottle::recordFailure(const std::string &address, const std::string &account,
		double now)
{
	// Both are counted whatever the first answers.
	const bool address_over = fail(m_addresses, address, now, m_limits.max_address_delay_s);
	const bool account_over = fail(m_accounts, account, now, m_limits.max_account_delay_s);
	return address_over || account_over;
}

void LoginThrottle::recordSuccess(const std::string &address, const std::string &account)
{
	m_addresses.erase(address);
	m_accounts.erase(account);
}

double LoginThrottle::wait(Table &table, const std::string &key, double now)
{
	auto it = table.find(key);
	if (it == table.end())
		return 0.0;
	if (now - it->second.last_failure >= m_limits.forget_after_s) {
		table.erase(it);
		return 0.0;
	}
	return std::max(0.0, it->second.allowed_at - now);
}

bool LoginThrottle::fail(Table &table, const std::string &key, double now, double max_delay)
{
	auto it = table.find(key);
	if (it != table.end() && now - it->second.last_failure >= m_limits.forget_after_s) {
		table.erase(it);
		it = table.end();
	}
	if (it == table.end()) {
		makeRoom(table, now);
		it = table.emplace(key, Entry{}).first;
	}
	Entry &e = it->second;
	e.failures++;
	e.last_failure = now;
	if (e.failures <= m_limits.free_failures)
		return false;
	const std::uint32_t doublings =
			std::min<std::uint32_t>(e.failures - m_limits.free_failures - 1, 30);
	const double delay = std::min(max_delay, m_limits.first_delay_s * std::ldexp(1.0, doublings));
	e.allowed_at = now + delay;
	return e.failures == m_limits.free_failures + 1;
}

void LoginThrottle::makeRoom(Table &table, double now)
{
	if (table.size() < m_limits.max_entries)
		return;
	for (auto it = table.begin(); it != table.end();) {
		if (now - it->second.last_failure >= m_limits.forget_after_s)
			it = table.erase(it);
		else
			++it;
	}
	if (table.size() < m_limits.max_entries)
		return;
	// Still full of live bursts: the one quiet longest goes.
	auto oldest = std::min_element(table.begin(), table.end(), [](const auto &a, const auto &b) {
		return a.second.last_failure < b.second.last_failure;
	});
	table.erase(oldest);
}
