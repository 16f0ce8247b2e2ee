#include "tests/support/process.h"

#include "tests/support/background_process.h"

#include <unistd.h>

namespace vxtest
{

ProcessResult run_process(const std::string &program,
		const std::vector<std::string> &args, const ProcessOptions &opts)
{
	BackgroundProcess process(program, args, opts);
	return process.wait(opts.timeout_s);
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
