#include "support/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vxtest
{

static void drain(int fd, std::string &into, bool &open)
{
	char buf[65536];
	ssize_t n = read(fd, buf, sizeof(buf));
	if (n > 0)
		into.append(buf, n);
	else if (n == 0 || (errno != EINTR && errno != EAGAIN))
		open = false;
}

ProcessResult run_process(const std::string &program,
		const std::vector<std::string> &args, const ProcessOptions &opts)
{
	// Build argv and envp before forking: the child only execs.
	std::vector<std::string> argv_s;
	argv_s.push_back(opts.arg0 ? *opts.arg0 : program);
	argv_s.insert(argv_s.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (auto &a : argv_s)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	std::map<std::string, std::string> env;
	if (!opts.clear_env) {
		for (char **e = environ; *e; ++e) {
			const char *eq = strchr(*e, '=');
			if (eq)
				env[std::string(*e, eq - *e)] = eq + 1;
		}
	}
	for (const auto &u : opts.unset)
		env.erase(u);
	for (const auto &kv : opts.env)
		env[kv.first] = kv.second;
	std::vector<std::string> env_s;
	for (const auto &kv : env)
		env_s.push_back(kv.first + "=" + kv.second);
	std::vector<char *> envp;
	for (auto &e : env_s)
		envp.push_back(e.data());
	envp.push_back(nullptr);

	int out_pipe[2], err_pipe[2];
	if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
		throw std::runtime_error("pipe failed");

	pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error("fork failed");
	if (pid == 0) {
		int devnull = open("/dev/null", O_RDONLY);
		dup2(devnull, 0);
		dup2(out_pipe[1], 1);
		dup2(err_pipe[1], 2);
		if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0)
			_exit(126);
		execve(program.c_str(), argv.data(), envp.data());
		_exit(127);
	}
	close(out_pipe[1]);
	close(err_pipe[1]);

	ProcessResult res;
	bool out_open = true, err_open = true;
	const auto deadline = std::chrono::steady_clock::now() +
			std::chrono::milliseconds((long long)(opts.timeout_s * 1000));
	while (out_open || err_open) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
				deadline - std::chrono::steady_clock::now()).count();
		if (left <= 0) {
			res.timed_out = true;
			kill(pid, SIGKILL);
			break;
		}
		struct pollfd fds[2];
		int n = 0;
		if (out_open)
			fds[n++] = {out_pipe[0], POLLIN, 0};
		if (err_open)
			fds[n++] = {err_pipe[0], POLLIN, 0};
		int r = poll(fds, n, (int)std::min<long long>(left, 1000));
		if (r < 0 && errno != EINTR)
			break;
		for (int i = 0; i < n; i++) {
			if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
				continue;
			if (fds[i].fd == out_pipe[0])
				drain(out_pipe[0], res.out, out_open);
			else
				drain(err_pipe[0], res.err, err_open);
		}
	}
	close(out_pipe[0]);
	close(err_pipe[0]);

	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	if (WIFEXITED(status)) {
		res.exited = true;
		res.exit_status = WEXITSTATUS(status);
	} else if (WIFSIGNALED(status)) {
		res.signal = WTERMSIG(status);
	}
	return res;
}

std::string voxara_path()
{
	return VX_VOXARA_BINARY;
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
