// Expectations computed by /usr/bin/python3, so that a golden shares no
// code with what it checks: bytes built with `struct`, and the output lines
// of a script run over a file.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace vxtest
{

// The output lines of python3 run with the arguments.
inline std::vector<std::string> python_lines(const std::vector<std::string> &args)
{
	const ProcessResult r = run_process("/usr/bin/python3", args);
	EXPECT_EQ(r.exit_status, 0) << r.err;
	std::vector<std::string> lines;
	std::istringstream is(r.out);
	for (std::string line; std::getline(is, line);)
		lines.push_back(line);
	return lines;
}

// The bytes of a Python expression over `struct`.
inline std::string python_bytes(const std::string &expr)
{
	const ProcessResult r = run_process("/usr/bin/python3",
			{"-c", "import struct,sys; sys.stdout.buffer.write(" + expr + ")"});
	EXPECT_EQ(r.exit_status, 0) << r.err;
	return r.out;
}

} // namespace vxtest
