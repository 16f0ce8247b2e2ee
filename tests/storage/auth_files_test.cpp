// auth.txt: how lines read (short, long, repeated, odd bytes), what a
// change writes, and the accounts the file cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/text/string.h"
#include "storage/database_files.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace
{

std::vector<std::string> sortedLines(const std::string &text)
{
	std::vector<std::string> lines = str_split(text, '\n');
	std::sort(lines.begin(), lines.end());
	return lines;
}

} // namespace

TEST(AuthFiles, ReadsLinesAsTheyWereAlwaysRead)
{
	const struct
	{
		const char *name;
		std::string line;
		bool loaded;
		const char *account;
		std::string password;
		std::vector<std::string> privileges;
		s64 last_login;
	} cases[] = {
		{"two fields: skipped", "a:pw:\n", false, "a", "", {}, 0},
		{"one field: skipped", "lonely\n", false, "lonely", "", {}, 0},
		{"empty privileges", "b:pw::5\n", true, "b", "pw", {}, 5},
		{"three fields", "c:pw:interact,shout\n", true, "c", "pw", {"interact", "shout"}, 0},
		{"not a number", "d:pw:x:soon\n", true, "d", "pw", {"x"}, 0},
		{"after 2038", "e:pw:x:4102444800\n", true, "e", "pw", {"x"}, 4102444800},
		{"negative", "f:pw:x:-12\n", true, "f", "pw", {"x"}, -12},
		{"digits then junk", "g:pw:x:  77abc\n", true, "g", "pw", {"x"}, 77},
		{"beyond 64 bits", "h:pw:x:99999999999999999999\n", true, "h", "pw", {"x"},
				INT64_MAX},
		{"empty privilege kept", "i:pw:a,,b:1\n", true, "i", "pw", {"a", "", "b"}, 1},
		{"fifth field ignored", "j:pw:a:1:extra\n", true, "j", "pw", {"a"}, 1},
		{"carriage return ends the number", "k:pw:a:7\r\n", true, "k", "pw", {"a"}, 7},
		{"carriage return stays in a field", "l:pw:a\r\n", true, "l", "pw", {"a\r"}, 0},
		{"no final line feed", "m:pw:a:3", true, "m", "pw", {"a"}, 3},
		{"later line wins", "n:old:a:1\nn:new:b:2\n", true, "n", "new", {"b"}, 2},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		vxtest::TempDir tmp;
		tmp.write("auth.txt", c.line);
		AuthDatabaseFiles db(tmp.path());
		AuthEntry got;
		ASSERT_EQ(db.getAuth(c.account, got), c.loaded);
		std::vector<std::string> names;
		db.listNames(names);
		EXPECT_EQ(names.size(), c.loaded ? 1u : 0u);
		if (!c.loaded)
			continue;
		EXPECT_EQ(got.id, 1u);
		EXPECT_EQ(got.name, c.account);
		EXPECT_EQ(got.password, c.password);
		EXPECT_EQ(got.privileges, c.privileges);
		EXPECT_EQ(got.last_login, c.last_login);
	}
}

TEST(AuthFiles, EveryChangeRewritesTheWholeFile)
{
	vxtest::TempDir tmp;
	AuthDatabaseFiles db(tmp.path());
	AuthEntry bob = dbtest::account("bob", {"interact", "shout"});
	bob.last_login = 4102444800;
	bob.id = 42;
	EXPECT_TRUE(db.createAuth(bob));
	EXPECT_EQ(bob.id, 42u);
	EXPECT_EQ(tmp.read("auth.txt"), "bob:#1#c2FsdA#dmVyaWZpZXI:interact,shout:4102444800\n");

	AuthEntry ann = dbtest::account("ann");
	ann.last_login = 0;
	EXPECT_TRUE(db.saveAuth(ann));
	EXPECT_EQ(sortedLines(tmp.read("auth.txt")),
			(std::vector<std::string>{"ann:#1#c2FsdA#dmVyaWZpZXI::0",
					"bob:#1#c2FsdA#dmVyaWZpZXI:interact,shout:4102444800"}));

	// A second store reads back what the first wrote, after 2038 too.
	{
		AuthDatabaseFiles again(tmp.path());
		AuthEntry got;
		ASSERT_TRUE(again.getAuth("bob", got));
		EXPECT_EQ(got.privileges, bob.privileges);
		EXPECT_EQ(got.last_login, 4102444800);
		EXPECT_EQ(got.id, 1u);
	}

	EXPECT_TRUE(db.deleteAuth("ann"));
	EXPECT_EQ(tmp.read("auth.txt"), "bob:#1#c2FsdA#dmVyaWZpZXI:interact,shout:4102444800\n");

	// Deleting an absent name touches nothing, even a file changed behind
	// the store's back.
	tmp.write("auth.txt", "edited by hand\n");
	EXPECT_FALSE(db.deleteAuth("nobody"));
	EXPECT_EQ(tmp.read("auth.txt"), "edited by hand\n");

	// The table is the source until a reload.
	tmp.write("auth.txt", "zed:pw:fly:9\n");
	AuthEntry got;
	EXPECT_TRUE(db.getAuth("bob", got));
	db.reload();
	EXPECT_FALSE(db.getAuth("bob", got));
	EXPECT_TRUE(db.getAuth("zed", got));
	// A reload without a file keeps the table.
	std::filesystem::remove(tmp.file("auth.txt"));
	db.reload();
	EXPECT_TRUE(db.getAuth("zed", got));

	std::vector<std::string> names = {"stale"};
	db.listNames(names);
	EXPECT_EQ(names, (std::vector<std::string>{"zed"}));
}

TEST(AuthFiles, RefusesFieldsTheFileCannotHold)
{
	const struct
	{
		const char *name;
		AuthEntry entry;
		const char *field;
	} cases[] = {
		{"colon in name", dbtest::account("a:b"), "name"},
		{"line feed in name", dbtest::account("a\nb"), "name"},
		{"colon in password", [] { auto e = dbtest::account("c"); e.password = "x:y"; return e; }(),
				"password"},
		{"line feed in password",
				[] { auto e = dbtest::account("c"); e.password = "x\ny"; return e; }(), "password"},
		{"comma in privilege", dbtest::account("d", {"ok", "a,b"}), "privileges"},
		{"colon in privilege", dbtest::account("d", {"a:b"}), "privileges"},
		{"line feed in privilege", dbtest::account("d", {"a\nb"}), "privileges"},
	};
	for (auto c : cases) {
		SCOPED_TRACE(c.name);
		vxtest::TempDir tmp;
		tmp.write("auth.txt", "keep:pw:x:1\n");
		AuthDatabaseFiles db(tmp.path());
		vxtest::LogCapture errors(LL_ERROR);
		EXPECT_FALSE(db.saveAuth(c.entry));
		EXPECT_FALSE(db.createAuth(c.entry));
		const auto lines = errors.lines();
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_EQ(lines[0].rfind("AuthDatabaseFiles: cannot save account \"", 0), 0u) << lines[0];
		EXPECT_NE(lines[0].find(std::string("its field \"") + c.field + "\" holds"), std::string::npos)
				<< lines[0];
		EXPECT_EQ(tmp.read("auth.txt"), "keep:pw:x:1\n");
		std::vector<std::string> names;
		db.listNames(names);
		EXPECT_EQ(names, (std::vector<std::string>{"keep"}));
	}

	// A carriage return is no field break: it is written and read back.
	vxtest::TempDir tmp;
	{
		AuthDatabaseFiles db(tmp.path());
		EXPECT_TRUE(db.saveAuth(dbtest::account("cr", {"a\rb"})));
	}
	AuthDatabaseFiles db(tmp.path());
	AuthEntry got;
	ASSERT_TRUE(db.getAuth("cr", got));
	EXPECT_EQ(got.privileges, (std::vector<std::string>{"a\rb"}));
}

TEST(AuthFiles, AFailedRewriteKeepsTheChangeForTheNextOne)
{
	vxtest::TempDir tmp;
	AuthDatabaseFiles db(tmp.path());
	// A folder in the file's place makes the safe write fail.
	std::filesystem::create_directory(tmp.file("auth.txt"));
	std::filesystem::create_directory(tmp.file("auth.txt/inside"));
	vxtest::LogCapture info(LL_INFO);
	EXPECT_FALSE(db.saveAuth(dbtest::account("bob")));
	const auto lines = info.lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to write " + tmp.file("auth.txt")),
			lines.end());
	AuthEntry got;
	EXPECT_TRUE(db.getAuth("bob", got));

	std::filesystem::remove_all(tmp.file("auth.txt"));
	EXPECT_TRUE(db.saveAuth(dbtest::account("ann")));
	EXPECT_EQ(sortedLines(tmp.read("auth.txt")),
			(std::vector<std::string>{"ann:#1#c2FsdA#dmVyaWZpZXI::1700000000",
					"bob:#1#c2FsdA#dmVyaWZpZXI::1700000000"}));
}
