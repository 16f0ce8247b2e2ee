#include "server/clients/login_throttle.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A guesser who tries again as soon as the throttle lets it: the moments
// of its tries, failing every one.
std::vector<double> guess(LoginThrottle &t, const std::string &address,
		const std::string &account, int tries, double start, int *bursts_logged)
{
	std::vector<double> at;
	double now = start;
	for (int i = 0; i < tries; i++) {
		now += t.waitBefore(address, account, now);
		EXPECT_EQ(t.waitBefore(address, account, now), 0.0);
		at.push_back(now);
		*bursts_logged += t.recordFailure(address, account, now);
	}
	return at;
}

} // namespace

TEST(LoginThrottle, FortyWrongPasswordsWaitEverLongerUpToTheCap)
{
	LoginThrottle t;
	int logged = 0;
	const std::vector<double> at = guess(t, "10.0.0.9", "sam", 40, 1000.0, &logged);
	// Three mistakes are free, then the waits double from one second up to
	// the address's five minutes.
	for (int i = 1; i <= 3; i++)
		EXPECT_EQ(at[i], 1000.0) << i;
	const double expected[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
	for (size_t i = 0; i < std::size(expected); i++)
		EXPECT_DOUBLE_EQ(at[4 + i] - at[3 + i], expected[i]) << i;
	EXPECT_DOUBLE_EQ(at[39] - at[38], 300.0);
	EXPECT_GE(at[39] - at[0], 511.0 + 27 * 300.0);
	// One line for the whole burst.
	EXPECT_EQ(logged, 1);
}

TEST(LoginThrottle, TheOwnerIsNeverKeptOutLongAndACorrectFirstTryNeverWaits)
{
	LoginThrottle t;
	// A correct first try, and one after a success, are heard at once.
	EXPECT_EQ(t.waitBefore("10.0.0.1", "ann", 0.0), 0.0);
	t.recordSuccess("10.0.0.1", "ann");
	EXPECT_EQ(t.waitBefore("10.0.0.1", "ann", 0.0), 0.0);

	int logged = 0;
	const std::vector<double> at = guess(t, "10.0.0.9", "sam", 40, 0.0, &logged);
	const double after = at.back();
	// The owner, from elsewhere, waits no more than the account's cap...
	const double wait = t.waitBefore("10.0.0.1", "sam", after);
	EXPECT_GT(wait, 0.0);
	EXPECT_LE(wait, 30.0);
	// ...then the right password gets in and ends the account's burst.
	t.recordSuccess("10.0.0.1", "sam");
	EXPECT_EQ(t.waitBefore("10.0.0.1", "sam", after + wait), 0.0);
	// The guesser's address stays slowed, for every account.
	EXPECT_GT(t.waitBefore("10.0.0.9", "other", after + wait), 0.0);
	// A burst is forgotten after a quiet quarter of an hour, and a new one
	// is logged again.
	const double later = after + 900.0;
	EXPECT_EQ(t.waitBefore("10.0.0.9", "sam", later), 0.0);
	int logged_again = 0;
	guess(t, "10.0.0.9", "sam", 5, later, &logged_again);
	EXPECT_EQ(logged_again, 1);
}

TEST(LoginThrottle, TheTablesStayBounded)
{
	LoginThrottle::Limits limits;
	limits.max_entries = 64;
	LoginThrottle t(limits);
	for (int i = 0; i < 10000; i++)
		t.recordFailure("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256),
				"name" + std::to_string(i), i * 0.01);
	EXPECT_LE(t.addressEntries(), 64u);
	EXPECT_LE(t.accountEntries(), 64u);
	// The newest bursts are still counted.
	for (int k = 0; k < 4; k++)
		t.recordFailure("10.9.9.9", "last", 100.0);
	EXPECT_GT(t.waitBefore("10.9.9.9", "last", 100.0), 0.0);
}
