#include <gtest/gtest.h>

#include <sstream>

#include "app/startup_reports.h"
#include "tests/app/fake_content/fake_content.h"

namespace
{

const std::vector<WorldSpec> two_worlds = {
	WorldSpec("/w/one", "One", "minimal"),
	WorldSpec("/w/two", "Two words", "minimal"),
};

} // namespace

TEST(WorldListing, PrintWorldspecsForms)
{
	struct Case
	{
		bool name, path;
		const char *expected;
	};
	const Case cases[] = {
		{true, true, "\tOne\t\t/w/one\n\tTwo words\t\t/w/two\n"},
		{true, false, "\tOne\n\tTwo words\n"},
		{false, true, "\t/w/one\n\t/w/two\n"},
		{false, false, ""},
	};
	for (const Case &c : cases) {
		std::ostringstream os;
		print_worldspecs(two_worlds, os, c.name, c.path);
		EXPECT_EQ(os.str(), c.expected) << c.name << c.path;
	}
}

TEST(WorldListing, ListWorldsWritesHeadingAndWorlds)
{
	vxtest::g_fake_content.worlds = two_worlds;
	testing::internal::CaptureStdout();
	list_worlds(true, false);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
			"Available worlds:\n\tOne\n\tTwo words\n");

	vxtest::g_fake_content.clear();
	testing::internal::CaptureStdout();
	list_worlds(true, true);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Available worlds:\n");
}
