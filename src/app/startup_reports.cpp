#include "app/startup_reports.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <luajit.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "base/text/quicktune.h"
#include "content/subgames.h"

extern char **environ;

namespace
{

// Both are set by the build system; see src/CMakeLists.txt.
#ifndef VX_BUILD_TYPE
#define VX_BUILD_TYPE "unknown"
#endif

std::string compiler_name()
{
#if defined(__clang__)
	return "Clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__);
#elif defined(__GNUC__)
	return "GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__);
#else
	return "an unknown compiler";
#endif
}

bool build_has_debug_info()
{
	return std::strcmp(VX_BUILD_TYPE, "Release") != 0 &&
			std::strcmp(VX_BUILD_TYPE, "MinSizeRel") != 0;
}

bool already_traced()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.compare(0, 10, "TracerPid:") == 0)
			return std::atoi(line.c_str() + 10) != 0;
	}
	return false;
}

bool is_executable_file(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
			access(path.c_str(), X_OK) == 0;
}

// The first folder of PATH (split at ':') that holds an executable `name`;
// an empty entry stands for the current folder, as the shell reads it.
std::string find_in_path(const char *name)
{
	const char *path_env = getenv("PATH");
	if (!path_env)
		return "";
	const std::string path(path_env);
	size_t start = 0;
	while (true) {
		const size_t end = path.find(':', start);
		std::string dir = path.substr(start,
				end == std::string::npos ? std::string::npos : end - start);
		std::string candidate = dir;
		if (!dir.empty() && dir.back() != '/')
			candidate += '/';
		candidate += name;
		if (is_executable_file(candidate))
			return candidate;
		if (end == std::string::npos)
			return "";
		start = end + 1;
	}
}

// Starts the program again under gdb or lldb and ends this process with the
// debugger's status. Returns, after saying why, when that cannot be done.
void run_under_debugger(int argc, char *argv[])
{
	char exe_path[1024];
	const ssize_t len = readlink("/proc/self/exe", exe_path, sizeof(exe_path));
	// A path that fills the buffer may have been cut.
	if (len <= 0 || (size_t)len >= sizeof(exe_path))
		return;
	exe_path[len] = '\0';

	bool is_gdb = true;
	std::string debugger = find_in_path("gdb");
	if (debugger.empty()) {
		is_gdb = false;
		debugger = find_in_path("lldb");
	}
	if (debugger.empty()) {
		warningstream << "Couldn't find a debugger to use. Try installing gdb or lldb." << std::endl;
		return;
	}

	verbosestream << "Found debugger " << debugger << std::endl;
	if (!build_has_debug_info()) {
		warningstream << "It looks like your Ostravelund executable was built without "
				"debug symbols (BUILD_TYPE=" VX_BUILD_TYPE "), so you won't get "
				"useful backtraces." << std::endl;
	}

	std::vector<std::string> args;
	args.push_back(debugger);
	if (is_gdb) {
		for (const char *a : {"-q", "--batch", "-iex", "set confirm off",
				"-ex", "run", "-ex", "bt", "--args"})
			args.emplace_back(a);
	} else {
		for (const char *a : {"-Q", "-b", "-o", "run", "-k", "bt\nq", "--"})
			args.emplace_back(a);
	}
	args.emplace_back(exe_path);
	for (int i = 1; i < argc; i++) {
		const std::string arg = argv[i] ? argv[i] : "";
		if (arg != "--debugger")
			args.push_back(arg);
	}
	args.emplace_back("--console");

	std::vector<char *> c_args;
	for (std::string &a : args)
		c_args.push_back(a.data());
	c_args.push_back(nullptr);

	pid_t pid;
	const int err = posix_spawn(&pid, debugger.c_str(), nullptr, nullptr,
			c_args.data(), environ);
	if (err != 0) {
		warningstream << "posix_spawn: " << err << std::endl;
		return;
	}

	int status = 0;
	while (waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR) {
			warningstream << "waitpid: " << errno << std::endl;
			std::exit(1);
		}
	}
	if (WIFSIGNALED(status))
		std::exit(128 + WTERMSIG(status));
	std::exit(WEXITSTATUS(status));
}

} // namespace

void print_version(std::ostream &os)
{
	os << "Ostravelund " << g_version_hash << " (Linux)" << std::endl;
	os << "Using " << LUAJIT_VERSION << std::endl;
	os << "Built by " << compiler_name() << std::endl;
	os << "Running on " << porting::get_sysinfo() << std::endl;
	os << "BUILD_TYPE=" << VX_BUILD_TYPE << std::endl;
	os << "RUN_IN_PLACE=0" << std::endl;
	os << "USE_CURL=1" << std::endl;
	os << "USE_GETTEXT=1" << std::endl;
	os << "USE_SOUND=1" << std::endl;
	os << "STATIC_SHAREDIR=\".\"" << std::endl;
	os << "STATIC_LOCALEDIR=\"locale\"" << std::endl;
}

void list_worlds(bool print_name, bool print_path)
{
	std::cout << strgettext("Available worlds:") << std::endl;
	const std::vector<WorldSpec> worlds = getAvailableWorlds();
	print_worldspecs(worlds, std::cout, print_name, print_path);
}

void print_worldspecs(const std::vector<WorldSpec> &worlds, std::ostream &os,
		bool print_name, bool print_path)
{
	for (const WorldSpec &world : worlds) {
		if (print_name && print_path)
			os << "\t" << world.name << "\t\t" << world.path << std::endl;
		else if (print_name)
			os << "\t" << world.name << std::endl;
		else if (print_path)
			os << "\t" << world.path << std::endl;
	}
}

void print_modified_quicktune_values()
{
	bool header_printed = false;
	const std::vector<std::string> names = getQuicktuneNames();
	for (const std::string &name : names) {
		QuicktuneValue val = getQuicktuneValue(name);
		if (!val.modified)
			continue;
		if (!header_printed) {
			dstream << "Modified quicktune values:" << std::endl;
			header_printed = true;
		}
		dstream << name << " = " << val.getString() << std::endl;
	}
}

std::string get_clean_world_path(const std::string &path)
{
	const std::string worldmt = "world.zm";
	if (path.size() > worldmt.size() &&
			path.compare(path.size() - worldmt.size(), worldmt.size(), worldmt) == 0) {
		dstream << strgettext("Supplied world.zm file - stripping it off.") << std::endl;
		return path.substr(0, path.size() - worldmt.size());
	}
	return path;
}

void restart_under_debugger(int argc, char *argv[])
{
	if (already_traced()) {
		warningstream << "Process is already being debugged." << std::endl;
	} else {
		run_under_debugger(argc, argv);
	}
	warningstream << "Continuing without debugger" << std::endl;
}
