// The account of what a peer made the process hold: charges refused past
// the limit, and what only saves work giving way on the thread that said
// it may, never on another.
#include <gtest/gtest.h>

#include <thread>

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

} // namespace
