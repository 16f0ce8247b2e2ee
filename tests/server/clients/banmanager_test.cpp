#include <gtest/gtest.h>

#include <sys/stat.h>

#include "server/clients/banmanager.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

bool has_line(const LogCapture &log, const std::string &line)
{
	for (const std::string &l : log.lines())
		if (l == line)
			return true;
	return false;
}

TEST(BanManager, AddReplaceRemoveDescribeAndReload)
{
	TempDir dir;
	const std::string path = dir.file("ipban.txt");
	{
		LogCapture info(LL_INFO);
		BanManager bans(path);
		EXPECT_TRUE(has_line(info, "BanManager: creating " + path));
		EXPECT_FALSE(bans.isModified());
		bans.add("10.0.0.1", "alice");
		bans.add("10.0.0.2", "bob");
		bans.add("10.0.0.3", "alice");
		bans.add("10.0.0.2", "carol"); // the same IP takes the new name
		EXPECT_TRUE(bans.isModified());

		struct Case
		{
			std::string query, description;
		};
		for (const Case &c : {Case{"", "10.0.0.1|alice, 10.0.0.2|carol, 10.0.0.3|alice"},
					 Case{"alice", "10.0.0.1|alice, 10.0.0.3|alice"},
					 Case{"10.0.0.2", "10.0.0.2|carol"}, Case{"bob", ""},
					 Case{"10.9.9.9", ""}})
			EXPECT_EQ(bans.getBanDescription(c.query), c.description) << c.query;
		EXPECT_TRUE(bans.isIpBanned("10.0.0.2"));
		EXPECT_EQ(bans.getBanName("10.0.0.2"), "carol");
		EXPECT_EQ(bans.getBanName("10.0.0.9"), "");

		ASSERT_TRUE(bans.save());
		EXPECT_FALSE(bans.isModified());
		EXPECT_EQ(dir.read("ipban.txt"),
				"10.0.0.1|alice\n10.0.0.2|carol\n10.0.0.3|alice\n");

		bans.remove("10.0.0.1"); // by IP
		bans.remove("carol");    // by name
		EXPECT_EQ(bans.getBanDescription(""), "10.0.0.3|alice");
		// Saved by the destructor.
	}
	EXPECT_EQ(dir.read("ipban.txt"), "10.0.0.3|alice\n");
	BanManager again(path);
	EXPECT_EQ(again.getBanDescription(""), "10.0.0.3|alice");
	EXPECT_FALSE(again.isModified());
}

TEST(BanManager, ReadsUntidyFiles)
{
	TempDir dir;
	const std::string long_name(1 << 20, 'n');
	dir.write("ipban.txt", "  1.1.1.1|crlf\r\n\r\n2.2.2.2\n3.3.3.3|a|b\n4.4.4.4|" + long_name +
			"\n1.1.1.1|again\n");
	BanManager bans(dir.file("ipban.txt"));
	EXPECT_EQ(bans.getBanName("1.1.1.1"), "again");
	EXPECT_TRUE(bans.isIpBanned("2.2.2.2"));
	EXPECT_EQ(bans.getBanName("2.2.2.2"), "");
	EXPECT_EQ(bans.getBanName("3.3.3.3"), "a|b");
	EXPECT_EQ(bans.getBanName("4.4.4.4").size(), long_name.size());
}

TEST(BanManager, UnreadableFileIsNeverOverwritten)
{
	if (geteuid() == 0)
		GTEST_SKIP() << "root reads every file";
	TempDir dir;
	dir.write("ipban.txt", "5.5.5.5|kept\n");
	chmod(dir.file("ipban.txt").c_str(), 0);
	{
		LogCapture errors(LL_ERROR);
		BanManager bans(dir.file("ipban.txt"));
		EXPECT_TRUE(has_line(errors, "BanManager: failed loading from " + dir.file("ipban.txt")));
		bans.add("6.6.6.6", "new");
		EXPECT_FALSE(bans.save());
	}
	chmod(dir.file("ipban.txt").c_str(), 0644);
	EXPECT_EQ(dir.read("ipban.txt"), "5.5.5.5|kept\n");
}

TEST(BanManager, AFolderInThePlaceOfTheFileIsLeftAlone)
{
	TempDir dir;
	mkdir(dir.file("ipban.txt").c_str(), 0755);
	LogCapture errors(LL_ERROR);
	{
		BanManager bans(dir.file("ipban.txt"));
		bans.add("6.6.6.6", "new");
	}
	EXPECT_TRUE(has_line(errors, "BanManager: failed loading from " + dir.file("ipban.txt")));
	struct stat st;
	ASSERT_EQ(stat(dir.file("ipban.txt").c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
}

} // namespace
