// What a test's own process sends to GL, as apitrace records it: the test
// binary runs again as a child under "apitrace trace", told by an
// environment variable to run the one child test a filter picks, and the
// dump is read back; markers (glClearStencil(n) calls the child makes)
// split it into the segments the test counts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace vxtest
{

inline bool have_apitrace()
{
	return std::system("command -v apitrace >/dev/null 2>&1") == 0;
}

// The dump of the child's calls; none (and the test failed) when the child
// did not print "RESULT done".
inline std::optional<std::string> traced_child_calls(const std::string &env_name, const std::string &env_value,
		const std::string &child_filter, const std::string &trace_name)
{
	char self[4096] = {};
	const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (length <= 0) {
		ADD_FAILURE() << "cannot read /proc/self/exe";
		return std::nullopt;
	}
	const std::string trace = ::testing::TempDir() + "/" + trace_name + "_" + std::to_string(getpid()) + ".trace";
	ProcessOptions options;
	options.env[env_name] = env_value;
	options.timeout_s = 120;
	const ProcessResult traced = run_process(
			"apitrace", {"trace", "--api", "gl", "--output", trace, self, "--gtest_filter=" + child_filter}, options);
	if (traced.out.find("RESULT done") == std::string::npos) {
		ADD_FAILURE() << "the traced child did not finish\n" << traced.out << traced.err;
		std::remove(trace.c_str());
		return std::nullopt;
	}
	const ProcessResult dumped = run_process("apitrace", {"dump", "--call-nos=no", trace});
	std::remove(trace.c_str());
	return dumped.out;
}

// The calls between marker n and the next, without the ones apitrace adds
// at each make-current and marks "// fake".
inline std::vector<std::string> calls_after_marker(const std::string &dump, int marker)
{
	std::vector<std::string> calls;
	std::istringstream lines(dump);
	bool inside = false;
	for (std::string line; std::getline(lines, line);) {
		if (line.find("glClearStencil(s = " + std::to_string(marker) + ")") != std::string::npos)
			inside = true;
		else if (line.find("glClearStencil(") != std::string::npos)
			inside = false;
		else if (inside && line.find("// fake") == std::string::npos && line.rfind("gl", 0) == 0)
			calls.push_back(line);
	}
	return calls;
}

// The calls that start with prefix.
inline long count_calls(const std::vector<std::string> &calls, const std::string &prefix)
{
	return std::count_if(calls.begin(), calls.end(), [&](const std::string &c) { return c.rfind(prefix, 0) == 0; });
}

} // namespace vxtest
