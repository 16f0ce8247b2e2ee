// The account of what a peer made the process hold: charges refused past
// the limit, what only saves work giving way on the thread that said it
// may, never on another, and every charge given back when its holder lets
// go of it, however it does, also with charges on many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "base/system/held_bytes.h"

namespace
{

// Shares of 10 bytes kept to save work, given up one by one.
struct SpareShares
{
	explicit SpareShares(HeldBytesAccount &account, int count) : account(account)
	{
		for (int i = 0; i < count; i++)
			EXPECT_TRUE(account.tryChargeAsItStands(10));
		left = count;
	}
	bool giveOne()
	{
		if (left == 0)
			return false;
		left--;
		account.release(10);
		return true;
	}
	HeldBytesAccount &account;
	int left = 0;
};

TEST(HeldBytesAccount, WhatSavesWorkGivesWayOnlyToChargesOnItsThread)
{
	struct Case
	{
		const char *what;
		u64 charge;
		bool on_other_thread;
		bool as_it_stands;
		bool charged;
		int shares_left;
	};
	const Case cases[] = {
		{"fits beside the shares", 40, false, false, true, 6},
		{"two shares give way", 60, false, false, true, 4},
		{"all shares give way, exactly at the limit", 100, false, false, true, 0},
		{"past the limit with every share given up", 101, false, false, false, 0},
		{"as it stands: nothing gives way", 60, false, true, false, 6},
		{"another thread: nothing gives way", 60, true, false, false, 6},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		HeldBytesAccount account(100);
		SpareShares spare(account, 6);
		account.setGiveWay(&spare, [&] { return spare.giveOne(); });
		bool charged = false;
		auto charge = [&] {
			charged = c.as_it_stands ? account.tryChargeAsItStands(c.charge)
									 : account.tryCharge(c.charge);
		};
		if (c.on_other_thread)
			std::thread(charge).join();
		else
			charge();
		EXPECT_EQ(charged, c.charged);
		EXPECT_EQ(spare.left, c.shares_left);
		EXPECT_EQ(account.held(), u64(spare.left) * 10 + (charged ? c.charge : 0));
		account.setGiveWay(&spare, nullptr);
	}
}

// Each way a charge changes hands or size: the account holds what the
// live charges hold, and nothing once they are gone.
TEST(HeldBytes, EveryChargeIsGivenBackWhenItsHolderLetsGo)
{
	struct Case
	{
		const char *what;
		std::function<void(HeldBytesAccount &, HeldBytesAccount &)> run;
	};
	const Case cases[] = {
		{"taken and dropped",
			[](HeldBytesAccount &a, HeldBytesAccount &) {
				HeldBytes c = HeldBytes::take(a, 30);
				EXPECT_EQ(a.held(), 30u);
			}},
		{"moved into another holder",
			[](HeldBytesAccount &a, HeldBytesAccount &) {
				HeldBytes c = HeldBytes::take(a, 30);
				HeldBytes d(std::move(c));
				EXPECT_FALSE(c);
				EXPECT_EQ(d.bytes(), 30u);
				EXPECT_EQ(a.held(), 30u);
			}},
		{"moved onto a holder with a charge of its own",
			[](HeldBytesAccount &a, HeldBytesAccount &) {
				HeldBytes c = HeldBytes::take(a, 30);
				HeldBytes d = HeldBytes::take(a, 20);
				d = std::move(c);
				EXPECT_EQ(a.held(), 30u);
			}},
		{"grown and shrunk",
			[](HeldBytesAccount &a, HeldBytesAccount &) {
				HeldBytes c = HeldBytes::take(a, 30);
				EXPECT_TRUE(c.resize(a, 70));
				EXPECT_EQ(a.held(), 70u);
				EXPECT_FALSE(c.resize(a, 101)); // past the limit: unchanged
				EXPECT_EQ(c.bytes(), 70u);
				EXPECT_TRUE(c.resize(a, 10));
				EXPECT_EQ(a.held(), 10u);
			}},
		{"resized onto another account",
			[](HeldBytesAccount &a, HeldBytesAccount &b) {
				HeldBytes c = HeldBytes::take(a, 30);
				EXPECT_TRUE(c.resize(b, 40));
				EXPECT_EQ(a.held(), 0u);
				EXPECT_EQ(b.held(), 40u);
			}},
		{"refused, so never held",
			[](HeldBytesAccount &a, HeldBytesAccount &) {
				HeldBytes c = HeldBytes::take(a, 101);
				EXPECT_FALSE(c);
				EXPECT_EQ(a.held(), 0u);
			}},
		{"reset, then dropped: given back once",
			[](HeldBytesAccount &a, HeldBytesAccount &) {
				HeldBytes other = HeldBytes::take(a, 25);
				{
					HeldBytes c = HeldBytes::take(a, 30);
					c.reset();
					EXPECT_EQ(a.held(), 25u);
				}
				EXPECT_EQ(a.held(), 25u);
			}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		HeldBytesAccount a(100), b(100);
		c.run(a, b);
		EXPECT_EQ(a.held(), 0u);
		EXPECT_EQ(b.held(), 0u);
	}
}

// Charges taken, resized and dropped on many threads at once against one
// limit, while the main thread's cache gives way to its own charges: the
// account never passes its limit, and is empty once all have let go.
TEST(HeldBytes, ChargesOnManyThreadsAddUpToNothingOnceGone)
{
	constexpr u64 k_limit = 1000;
	constexpr int k_threads = 4;
	constexpr int k_rounds = 20000;
	HeldBytesAccount account(k_limit);
	SpareShares spare(account, 20);
	account.setGiveWay(&spare, [&] { return spare.giveOne(); });
	std::atomic<bool> past_limit{false};
	std::vector<std::thread> threads;
	for (int t = 0; t < k_threads; ++t)
		threads.emplace_back([&, t] {
			std::vector<HeldBytes> held(8);
			for (int i = 0; i < k_rounds; ++i) {
				HeldBytes &slot = held[(i * 7 + t) % held.size()];
				const u64 bytes = 1 + (i * 13 + t) % 60;
				if (i % 3 == 0)
					slot = HeldBytes::take(account, bytes);
				else if (i % 3 == 1)
					slot.resize(account, bytes);
				else
					slot.reset();
				if (account.held() > k_limit)
					past_limit = true;
			}
		});
	// The main thread's charges push the spare shares out as they need.
	std::vector<HeldBytes> own;
	for (int i = 0; i < 20; ++i)
		own.push_back(HeldBytes::take(account, 10));
	for (std::thread &thread : threads)
		thread.join();
	EXPECT_FALSE(past_limit);
	own.clear();
	account.setGiveWay(&spare, nullptr);
	EXPECT_EQ(account.held(), u64(spare.left) * 10);
}

} // namespace
