#include <gtest/gtest.h>

#include "base/text/quicktune.h"

namespace
{

QuicktuneValue int_value(int current, int min, int max)
{
	QuicktuneValue v;
	v.type = QUICKTUNE_INT;
	v.value_QUICKTUNE_INT = {current, min, max};
	return v;
}

QuicktuneValue float_value(float current, float min, float max)
{
	QuicktuneValue v;
	v.type = QUICKTUNE_FLOAT;
	v.value_QUICKTUNE_FLOAT = {current, min, max};
	return v;
}

} // namespace

TEST(Quicktune, IntegerSteps)
{
	struct Case
	{
		int current, min, max;
		float amount;
		int expected;
	};
	const Case cases[] = {
		{5, 0, 10, 0.05f, 6},    // a step below 1 still moves up by one
		{5, 0, 10, -0.05f, 4},
		{10, 0, 10, 0.05f, 10},  // held at the maximum
		{0, 0, 10, -0.05f, 0},   // held at the minimum
		{50, 0, 100, 0.05f, 55},
		{50, 0, 100, -0.05f, 45},
		{5, 0, 10, 0.0f, 6},     // no amount counts as upwards
	};
	for (const Case &c : cases) {
		QuicktuneValue v = int_value(c.current, c.min, c.max);
		v.relativeAdd(c.amount);
		EXPECT_EQ(v.value_QUICKTUNE_INT.current, c.expected)
				<< c.current << " in " << c.min << ".." << c.max << " by " << c.amount;
	}
}

TEST(Quicktune, FloatSteps)
{
	QuicktuneValue v = float_value(0.5f, 0.0f, 2.0f);
	v.relativeAdd(0.05f);
	EXPECT_FLOAT_EQ(v.value_QUICKTUNE_FLOAT.current, 0.6f);
	EXPECT_EQ(v.getString(), "0.600000024");

	v = float_value(1.95f, 0.0f, 2.0f);
	v.relativeAdd(0.05f);
	EXPECT_EQ(v.value_QUICKTUNE_FLOAT.current, 2.0f);

	v = float_value(0.05f, 0.0f, 2.0f);
	v.relativeAdd(-0.05f);
	EXPECT_EQ(v.value_QUICKTUNE_FLOAT.current, 0.0f);
}

TEST(Quicktune, TextForms)
{
	EXPECT_EQ(QuicktuneValue().getString(), "(none)");
	EXPECT_EQ(int_value(-7, -10, 10).getString(), "-7");
	EXPECT_EQ(float_value(1.5f, 0, 2).getString(), "1.5");
	QuicktuneValue none = int_value(1, 0, 2);
	none.type = QUICKTUNE_NONE;
	none.relativeAdd(0.5f);
	EXPECT_EQ(none.value_QUICKTUNE_INT.current, 1);
}

TEST(Quicktune, Registry)
{
	EXPECT_EQ(getQuicktuneValue("quicktune_test_missing").getString(), "(none)");
	EXPECT_FALSE(getQuicktuneValue("quicktune_test_missing").modified);

	QuicktuneValue v = int_value(3, 0, 9);
	v.modified = false;
	setQuicktuneValue("quicktune_test_speed", v);
	QuicktuneValue back = getQuicktuneValue("quicktune_test_speed");
	EXPECT_TRUE(back.modified);
	EXPECT_EQ(back.type, QUICKTUNE_INT);
	EXPECT_EQ(back.value_QUICKTUNE_INT.current, 3);
	// Storing never registers a name for the client's selection keys.
	EXPECT_TRUE(getQuicktuneNames().empty());
}

TEST(QuicktuneRegistration, NamesOnceInOrderAndNotModified)
{
	registerQuicktuneValue("quicktune_test_b", int_value(1, 0, 5));
	registerQuicktuneValue("quicktune_test_a", float_value(0.5f, 0, 1));
	registerQuicktuneValue("quicktune_test_b", int_value(4, 0, 5));
	EXPECT_EQ(getQuicktuneNames(), (std::vector<std::string>{"quicktune_test_b", "quicktune_test_a"}));
	const QuicktuneValue b = getQuicktuneValue("quicktune_test_b");
	EXPECT_EQ(b.value_QUICKTUNE_INT.current, 4);
	EXPECT_FALSE(b.modified);
}

TEST(QuicktuneRegistration, StepsAcrossTheWholeIntRangeDoNotOverflow)
{
	QuicktuneValue v = int_value(2147483600, -2147483647 - 1, 2147483647);
	v.relativeAdd(0.05f);
	EXPECT_EQ(v.value_QUICKTUNE_INT.current, 2147483647);
	v = int_value(-2147483600, -2147483647 - 1, 2147483647);
	v.relativeAdd(-0.05f);
	EXPECT_EQ(v.value_QUICKTUNE_INT.current, -2147483647 - 1);
}
