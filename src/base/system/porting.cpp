#include "base/system/porting.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <pthread.h>
#include <spawn.h>
#include <string_view>
#include <sys/random.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/system/debug.h"
#include "base/system/filesys.h"
#include "base/system/log.h"

extern char **environ;

const char *const TimePrecision_units[] = {"s", "ms", "us", "ns"};

namespace porting
{

std::string path_share = "UNINITIALIZED";
std::string path_user = "UNINITIALIZED";
std::string path_cache = "UNINITIALIZED";
std::string path_locale = "UNINITIALIZED";

std::atomic<int> g_killed{0};

void osSpecificInit()
{
}

void attachOrCreateConsole()
{
}

std::atomic<int> *signal_handler_killstatus()
{
	return &g_killed;
}

// The signals that ask the process to stop.
static sigset_t stop_signals()
{
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, SIGINT);
	sigaddset(&set, SIGTERM);
	sigaddset(&set, SIGHUP);
	return set;
}

// False once the default action is to be restored.
static bool event_handler(int sig)
{
	if (g_killed) {
		return false;
	}
	dstream << "INFO: event_handler(): "
			<< "Ctrl+C, Close Event, Logoff Event or Shutdown Event, shutting down."
			<< std::endl;
	g_killed = 1;
	return true;
}

// Signals arrive here, on an ordinary thread, rather than in a handler:
// logging takes the logger's mutex, which a handler interrupting its owner
// could never get.
static void signal_thread(sigset_t set)
{
	g_logger.registerThread("SignalHandler");
	for (;;) {
		int sig = 0;
		if (sigwait(&set, &sig) != 0)
			continue;
		if (!event_handler(sig))
			break;
	}
	// Hand the signals back to the system: the next one ends the process
	// with its default action. This thread is then the only one that does
	// not block them, so it waits here for that.
	struct sigaction sa;
	memset(&sa, 0, sizeof(sa));
	sa.sa_handler = SIG_DFL;
	sigaction(SIGINT, &sa, nullptr);
	sigaction(SIGTERM, &sa, nullptr);
	sigaction(SIGHUP, &sa, nullptr);
	pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
	for (;;)
		pause();
}

void signal_handler_init()
{
	static bool installed = false;
	if (installed)
		return;
	installed = true;
	const sigset_t set = stop_signals();
	pthread_sigmask(SIG_BLOCK, &set, nullptr);
	std::thread(signal_thread, set).detach();
}

std::string getDataPath(const char *subpath)
{
	return path_share + DIR_DELIM + subpath;
}

// Fatal when the variable is set but unusable; empty means unset.
static const char *get_path_env(const char *name)
{
	const char *value = getenv(name);
	if (!value || !*value)
		return nullptr;
	if (strlen(value) >= PATH_MAX) {
		const std::string msg = std::string("Failed to get ") + name +
				" (too large for buffer)";
		FATAL_ERROR(msg.c_str());
	}
	return value;
}

static void setSystemPaths()
{
	char buf[PATH_MAX];
	if (!getCurrentExecPath(buf, sizeof(buf)))
		FATAL_ERROR("Failed to get current executable path");
	std::string exec_dir(buf);
	exec_dir = exec_dir.substr(0, exec_dir.rfind('/'));

	// Multi-configuration build trees put the executable one level deeper.
	path_share = exec_dir + DIR_DELIM "..";
	static const char *const build_tails[] = {
		"bin/Release", "bin/MinSizeRel", "bin/RelWithDebInfo", "bin/Debug", "bin/Build",
	};
	for (const char *tail : build_tails) {
		const std::string_view t(tail);
		if (exec_dir.size() > t.size() && std::string_view(exec_dir).ends_with(t) &&
				exec_dir[exec_dir.size() - t.size() - 1] == '/') {
			path_share += DIR_DELIM "..";
			break;
		}
	}

	if (const char *user = get_path_env("VOXARA_USER_PATH")) {
		path_user = user;
	} else if (const char *old_user = get_path_env("PELLDORN_USER_PATH")) {
		warningstream << "PELLDORN_USER_PATH is deprecated, "
				<< "use VOXARA_USER_PATH instead." << std::endl;
		path_user = old_user;
	} else {
		const char *home = getenv("HOME");
		if (!home || !*home || strlen(home) >= PATH_MAX)
			FATAL_ERROR("Failed to get HOME");
		path_user = std::string(home) + DIR_DELIM ".pelldorn";
	}
	path_cache = path_user + DIR_DELIM "cache";
}

static void createCacheDirTag()
{
	const std::string path = path_cache + DIR_DELIM "CACHEDIR.TAG";
	if (fs::PathExists(path))
		return;
	fs::CreateAllDirs(path_cache);
	std::filebuf buf;
	if (!fs::OpenStream(buf, path.c_str(), std::ios::out | std::ios::binary | std::ios::trunc,
			false, false))
		return;
	static const std::string_view tag =
		"Signature: 8a477f597d28d172789f06886806bc55\n"
		"# This file is a cache directory tag automatically created by Ostravelund.\n"
		"# For information about cache directory tags, see: https://bford.info/cachedir/\n";
	buf.sputn(tag.data(), tag.size());
}

void initializePaths()
{
	infostream << "Using system-wide paths (NOT RUN_IN_PLACE)" << std::endl;
	setSystemPaths();

	fs::RecursiveDelete(path_cache + DIR_DELIM "tmp");

	infostream << "Detected share path: " << path_share << std::endl;
	infostream << "Detected user path: " << path_user << std::endl;
	infostream << "Detected cache path: " << path_cache << std::endl;

	createCacheDirTag();

	path_locale = getDataPath("locale");
	if (fs::PathExists(path_locale)) {
		infostream << "Using in-place locale directory: " << path_locale << std::endl;
	} else if (fs::PathExists("locale")) {
		path_locale = "locale";
		infostream << "Using static locale directory: " << path_locale << std::endl;
	} else {
		// We ship no catalogue: nothing a player could mend, so no warning
		// at every start.
		infostream << "No locale directory (" << path_locale
			   << "): no translations ship, the engine's texts stay English" << std::endl;
	}
}

const std::string &get_sysinfo()
{
	static const std::string ret = [] {
		struct utsname u;
		if (uname(&u) != 0)
			return std::string("Unknown");
		return std::string(u.sysname) + "/" + u.release + " " + u.machine;
	}();
	return ret;
}

u32 getMemorySizeMB()
{
	const long pages = sysconf(_SC_PHYS_PAGES);
	const long page_size = sysconf(_SC_PAGESIZE);
	if (pages <= 0 || page_size <= 0)
		return 0;
	return (u32)(((u64)pages * (u64)page_size) >> 20);
}

bool getCurrentExecPath(char *buf, size_t len)
{
	if (len == 0)
		return false;
	const ssize_t n = readlink("/proc/self/exe", buf, len);
	if (n <= 0 || (size_t)n >= len)
		return false;
	buf[n] = '\0';
	return true;
}

bool secure_rand_fill_buf(void *buf, size_t len)
{
	char *p = static_cast<char *>(buf);
	while (len > 0) {
		// Large requests come back in pieces.
		const ssize_t n = getrandom(p, len, 0);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		p += n;
		len -= (size_t)n;
	}
	return true;
}

std::string ConvertError(int error_code)
{
	// Codes the system does not know have no name.
	if (!strerrorname_np(error_code))
		return std::to_string(error_code);
	char buf[256];
	const char *text = strerror_r(error_code, buf, sizeof(buf));
	if (!text || !*text)
		return "?";
	return text;
}

int zm_snprintf(char *buf, size_t len, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	const int c = vsnprintf(buf, len, fmt, args);
	va_end(args);
	return c;
}

// Runs the desktop's opener with the URI as its only argument; no shell
// ever sees the text.
static bool open_uri(const std::string &uri)
{
	if (uri.find_first_of("\r\n") != std::string::npos) {
		errorstream << "Unable to open URI as it is invalid, contains new line: "
				<< uri << std::endl;
		return false;
	}
	verbosestream << "Opening URI: " << uri << std::endl;

	char arg0[] = "xdg-open";
	std::string arg1 = uri;
	char *argv[] = {arg0, arg1.data(), nullptr};
	// The opener must not inherit our blocked stop signals.
	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	sigset_t none, stop = stop_signals();
	sigemptyset(&none);
	posix_spawnattr_setsigmask(&attr, &none);
	posix_spawnattr_setsigdefault(&attr, &stop);
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
	pid_t pid;
	const int err = posix_spawnp(&pid, "xdg-open", nullptr, &attr, argv, environ);
	posix_spawnattr_destroy(&attr);
	if (err != 0)
		return false;
	int status = 0;
	while (waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR)
			return false;
	}
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool open_url(const std::string &url)
{
	if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
		errorstream << "Unable to open browser as URL is missing schema: " << url
				<< std::endl;
		return false;
	}
	return open_uri(url);
}

bool open_directory(const std::string &path)
{
	if (!fs::IsDir(path)) {
		errorstream << "Unable to open directory as it does not exist: " << path
				<< std::endl;
		return false;
	}
	return open_uri(fs::AbsolutePath(path));
}

u64 getTime(TimePrecision prec)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	const u64 s = (u64)ts.tv_sec;
	const u64 ns = (u64)ts.tv_nsec;
	switch (prec) {
	case TIME_PREC_S:
		return s;
	case TIME_PREC_MS:
		return s * 1000 + ns / 1000000;
	case TIME_PREC_US:
		return s * 1000000 + ns / 1000;
	case TIME_PREC_NS:
		return s * 1000000000 + ns;
	}
	FATAL_ERROR("Called getTime with invalid time precision");
}

} // namespace porting
