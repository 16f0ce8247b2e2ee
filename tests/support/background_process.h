// A subprocess that runs beside the test: started with an argument vector
// and the environment and folder of ProcessOptions (the program looked up
// in PATH when it names no folder), standard input closed, its standard
// output read line by line while it runs, and waited for (or killed after
// a time) at the end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace vxtest
{

class BackgroundProcess
{
public:
	BackgroundProcess(const std::string &program, const std::vector<std::string> &args,
			const ProcessOptions &opts = {});
	// Kills the process if it still runs.
	~BackgroundProcess();
	BackgroundProcess(const BackgroundProcess &) = delete;
	BackgroundProcess &operator=(const BackgroundProcess &) = delete;

	// The next line of standard output (without its line feed), or nothing
	// when none comes within the time or the output ended.
	std::optional<std::string> readLine(double timeout_s);
	// Waits for the end, collecting the rest of both outputs; kills the
	// process after the time. out holds what readLine has not returned.
	ProcessResult wait(double timeout_s);
	void terminate();
	int pid() const { return m_pid; }

private:
	// Reads what is available from both pipes for up to timeout_ms.
	void pump(int timeout_ms);

	int m_pid = -1;
	int m_out = -1, m_err = -1;
	std::string m_out_buf, m_err_buf;
	bool m_done = false;
	ProcessResult m_result;
};

} // namespace vxtest
