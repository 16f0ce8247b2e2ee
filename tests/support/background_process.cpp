#include "tests/support/background_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vxtest
{

namespace
{

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline)
{
	const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - Clock::now()).count();
	return left < 0 ? 0 : (int)left;
}

} // namespace

BackgroundProcess::BackgroundProcess(const std::string &program,
		const std::vector<std::string> &args, const ProcessOptions &opts)
{
	std::vector<std::string> argv_s{opts.arg0 ? *opts.arg0 : program};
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
	// posix_spawn, not fork: a fork copies the page tables of a test
	// process that may hold a whole server, and every page the test writes
	// while the child starts is copied again.
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
	posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
	if (!opts.cwd.empty())
		posix_spawn_file_actions_addchdir_np(&actions, opts.cwd.c_str());
	pid_t pid = -1;
	const int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(),
			envp.data());
	posix_spawn_file_actions_destroy(&actions);
	close(out_pipe[1]);
	close(err_pipe[1]);
	if (failed) {
		// What a shell reports for a program it cannot run.
		close(out_pipe[0]);
		close(err_pipe[0]);
		m_done = true;
		m_result.exited = true;
		m_result.exit_status = 127;
		m_result.err = "cannot start " + program + ": " + strerror(failed) + "\n";
		return;
	}
	m_pid = pid;
	m_out = out_pipe[0];
	m_err = err_pipe[0];
}

BackgroundProcess::~BackgroundProcess()
{
	if (!m_done) {
		terminate();
		wait(10);
	}
}

void BackgroundProcess::pump(int timeout_ms)
{
	struct pollfd fds[2];
	int n = 0;
	if (m_out >= 0)
		fds[n++] = {m_out, POLLIN, 0};
	if (m_err >= 0)
		fds[n++] = {m_err, POLLIN, 0};
	if (n == 0)
		return;
	if (poll(fds, n, timeout_ms) <= 0)
		return;
	for (int i = 0; i < n; ++i) {
		if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
			continue;
		char buf[65536];
		const ssize_t got = read(fds[i].fd, buf, sizeof(buf));
		std::string &into = fds[i].fd == m_out ? m_out_buf : m_err_buf;
		int &fd = fds[i].fd == m_out ? m_out : m_err;
		if (got > 0) {
			into.append(buf, got);
		} else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
			close(fd);
			fd = -1;
		}
	}
}

std::optional<std::string> BackgroundProcess::readLine(double timeout_s)
{
	const auto deadline = Clock::now() + std::chrono::milliseconds((long long)(timeout_s * 1000));
	for (;;) {
		const size_t nl = m_out_buf.find('\n');
		if (nl != std::string::npos) {
			std::string line = m_out_buf.substr(0, nl);
			m_out_buf.erase(0, nl + 1);
			return line;
		}
		if (m_out < 0 || Clock::now() >= deadline)
			return std::nullopt;
		pump(std::min(ms_left(deadline), 100));
	}
}

ProcessResult BackgroundProcess::wait(double timeout_s)
{
	if (m_done)
		return m_result;
	const auto deadline = Clock::now() + std::chrono::milliseconds((long long)(timeout_s * 1000));
	while (m_out >= 0 || m_err >= 0) {
		if (Clock::now() >= deadline) {
			m_result.timed_out = true;
			kill(m_pid, SIGKILL);
			break;
		}
		pump(std::min(ms_left(deadline), 100));
	}
	if (m_out >= 0)
		close(m_out);
	if (m_err >= 0)
		close(m_err);
	m_out = m_err = -1;

	int status = 0;
	while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
	}
	if (WIFEXITED(status)) {
		m_result.exited = true;
		m_result.exit_status = WEXITSTATUS(status);
	} else if (WIFSIGNALED(status)) {
		m_result.signal = WTERMSIG(status);
	}
	m_result.out = m_out_buf;
	m_result.err = m_err_buf;
	m_done = true;
	return m_result;
}

void BackgroundProcess::terminate()
{
	if (!m_done && m_pid > 0)
		kill(m_pid, SIGTERM);
}

} // namespace vxtest
