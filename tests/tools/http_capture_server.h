// Starts tests/tools/http_capture_server.py as a child process on
// 127.0.0.1 and reads back the requests it recorded. Used by the HTTP
// fetching tests and benchmark; header-only so that both can include it.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <strings.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <json/json.h>

#include "tests/support/scoped_env.h"

extern char **environ;

namespace vxtest
{

// The settings the fetcher reads, at values for talking to the capture
// server: the default time-out, no proxy (the server keeps one from the
// environment away while it runs), checked certificates. g_settings must
// exist.
template <typename SettingsT>
void set_loopback_fetch_settings(SettingsT *settings)
{
	settings->set("curl_timeout", "20000");
	settings->set("curl_parallel_limit", "8");
	settings->set("curl_verify_cert", "true");
	settings->set("secure.curl_proxy", "");
	settings->set("bind_address", "");
	settings->set("enable_ipv6", "true");
}

class HttpCaptureServer
{
public:
	struct Options
	{
		// The capture script; VX_SOURCE_DIR/tests/tools/... by default.
		std::string script;
		// The request log, written by the server.
		std::string log_path;
		// HTTPS when both are set.
		std::string cert;
		std::string key;
		// The folder /files/<name> serves; none when empty.
		std::string root = {};
	};

	explicit HttpCaptureServer(const Options &opts) : m_log_path(opts.log_path)
	{
		int out[2];
		if (pipe(out) != 0)
			throw std::runtime_error("pipe failed");
		// Debian's interpreter: a version manager's shim on PATH costs seconds
		// per start.
		const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
		std::vector<std::string> args = {python, opts.script, "--log", opts.log_path};
		if (!opts.cert.empty())
			args.insert(args.end(), {"--cert", opts.cert, "--key", opts.key});
		if (!opts.root.empty())
			args.insert(args.end(), {"--root", opts.root});
		std::vector<char *> argv;
		for (auto &a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
		posix_spawn_file_actions_addclose(&actions, out[0]);
		const int rc = posix_spawnp(&m_pid, python, &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);
		close(out[1]);
		if (rc != 0) {
			close(out[0]);
			throw std::runtime_error("cannot start python3");
		}

		// "PORT <n>\n"
		std::string line;
		char c;
		while (read(out[0], &c, 1) == 1 && c != '\n')
			line += c;
		close(out[0]);
		if (line.rfind("PORT ", 0) != 0) {
			stop();
			throw std::runtime_error("capture server did not start: \"" + line + "\"");
		}
		m_port = std::stoi(line.substr(5));
	}

	~HttpCaptureServer() { stop(); }
	HttpCaptureServer(const HttpCaptureServer &) = delete;
	HttpCaptureServer &operator=(const HttpCaptureServer &) = delete;

	int port() const { return m_port; }

	std::string url(const std::string &path, bool https = false) const
	{
		return std::string(https ? "https" : "http") + "://127.0.0.1:" +
				std::to_string(m_port) + path;
	}

	// Every record so far, oldest first.
	std::vector<Json::Value> records() const
	{
		std::vector<Json::Value> result;
		std::ifstream in(m_log_path);
		std::string line;
		Json::CharReaderBuilder builder;
		std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
		while (std::getline(in, line)) {
			Json::Value v;
			std::string errors;
			if (reader->parse(line.data(), line.data() + line.size(), &v, &errors))
				result.push_back(v);
		}
		return result;
	}

	// The requests (not the "done" records) whose path starts with prefix.
	std::vector<Json::Value> requests(const std::string &prefix = "") const
	{
		std::vector<Json::Value> result;
		for (const Json::Value &v : records()) {
			if (v.isMember("method") && v["path"].asString().rfind(prefix, 0) == 0)
				result.push_back(v);
		}
		return result;
	}

	// Waits until `count` requests with the prefix have arrived.
	std::vector<Json::Value> waitForRequests(const std::string &prefix, size_t count,
			double timeout_s = 10) const
	{
		const auto deadline = std::chrono::steady_clock::now() +
				std::chrono::duration<double>(timeout_s);
		for (;;) {
			std::vector<Json::Value> got = requests(prefix);
			if (got.size() >= count || std::chrono::steady_clock::now() > deadline)
				return got;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
	}

	// The value of a request's header (first of that name, any case), or
	// nothing.
	static bool header(const Json::Value &request, const std::string &name, std::string *value)
	{
		for (const Json::Value &h : request["headers"]) {
			if (strcasecmp(h[0].asCString(), name.c_str()) == 0) {
				*value = h[1].asString();
				return true;
			}
		}
		return false;
	}

private:
	void stop()
	{
		if (m_pid <= 0)
			return;
		kill(m_pid, SIGTERM);
		int status;
		waitpid(m_pid, &status, 0);
		m_pid = -1;
	}

	// A proxy from the environment must not take the loopback traffic.
	const ScopedEnv m_no_proxy{"no_proxy", "*"};
	const ScopedEnv m_no_proxy_upper{"NO_PROXY", "*"};
	std::string m_log_path;
	pid_t m_pid = -1;
	int m_port = 0;
};

} // namespace vxtest
