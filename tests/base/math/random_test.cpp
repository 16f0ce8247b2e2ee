#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/math/random.h"
#include "base/system/exceptions.h"
#include "tests/support/process.h"

TEST(PseudoRandom, MatchesTheIndependentModel)
{
	for (s32 seed : {0, 1, -1, 2147483647}) {
		const vxtest::ProcessResult run = vxtest::run_process("/usr/bin/python3",
				{vxtest::source_dir() + "/tests/tools/pseudorandom_model.py",
						std::to_string(seed), "10000"});
		ASSERT_EQ(run.exit_status, 0) << run.err;
		std::istringstream in(run.out);
		PseudoRandom pr(seed);
		int n = 0;
		for (s32 expect; in >> expect; n++)
			ASSERT_EQ(pr.next(), expect) << "seed " << seed << " value " << n;
		EXPECT_EQ(n, 10000);
	}
}

TEST(PseudoRandom, RangeLimits)
{
	PseudoRandom pr(0);
	EXPECT_EQ(pr.next(), 0);
	EXPECT_EQ(pr.getState(), 12345);
	EXPECT_NO_THROW(pr.range(0, 6553));
	const s32 state = pr.getState();
	try {
		pr.range(0, 6554);
		ADD_FAILURE();
	} catch (const PrngException &e) {
		EXPECT_STREQ(e.what(), "Range too large");
	}
	EXPECT_THROW(pr.range(5, 4), PrngException);
	EXPECT_EQ(pr.getState(), state);
}

TEST(PcgRandom, NormalDistributionNeedsTrials)
{
	PcgRandom pcg(7);
	u64 before[2], after[2];
	pcg.getState(before);
	for (int trials : {0, -3}) {
		try {
			pcg.randNormalDist(0, 10, trials);
			ADD_FAILURE() << trials;
		} catch (const PrngException &e) {
			EXPECT_NE(std::string(e.what()).find(std::to_string(trials)), std::string::npos)
					<< e.what();
		}
	}
	pcg.getState(after);
	EXPECT_EQ(before[0], after[0]);
}
