// Runs a program as a subprocess with a given argument vector and
// environment, standard input closed, and a time limit; collects standard
// output, standard error and how it ended.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vxtest
{

struct ProcessResult
{
	std::string out;
	std::string err;
	int exit_status = -1;   // valid when exited
	bool exited = false;
	int signal = 0;         // the signal that ended it, else 0
	bool timed_out = false;
};

struct ProcessOptions
{
	// Variables to set (or override) in the child's environment.
	std::map<std::string, std::string> env;
	// Variables to remove from the child's environment.
	std::vector<std::string> unset;
	// Start from an empty environment instead of this process's one.
	bool clear_env = false;
	std::string cwd;
	double timeout_s = 60;
	// argv[0] as the child sees it; defaults to the program path.
	std::optional<std::string> arg0;
};

ProcessResult run_process(const std::string &program,
		const std::vector<std::string> &args, const ProcessOptions &opts = {});

// bin/voxara of this build. The environment gets a private user folder
// only if the caller puts VOXARA_USER_PATH into opts.env.
ProcessResult run_voxara(const std::vector<std::string> &args,
		const ProcessOptions &opts = {});

std::string voxara_path();
// Debian's Python interpreter where it is, else "python3" from PATH: a
// version manager's shim on PATH spends over a second of processor time in
// shell scripts before each start.
std::string python3_path();
std::string source_dir();
std::string test_data_dir();

} // namespace vxtest
