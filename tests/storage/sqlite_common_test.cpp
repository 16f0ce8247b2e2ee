#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "storage/database_sqlite3.h"
#include "tests/storage/db_test_util.h"
#include "tests/support/temp_dir.h"

using dbtest::cli;
using dbtest::cli_value;

namespace
{

// The smallest backend: one table, one statement.
class ProbeDatabase : public Database_SQLite3
{
public:
	explicit ProbeDatabase(const std::string &dir) : Database_SQLite3(dir, "probe") {}

	int synchronousMode()
	{
		verifyDatabase();
		sqlite3_stmt *stmt = nullptr;
		prepareStatement(&stmt, "PRAGMA synchronous;");
		EXPECT_TRUE(stepRow(stmt, ""));
		const int mode = sqlite3_column_int(stmt, 0);
		sqlite3_finalize(stmt);
		return mode;
	}

	void insert(int value)
	{
		verifyDatabase();
		StatementUse use(m_stmt_insert);
		bindInt(m_stmt_insert, 1, value);
		stepDone(m_stmt_insert, "Failed to insert");
	}

protected:
	void createDatabase() override
	{
		exec("CREATE TABLE `probe` (`value` INTEGER NOT NULL);", "Failed to create database table");
	}
	void initStatements() override
	{
		prepareStatement(&m_stmt_insert, "INSERT INTO `probe` (`value`) VALUES (?)");
	}

private:
	sqlite3_stmt *m_stmt_insert = nullptr;
};

} // namespace

TEST(SQLiteCommon, NewFolderIsCreatedWithTheTables)
{
	vxtest::TempDir tmp;
	const std::string dir = tmp.path() + "/worlds/new world";
	ProbeDatabase db(dir);
	EXPECT_FALSE(db.initialized());
	db.insert(5);
	EXPECT_TRUE(db.initialized());
	EXPECT_EQ(db.getFilePath(), dir + "/probe.sqlite");
	EXPECT_EQ(cli_value(dir + "/probe.sqlite", "SELECT value FROM probe;"), "5");
}

TEST(SQLiteCommon, ExistingEmptyFileGetsNoTables)
{
	vxtest::TempDir tmp;
	tmp.write("probe.sqlite", "");
	ProbeDatabase db(tmp.path());
	EXPECT_EQ(dbtest::messageOf([&] { db.insert(1); }),
			"Failed to prepare query \"INSERT INTO `probe` (`value`) VALUES (?)\": no such table: probe");
	EXPECT_FALSE(db.initialized());
	EXPECT_EQ(vxtest::read_file(tmp.file("probe.sqlite")), "");
}

TEST(SQLiteCommon, SynchronousModeFollowsTheSetting)
{
	std::unique_ptr<Settings> own_layer;
	if (!g_settings)
		own_layer.reset(Settings::createLayer(SL_GLOBAL));
	const struct
	{
		const char *value;  // null: not set
		int mode;
	} cases[] = {
		{nullptr, 2}, {"0", 0}, {"1", 1}, {"3", 3}, {"-1", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.value ? c.value : "(not set)");
		if (c.value)
			g_settings->set("sqlite_synchronous", c.value);
		else
			g_settings->remove("sqlite_synchronous");
		vxtest::TempDir tmp;
		ProbeDatabase db(tmp.path());
		EXPECT_EQ(db.synchronousMode(), c.mode);
	}
	g_settings->remove("sqlite_synchronous");
}

TEST(SQLiteCommon, TransactionMisuseIsReported)
{
	vxtest::TempDir tmp;
	ProbeDatabase db(tmp.path());
	db.beginSave();
	EXPECT_EQ(dbtest::messageOf([&] { db.beginSave(); }),
			"Failed to start SQLite3 transaction: cannot start a transaction within a transaction");
	db.insert(1);
	db.endSave();
	EXPECT_EQ(dbtest::messageOf([&] { db.endSave(); }),
			"Failed to commit SQLite3 transaction: cannot commit - no transaction is active");
	// Neither failure left anything behind.
	db.beginSave();
	db.insert(2);
	db.endSave();
	EXPECT_EQ(cli(db.getFilePath(), "SELECT value FROM probe ORDER BY value;"), "1\n2\n");
}

TEST(SQLiteCommon, UncreatableFolderIsAFileError)
{
	vxtest::TempDir tmp;
	// A plain file where a folder should be: not even root can create it.
	tmp.write("blocker", "x");
	vxtest::LogCapture errors(LL_ERROR);
	ProbeDatabase db(tmp.path() + "/blocker/world");
	EXPECT_THROW(
		{
			try {
				db.insert(1);
			} catch (const FileNotGoodException &e) {
				EXPECT_STREQ(e.what(), "Failed to create database save directory");
				throw;
			}
		},
		FileNotGoodException);
	EXPECT_EQ(errors.lines(), std::vector<std::string>{"Database_SQLite3: Failed to create directory \"" +
			tmp.path() + "/blocker/world\""});
}

namespace
{

struct BusyCall
{
	s64 at_ms;        // time of the call after the first one
	LogLevel logged;  // LL_NONE: nothing
	bool retries;
};

struct BusyCase
{
	const char *what;
	std::vector<BusyCall> calls;
};

} // namespace

TEST(SQLiteCommon, BusyHandlerLogsEachThresholdOnceAndGivesUp)
{
	const BusyCase cases[] = {
		{"info, warning, error", {{50, LL_NONE, true}, {120, LL_INFO, true},
			{300, LL_WARNING, true}, {3100, LL_ERROR, false}}},
		{"warning threshold passed in a call that logged", {{50, LL_NONE, true},
			{400, LL_INFO, true}, {500, LL_NONE, true}}},
		{"one line per call", {{50, LL_NONE, true}, {3500, LL_INFO, false}}},
	};
	const s64 base = 1000000;
	for (const BusyCase &c : cases) {
		SCOPED_TRACE(c.what);
		s64 now = base;
		SQLiteBusyTimes times;
		times.clock = [&now] { return (u64)now; };
		const LogLevel levels[] = {LL_INFO, LL_WARNING, LL_ERROR};
		std::map<LogLevel, std::unique_ptr<vxtest::LogCapture>> logs;
		for (LogLevel level : levels)
			logs[level] = std::make_unique<vxtest::LogCapture>(level);

		EXPECT_EQ(Database_SQLite3::busyHandler(&times, 0), 1);
		int count = 1;
		for (const BusyCall &call : c.calls) {
			now = base + call.at_ms;
			EXPECT_EQ(Database_SQLite3::busyHandler(&times, count++) != 0, call.retries)
					<< call.at_ms;
			for (LogLevel level : levels) {
				const std::vector<std::string> lines = logs[level]->lines();
				if (level != call.logged) {
					EXPECT_TRUE(lines.empty()) << call.at_ms << ": " << lines.front();
					continue;
				}
				const std::string ms = std::to_string(call.at_ms);
				const char *tail = level == LL_INFO ? " ms." :
						level == LL_WARNING ? " ms; this causes lag." : " ms - giving up!";
				EXPECT_EQ(lines, std::vector<std::string>{
						"SQLite3 database has been locked for " + ms + tail});
			}
			for (LogLevel level : levels)
				logs[level]->clear();
		}
	}
}

namespace
{

// Holds an exclusive lock on the file from another process, as an
// operator's sqlite3 session would, from construction until release() or
// the end (30 s at most); construction returns once the lock is held.
class OutsideLock
{
public:
	OutsideLock(const vxtest::TempDir &tmp, const std::string &file) :
		m_release(tmp.file("release-lock"))
	{
		const std::string marker = tmp.file("locked"), script = tmp.file("hold-lock.sh");
		tmp.write("hold-lock.sh",
				"touch \"$1\"\n"
				"i=0\n"
				"while [ ! -e \"$2\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done\n");
		// One session takes the lock, leaves the marker and waits.
		m_thread = std::thread([this, file, marker, script] {
			vxtest::ProcessOptions opts;
			opts.timeout_s = 60;
			vxtest::run_process(dbtest::sqlite3_program(),
					{"-batch", file, "BEGIN EXCLUSIVE;",
					".shell sh '" + script + "' '" + marker + "' '" + m_release + "'",
					"COMMIT;"},
					opts);
		});
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		EXPECT_TRUE(std::filesystem::exists(marker)) << "the sqlite3 program never took the lock";
	}
	~OutsideLock()
	{
		release();
		m_thread.join();
	}
	// The session commits and ends soon after.
	void release() { vxtest::write_file(m_release, ""); }

private:
	const std::string m_release;
	std::thread m_thread;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(SQLiteCommon, WriteGivesUpOnAFileLockedTooLong)
{
	vxtest::TempDir tmp;
	ProbeDatabase db(tmp.path());
	db.insert(1);
	vxtest::LogCapture infos(LL_INFO), warnings(LL_WARNING), errors(LL_ERROR);
	std::string message;
	double waited = 0;
	{
		OutsideLock lock(tmp, db.getFilePath());
		const auto start = std::chrono::steady_clock::now();
		message = dbtest::messageOf([&] { db.insert(2); });
		waited = secondsSince(start);
	}
	// The lock was still held, so the write gave up; 3 s is its limit, the
	// upper bound is only generous against a busy machine.
	EXPECT_EQ(message, "Failed to insert: database is locked");
	EXPECT_GE(waited, 2.9);
	EXPECT_LT(waited, 10.0);
	for (const vxtest::LogCapture *log : {&infos, &warnings, &errors})
		EXPECT_EQ(dbtest::containing(*log, "SQLite3 database has been locked for ").size(), 1u);
	// The object is still usable once the lock is gone.
	db.insert(3);
	EXPECT_EQ(cli(db.getFilePath(), "SELECT value FROM probe ORDER BY value;"), "1\n3\n");
}

TEST(SQLiteCommon, WriteWaitsForALockReleasedSooner)
{
	vxtest::TempDir tmp;
	ProbeDatabase db(tmp.path());
	db.insert(1);
	vxtest::LogCapture infos(LL_INFO), errors(LL_ERROR);
	{
		OutsideLock lock(tmp, db.getFilePath());
		// Released once the write has waited long enough to say so.
		std::thread releaser([&] {
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			while (dbtest::containing(infos, "SQLite3 database has been locked for ").empty() &&
					std::chrono::steady_clock::now() < deadline)
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			lock.release();
		});
		db.insert(2);
		releaser.join();
	}
	EXPECT_EQ(cli(db.getFilePath(), "SELECT value FROM probe ORDER BY value;"), "1\n2\n");
	EXPECT_EQ(dbtest::containing(infos, "SQLite3 database has been locked for ").size(), 1u);
	EXPECT_TRUE(errors.lines().empty());
}

namespace
{

struct BadFileCase
{
	const char *what;
	// Turns the bytes of a good map file into the bad file.
	std::function<std::string(const std::string &)> damage;
};

} // namespace

TEST(SQLiteCommon, BadFilesAreReportedByNameAndLeftUntouched)
{
	vxtest::TempDir source;
	{
		MapDatabaseSQLite3 good(source.path());
		good.beginSave();
		const std::string blob(3000, 'b');
		for (s16 i = 0; i < 200; ++i)
			good.saveBlock(v3s16(i, (s16)-i, 7), blob);
		good.endSave();
	}
	const std::string good_bytes = vxtest::read_file(source.file("map.sqlite"));
	ASSERT_GT(good_bytes.size(), 8192u);

	const BadFileCase cases[] = {
		{"not a database", [](const std::string &) {
			return std::string("world_name = test\nbackend = sqlite3\n", 36); }},
		{"truncated inside the first page", [](const std::string &b) {
			return b.substr(0, 1000); }},
		{"truncated to half", [](const std::string &b) {
			return b.substr(0, b.size() / 2); }},
		{"first page overwritten", [](const std::string &b) {
			std::string d = b;
			for (size_t i = 100; i < 4096; ++i)
				d[i] = (char)0xA5;
			return d; }},
		{"data pages overwritten", [](const std::string &b) {
			std::string d = b;
			for (size_t i = 8192; i < d.size(); ++i)
				d[i] = (char)(i * 7);
			return d; }},
	};
	for (const BadFileCase &c : cases) {
		SCOPED_TRACE(c.what);
		vxtest::TempDir tmp;
		const std::string bad = c.damage(good_bytes);
		tmp.write("map.sqlite", bad);
		const std::string path = tmp.file("map.sqlite");
		const std::string message = dbtest::messageOf([&] {
			MapDatabaseSQLite3 db(tmp.path());
			db.verifyDatabase();
			std::vector<v3s16> blocks;
			db.listAllLoadableBlocks(blocks);
			std::string data;
			for (const v3s16 &p : blocks)
				db.loadBlock(p, &data);
		});
		EXPECT_NE(message.find(path), std::string::npos) << message;
		EXPECT_EQ(vxtest::read_file(path), bad);
	}
}
