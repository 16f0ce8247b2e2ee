#include "tests/support/process.h"

#include "tests/support/alone_in_process.h"
#include "tests/support/background_process.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace vxtest
{

ProcessResult run_process(const std::string &program,
		const std::vector<std::string> &args, const ProcessOptions &opts)
{
	BackgroundProcess process(program, args, opts);
	return process.wait(opts.timeout_s);
}

bool alone_in_this_process(double timeout_s)
{
	const testing::UnitTest &all = *testing::UnitTest::GetInstance();
	if (all.test_to_run_count() == 1)
		return true;
	const testing::TestInfo &test = *all.current_test_info();
	const std::string name = std::string(test.test_suite_name()) + "." + test.name();
	ProcessOptions opts;
	opts.timeout_s = timeout_s;
	const ProcessResult r = run_process(std::filesystem::read_symlink("/proc/self/exe"),
			{"--gtest_filter=" + name}, opts);
	EXPECT_TRUE(r.exited && r.exit_status == 0)
			<< name << " alone in a process of its own " << (r.timed_out ? "timed out" : "failed")
			<< ":\n" << r.out << r.err;
	return false;
}

std::string voxara_path()
{
	return VX_VOXARA_BINARY;
}

std::string python3_path()
{
	static const std::string path =
			access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
	return path;
}

std::string source_dir()
{
	return VX_SOURCE_DIR;
}

std::string test_data_dir()
{
	return VX_TEST_DATA_DIR;
}

ProcessResult run_voxara(const std::vector<std::string> &args,
		const ProcessOptions &opts)
{
	return run_process(voxara_path(), args, opts);
}

} // namespace vxtest
