#include <gtest/gtest.h>

#include "base/system/exceptions.h"
#include "storage/database_sqlite3.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/temp_dir.h"

using dbtest::cli;
using dbtest::cli_value;

TEST(SQLiteAuth, AccountIdsAreNeverGivenTwice)
{
	vxtest::TempDir tmp;
	AuthDatabaseSQLite3 db(tmp.path());
	AuthEntry a = dbtest::account("alice"), b = dbtest::account("bob"), c = dbtest::account("carol");
	EXPECT_TRUE(db.createAuth(a));
	EXPECT_TRUE(db.createAuth(b));
	EXPECT_EQ(a.id, 1u);
	EXPECT_EQ(b.id, 2u);
	EXPECT_TRUE(db.deleteAuth("bob"));
	EXPECT_TRUE(db.createAuth(c));
	EXPECT_EQ(c.id, 3u);
	EXPECT_EQ(cli(tmp.file("auth.sqlite"), "SELECT id, name FROM auth ORDER BY id;"),
			"1|alice\n3|carol\n");
}

TEST(SQLiteAuth, AccountsReadBackWithTheirPrivileges)
{
	vxtest::TempDir tmp;
	AuthDatabaseSQLite3 db(tmp.path());
	AuthEntry a = dbtest::account("alice", {"interact", "shout", "interact"});
	a.last_login = -5;
	ASSERT_TRUE(db.createAuth(a));
	EXPECT_EQ(cli_value(tmp.file("auth.sqlite"), "SELECT count(*) FROM user_privileges;"), "2");

	AuthEntry got;
	ASSERT_TRUE(db.getAuth("alice", got));
	EXPECT_EQ(got.id, a.id);
	EXPECT_EQ(got.name, "alice");
	EXPECT_EQ(got.password, a.password);
	EXPECT_EQ(got.last_login, -5);
	std::sort(got.privileges.begin(), got.privileges.end());
	EXPECT_EQ(got.privileges, (std::vector<std::string>{"interact", "shout"}));

	AuthEntry untouched = dbtest::account("x", {"keep"});
	EXPECT_FALSE(db.getAuth("nobody", untouched));
	EXPECT_EQ(untouched.name, "x");
	EXPECT_EQ(untouched.privileges, std::vector<std::string>{"keep"});
}

TEST(SQLiteAuth, SaveReplacesPrivilegesAndRenames)
{
	vxtest::TempDir tmp;
	AuthDatabaseSQLite3 db(tmp.path());
	AuthEntry a = dbtest::account("alice", {"interact", "shout"});
	db.createAuth(a);

	a.privileges = {"fly"};
	a.password = "new";
	EXPECT_TRUE(db.saveAuth(a));
	AuthEntry got;
	db.getAuth("alice", got);
	EXPECT_EQ(got.privileges, std::vector<std::string>{"fly"});
	EXPECT_EQ(got.password, "new");

	a.privileges.clear();
	a.name = "alicia";
	EXPECT_TRUE(db.saveAuth(a));
	EXPECT_FALSE(db.getAuth("alice", got));
	AuthEntry renamed;
	ASSERT_TRUE(db.getAuth("alicia", renamed));
	EXPECT_TRUE(renamed.privileges.empty());
	EXPECT_EQ(renamed.id, a.id);
}

TEST(SQLiteAuth, SavingAnAccountThatIsGoneWritesNothing)
{
	vxtest::TempDir tmp;
	AuthDatabaseSQLite3 db(tmp.path());
	AuthEntry ghost = dbtest::account("ghost", {"server"});
	ghost.id = 41;
	EXPECT_FALSE(db.saveAuth(ghost));
	const std::string file = tmp.file("auth.sqlite");
	EXPECT_EQ(cli_value(file, "SELECT count(*) FROM auth;"), "0");
	EXPECT_EQ(cli_value(file, "SELECT count(*) FROM user_privileges;"), "0");
	// No transaction was left open.
	AuthEntry a = dbtest::account("alice");
	EXPECT_TRUE(db.createAuth(a));
	db.beginSave();
	db.endSave();
}

TEST(SQLiteAuth, DeletingAnAccountTakesItsPrivileges)
{
	vxtest::TempDir tmp;
	AuthDatabaseSQLite3 db(tmp.path());
	AuthEntry a = dbtest::account("alice", {"interact"}), b = dbtest::account("bob", {"interact"});
	db.createAuth(a);
	db.createAuth(b);
	EXPECT_FALSE(db.deleteAuth("nobody"));
	EXPECT_TRUE(db.deleteAuth("alice"));
	EXPECT_FALSE(db.deleteAuth("alice"));
	EXPECT_EQ(cli(tmp.file("auth.sqlite"), "SELECT id FROM user_privileges;"),
			std::to_string(b.id) + "\n");
}

TEST(SQLiteAuth, NamesListInDescendingByteOrder)
{
	vxtest::TempDir tmp;
	AuthDatabaseSQLite3 db(tmp.path());
	for (const char *name : {"alice", "Bob", "carol"}) {
		AuthEntry e = dbtest::account(name);
		db.createAuth(e);
	}
	std::vector<std::string> names = {"first"};
	db.listNames(names);
	EXPECT_EQ(names, (std::vector<std::string>{"first", "carol", "alice", "Bob"}));
}

TEST(SQLiteAuth, DataThatLooksLikeSQLIsStoredAsData)
{
	vxtest::TempDir tmp;
	AuthDatabaseSQLite3 db(tmp.path());
	const std::string evil = "x'); DROP TABLE auth;--";
	AuthEntry e = dbtest::account(evil, {evil, "\"quoted\""});
	e.password = evil;
	ASSERT_TRUE(db.createAuth(e));
	AuthEntry got;
	ASSERT_TRUE(db.getAuth(evil, got));
	EXPECT_EQ(got.name, evil);
	EXPECT_EQ(got.password, evil);
	std::sort(got.privileges.begin(), got.privileges.end());
	EXPECT_EQ(got.privileges, (std::vector<std::string>{"\"quoted\"", evil}));
	EXPECT_TRUE(db.deleteAuth(evil));
	EXPECT_EQ(cli_value(tmp.file("auth.sqlite"), "SELECT count(*) FROM auth;"), "0");
}

TEST(SQLiteAuth, NullsWrittenByOtherToolsReadAsEmpty)
{
	vxtest::TempDir tmp;
	{
		AuthDatabaseSQLite3 db(tmp.path());
		AuthEntry e = dbtest::account("alice");
		db.createAuth(e);
	}
	cli(tmp.file("auth.sqlite"), "INSERT INTO user_privileges VALUES (1, NULL);");
	AuthDatabaseSQLite3 db(tmp.path());
	AuthEntry got;
	ASSERT_TRUE(db.getAuth("alice", got));
	EXPECT_EQ(got.privileges, std::vector<std::string>{""});
}

TEST(SQLiteAuth, AFailedWriteRollsBackAndTheNextSucceeds)
{
	vxtest::TempDir tmp;
	dbtest::Switchable<AuthDatabaseSQLite3> db(tmp.path());
	AuthEntry a = dbtest::account("alice", {"interact"});
	ASSERT_TRUE(db.createAuth(a));

	// A constraint failure after the transaction began.
	AuthEntry dup = dbtest::account("alice", {"server"});
	dup.id = 500;
	try {
		db.createAuth(dup);
		ADD_FAILURE() << "a second alice was created";
	} catch (const DatabaseException &e) {
		EXPECT_STREQ(e.what(), "UNIQUE constraint failed: auth.name");
	}
	EXPECT_EQ(dup.id, 500u);

	// A privilege insert that fails after the account row was written.
	cli(tmp.file("auth.sqlite"), "CREATE TRIGGER no_server BEFORE INSERT ON user_privileges "
			"WHEN NEW.privilege = 'server' BEGIN SELECT RAISE(ABORT, 'forced'); END;");
	AuthEntry b = dbtest::account("bob", {"interact", "server"});
	EXPECT_THROW(db.createAuth(b), DatabaseException);
	AuthEntry got;
	EXPECT_FALSE(db.getAuth("bob", got));
	a.privileges = {"server"};
	EXPECT_THROW(db.saveAuth(a), DatabaseException);
	ASSERT_TRUE(db.getAuth("alice", got));
	EXPECT_EQ(got.privileges, std::vector<std::string>{"interact"});

	// A read-only file.
	db.setReadOnly(true);
	AuthEntry c = dbtest::account("carol");
	EXPECT_THROW(db.createAuth(c), DatabaseException);
	db.setReadOnly(false);

	AuthEntry d = dbtest::account("dave", {"interact"});
	EXPECT_TRUE(db.createAuth(d));
	a.privileges = {"shout"};
	EXPECT_TRUE(db.saveAuth(a));
	std::vector<std::string> names;
	db.listNames(names);
	EXPECT_EQ(names, (std::vector<std::string>{"dave", "alice"}));
}
