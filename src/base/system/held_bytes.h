// What a peer has made this process hold, counted over a whole session
// against one limit. Each share is charged where its memory is taken and
// given back where that memory goes, so the count is what is held now,
// not what one message asked for. Charging never blocks: what does not fit
// is refused, and the caller says why.
//
// Charges and releases may come from any thread. Something that holds
// bytes only to save work (a cache) may be asked to give way: charges on
// the thread that said so then free such bytes before they are refused.
// Giving way is set up and taken away on that thread alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/system/types.h"

class HeldBytesAccount
{
public:
	explicit HeldBytesAccount(u64 limit) : m_limit(limit) {}
	HeldBytesAccount(const HeldBytesAccount &) = delete;
	HeldBytesAccount &operator=(const HeldBytesAccount &) = delete;

	// Charges the bytes when they fit under the limit, asking what gives
	// way to give up its bytes as long as they do not (on its thread only);
	// false, nothing charged, when they would still pass it.
	bool tryCharge(u64 bytes)
	{
		while (!tryChargeAsItStands(bytes)) {
			if (!giveWayOnce())
				return false;
		}
		return true;
	}
	// Charges the bytes only when they fit beside what is held now: what
	// is kept to save work uses room nothing else needs.
	bool tryChargeAsItStands(u64 bytes)
	{
		u64 held = m_held.load(std::memory_order_relaxed);
		do {
			const u64 limit = m_limit.load(std::memory_order_relaxed);
			if (held > limit || bytes > limit - held)
				return false;
		} while (!m_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
		return true;
	}
	// Gives back what an earlier charge took; never below zero.
	void release(u64 bytes)
	{
		u64 held = m_held.load(std::memory_order_relaxed);
		while (!m_held.compare_exchange_weak(held, held - std::min(held, bytes),
				std::memory_order_relaxed)) {
		}
	}

	u64 held() const { return m_held.load(std::memory_order_relaxed); }
	u64 limit() const { return m_limit.load(std::memory_order_relaxed); }
	u64 room() const
	{
		const u64 h = held(), l = limit();
		return h < l ? l - h : 0;
	}
	// A lower limit refuses what comes next; what is held stays.
	void setLimit(u64 limit) { m_limit.store(limit, std::memory_order_relaxed); }

	// give_one gives up one share that owner keeps to save work
	// (releasing it here) and answers whether there was one; called from
	// charges on this thread, the owners in the order they were set. Empty
	// takes owner's away; an owner does so before it goes.
	void setGiveWay(const void *owner, std::function<bool()> give_one)
	{
		std::lock_guard<std::mutex> lock(m_give_way_mutex);
		std::erase_if(m_give_way, [&](const GiveWay &g) { return g.owner == owner; });
		if (give_one)
			m_give_way.push_back({owner, std::move(give_one), std::this_thread::get_id()});
	}

private:
	struct GiveWay
	{
		const void *owner;
		std::function<bool()> give_one;
		std::thread::id thread;
	};
	bool giveWayOnce()
	{
		const std::thread::id here = std::this_thread::get_id();
		std::lock_guard<std::mutex> lock(m_give_way_mutex);
		for (const GiveWay &g : m_give_way)
			if (g.thread == here && g.give_one())
				return true;
		return false;
	}

	std::atomic<u64> m_limit;
	std::atomic<u64> m_held{0};
	std::mutex m_give_way_mutex;
	std::vector<GiveWay> m_give_way;
};

// One charge that is given back when it goes: the bytes an object holds
// for as long as it holds them.
class HeldBytes
{
public:
	HeldBytes() = default;
	HeldBytes(const HeldBytes &) = delete;
	HeldBytes &operator=(const HeldBytes &) = delete;
	HeldBytes(HeldBytes &&other) noexcept :
		m_account(std::exchange(other.m_account, nullptr)), m_bytes(std::exchange(other.m_bytes, 0))
	{}
	HeldBytes &operator=(HeldBytes &&other) noexcept
	{
		if (this != &other) {
			reset();
			m_account = std::exchange(other.m_account, nullptr);
			m_bytes = std::exchange(other.m_bytes, 0);
		}
		return *this;
	}
	~HeldBytes() { reset(); }

	// Charges the account; an empty charge (false) when the bytes do not
	// fit.
	static HeldBytes take(HeldBytesAccount &account, u64 bytes)
	{
		HeldBytes charge;
		if (account.tryCharge(bytes)) {
			charge.m_account = &account;
			charge.m_bytes = bytes;
		}
		return charge;
	}

	// Grows or shrinks the charge to `bytes` on that account; false,
	// unchanged, when the growth does not fit. Shrinking always succeeds.
	bool resize(HeldBytesAccount &account, u64 bytes)
	{
		if (m_account && m_account != &account)
			reset();
		if (bytes > m_bytes) {
			if (!account.tryCharge(bytes - m_bytes))
				return false;
		} else {
			account.release(m_bytes - bytes);
		}
		m_account = &account;
		m_bytes = bytes;
		return true;
	}

	explicit operator bool() const { return m_account != nullptr; }
	u64 bytes() const { return m_bytes; }
	void reset()
	{
		if (m_account)
			m_account->release(m_bytes);
		m_account = nullptr;
		m_bytes = 0;
	}

private:
	HeldBytesAccount *m_account = nullptr;
	u64 m_bytes = 0;
};
