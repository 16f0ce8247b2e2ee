#include <gtest/gtest.h>

#include <sstream>

#include "app/startup_reports.h"
#include "base/system/porting.h"
#include "content/subgames.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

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
	vxtest::TempDir user;
	const std::string old_user = porting::path_user;
	porting::path_user = user.path();
	const vxtest::ScopedEnv no_world_path("VOXARA_WORLD_PATH", nullptr);
	const vxtest::ScopedEnv no_old_world_path("PELLDORN_WORLD_PATH", nullptr);

	testing::internal::CaptureStdout();
	list_worlds(true, true);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Available worlds:\n");

	user.write("worlds/one/world.zm", "world_name = Two words\ngameid = velund\n");
	testing::internal::CaptureStdout();
	list_worlds(true, false);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Available worlds:\n\tTwo words\n");
	testing::internal::CaptureStdout();
	list_worlds(false, true);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
			"Available worlds:\n\t" + user.path() + "/worlds/one\n");
	porting::path_user = old_user;
}
