// Platform layer: the only place that talks to the operating system's own
// interfaces: the process's folders, the kill flag set by SIGINT, SIGTERM
// and SIGHUP, the monotonic clock, secure random bytes, system error texts,
// a system description, and opening URLs and folders with the desktop.
//
// The four folder paths are set once by initializePaths() on the main
// thread before other threads start, and only read afterwards.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/system/types.h"

enum TimePrecision : uint8_t
{
	TIME_PREC_S,
	TIME_PREC_MS,
	TIME_PREC_US,
	TIME_PREC_NS,
};

// "s", "ms", "us", "ns", indexed by TimePrecision.
extern const char *const TimePrecision_units[];

namespace porting
{

// "UNINITIALIZED" until initializePaths() runs.
extern std::string path_share;  // shipped data: builtin/, games/, fonts, locale
extern std::string path_user;   // worlds, configuration, debug log
extern std::string path_cache;  // path_user + "/cache"
extern std::string path_locale; // message catalogues

// 0 = run on; 1 once a signal asked the process to stop. Only ever set.
extern std::atomic<int> g_killed;

// Process hardening; nothing to do on POSIX systems.
void osSpecificInit();

// Finds, logs and remembers the four folders; tags the cache folder and
// clears its old "tmp" folder. A missing or unusable user-path variable or
// HOME is a fatal error naming the variable.
void initializePaths();

// path_share + "/" + subpath.
std::string getDataPath(const char *subpath);

// Blocks SIGINT, SIGTERM and SIGHUP and starts a small thread that waits
// for them: the first sets g_killed and logs one line, the next restores
// the default action, so a further one ends the process. Call it before
// any other thread starts, so that every thread inherits the blocked set.
void signal_handler_init();
std::atomic<int> *signal_handler_killstatus();

// Consoles belong to Windows GUI processes; nothing to do here.
void attachOrCreateConsole();

// "Linux/<release> <machine>" (the kernel's names), computed once.
const std::string &get_sysinfo();

// Physical memory in MiB, 0 when the system cannot tell.
u32 getMemorySizeMB();

// False when the path does not fit into buf with its terminating null.
bool getCurrentExecPath(char *buf, size_t len);

// Cryptographically secure random bytes from the kernel.
bool secure_rand_fill_buf(void *buf, size_t len);

// The system's text for an errno value; the number itself when the system
// has no text for it.
std::string ConvertError(int error_code);

// vsnprintf: returns the length the full text would have.
int zm_snprintf(char *buf, size_t len, const char *fmt, ...)
		__attribute__((format(printf, 3, 4)));

// Opens an "http://" or "https://" address in the user's browser.
bool open_url(const std::string &url);
// Opens an existing folder in the file browser.
bool open_directory(const std::string &path);

// Monotonic clock reading in the given unit, from an arbitrary start;
// serves only for differences. Any thread, no lock.
u64 getTime(TimePrecision prec);

inline u64 getTimeS() { return getTime(TIME_PREC_S); }
inline u64 getTimeMs() { return getTime(TIME_PREC_MS); }
inline u64 getTimeUs() { return getTime(TIME_PREC_US); }
inline u64 getTimeNs() { return getTime(TIME_PREC_NS); }

// Ticks per second of the clock behind getTime (nanoseconds).
constexpr double perf_freq = 1e9;

} // namespace porting
