// Shared pieces of the storage tests: the sqlite3 command-line program as
// an outside reader and writer, and a connection that can turn read-only.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/system/exceptions.h"
#include "storage/database.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

namespace dbtest
{

inline std::string sqlite3_program()
{
	const char *path = getenv("PATH");
	std::string dirs = path ? path : "/usr/bin:/bin";
	size_t start = 0;
	while (start <= dirs.size()) {
		size_t end = dirs.find(':', start);
		if (end == std::string::npos)
			end = dirs.size();
		const std::string candidate = dirs.substr(start, end - start) + "/sqlite3";
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
		start = end + 1;
	}
	return "/usr/bin/sqlite3";
}

// Runs SQL on the file through the sqlite3 program; its output in list
// mode, one row a line. A failing run fails the test.
inline std::string cli(const std::string &file, const std::string &sql,
		double timeout_s = 30)
{
	vxtest::ProcessOptions opts;
	opts.timeout_s = timeout_s;
	const vxtest::ProcessResult r = vxtest::run_process(sqlite3_program(),
			{"-batch", "-bail", file, sql}, opts);
	EXPECT_TRUE(r.exited && r.exit_status == 0)
			<< "sqlite3 " << file << " \"" << sql << "\" failed: " << r.err;
	return r.out;
}

// The trimmed output of a query that gives one value.
inline std::string cli_value(const std::string &file, const std::string &sql)
{
	std::string out = cli(file, sql);
	while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
		out.pop_back();
	return out;
}

// The text of the BaseException that f throws, or "(no exception)".
template <typename F>
std::string messageOf(F &&f)
{
	try {
		f();
	} catch (const BaseException &e) {
		return e.what();
	}
	return "(no exception)";
}

// An account with a verifier-like password and a login time.
inline AuthEntry account(const std::string &name, std::vector<std::string> privs = {})
{
	AuthEntry e;
	e.name = name;
	e.password = "#1#c2FsdA#dmVyaWZpZXI";
	e.privileges = std::move(privs);
	e.last_login = 1700000000;
	return e;
}

// The lines of a capture that contain the text.
inline std::vector<std::string> containing(const vxtest::LogCapture &log, std::string_view text)
{
	std::vector<std::string> found;
	for (const std::string &line : log.lines())
		if (line.find(text) != std::string::npos)
			found.push_back(line);
	return found;
}

} // namespace dbtest

#include "storage/database_sqlite3.h"

namespace dbtest
{

// A backend whose connection can be made read-only, as a file on a
// read-only mount would be; works also where tests run as root.
template <class DB>
class Switchable : public DB
{
public:
	using DB::DB;

	void setReadOnly(bool on)
	{
		this->verifyDatabase();
		this->exec(on ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0", "");
	}
};

} // namespace dbtest
