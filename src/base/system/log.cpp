#include "base/system/log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"

std::atomic<uint8_t> Logger::color_mode{2};
std::atomic<uint8_t> Logger::timestamp_mode{1};

Logger g_logger;
// "auto" colours standard error only when it is a terminal.
StreamLogOutput stderr_output(std::cerr, isatty(STDERR_FILENO) == 1);

static LevelTarget none_target(g_logger, LL_NONE);
static LevelTarget none_target_raw(g_logger, LL_NONE, true);
static LevelTarget error_target(g_logger, LL_ERROR);
static LevelTarget warning_target(g_logger, LL_WARNING);
static LevelTarget action_target(g_logger, LL_ACTION);
static LevelTarget info_target(g_logger, LL_INFO);
static LevelTarget verbose_target(g_logger, LL_VERBOSE);
static LevelTarget trace_target(g_logger, LL_TRACE);

// Defined in one unit and in this order so that a thread builds its ten
// streams together, at its first use of any of them.
thread_local LogStream dstream(none_target);
thread_local LogStream rawstream(none_target_raw);
thread_local LogStream errorstream(error_target);
thread_local LogStream warningstream(warning_target);
thread_local LogStream actionstream(action_target);
thread_local LogStream infostream(info_target);
thread_local LogStream verbosestream(verbose_target);
thread_local LogStream tracestream(trace_target);
thread_local LogStream derr_con(verbose_target);
thread_local LogStream dout_con(trace_target);

static const char *const level_labels[LL_MAX] = {
	"", "ERROR", "WARNING", "ACTION", "INFO", "VERBOSE", "TRACE",
};

static const char *const level_names[LL_MAX] = {
	"none", "error", "warning", "action", "info", "verbose", "trace",
};

void Logger::addOutput(ILogOutput *out)
{
	addOutputMaxLevel(out, (LogLevel)(LL_MAX - 1));
}

void Logger::addOutput(ILogOutput *out, LogLevel lev)
{
	if (lev >= LL_MAX)
		return;
	std::lock_guard<std::mutex> lock(m_mutex);
	m_outputs[lev].push_back(out);
	m_has_outputs[lev] = true;
}

void Logger::addOutputMaxLevel(ILogOutput *out, LogLevel lev)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	for (size_t i = 0; i <= lev && i < LL_MAX; i++) {
		m_outputs[i].push_back(out);
		m_has_outputs[i] = true;
	}
}

LogLevelMask Logger::removeOutput(ILogOutput *out)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	LogLevelMask ret_mask = 0;
	for (size_t i = 0; i < LL_MAX; i++) {
		auto it = std::find(m_outputs[i].begin(), m_outputs[i].end(), out);
		if (it != m_outputs[i].end()) {
			ret_mask |= LOGLEVEL_TO_MASKLEVEL(i);
			m_outputs[i].erase(it);
			m_has_outputs[i] = !m_outputs[i].empty();
		}
	}
	return ret_mask;
}

// gettid() is a system call, far dearer than the rest of a line, so each
// thread asks once. A forked child's thread has a new id: forget it there.
static thread_local uint64_t t_thread_id = 0;
static const int s_forget_thread_id_on_fork = pthread_atfork(nullptr, nullptr,
		[] { t_thread_id = 0; });

uint64_t Logger::getCurrentThreadId()
{
	if (t_thread_id == 0)
		t_thread_id = (uint64_t)gettid();
	return t_thread_id;
}

void Logger::registerThread(std::string_view name)
{
	const uint64_t id = getCurrentThreadId();
	std::lock_guard<std::mutex> lock(m_mutex);
	m_thread_names[id] = name;
}

void Logger::deregisterThread()
{
	const uint64_t id = getCurrentThreadId();
	std::lock_guard<std::mutex> lock(m_mutex);
	m_thread_names.erase(id);
}

LogLevel Logger::stringToLevel(std::string_view name)
{
	for (size_t i = 0; i < LL_MAX; i++) {
		if (name == level_names[i])
			return (LogLevel)i;
	}
	return LL_MAX;
}

const char *Logger::getLevelLabel(LogLevel lev)
{
	if (lev >= LL_MAX)
		return "";
	return level_labels[lev];
}

const std::string &Logger::getThreadName()
{
	const uint64_t id = getCurrentThreadId();
	auto it = m_thread_names.find(id);
	if (it != m_thread_names.end())
		return it->second;
	// Built once per thread, for threads that never registered.
	static thread_local std::string fallback_name;
	if (fallback_name.empty()) {
		char buf[32];
		snprintf(buf, sizeof(buf), "#0x%llx", (unsigned long long)id);
		fallback_name = buf;
	}
	return fallback_name;
}

static std::atomic<u64> relative_start{0};
static std::once_flag relative_start_once;
static std::once_flag tz_once;

std::string Logger::getLogTimestamp()
{
	// Fixed at the first formatted line of the process.
	std::call_once(relative_start_once, [] {
		relative_start = porting::getTime(TIME_PREC_MS);
	});
	switch (timestamp_mode.load()) {
	case 1: {
		std::call_once(tz_once, [] { tzset(); });
		time_t t = time(nullptr);
		struct tm tm_buf;
		localtime_r(&t, &tm_buf);
		char buf[20];
		if (strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &tm_buf) == 0)
			return std::string();
		return buf;
	}
	case 2: {
		const u64 elapsed = porting::getTime(TIME_PREC_MS) - relative_start;
		const float secs = (float)elapsed / 1000.0f;
		char buf[24];
		snprintf(buf, sizeof(buf), "[% 8.2f]", secs);
		return buf;
	}
	default:
		return std::string();
	}
}

void Logger::log(LogLevel lev, std::string_view text)
{
	if (lev >= LL_MAX)
		return;
	const std::string timestamp = getLogTimestamp();
	const std::string_view label = getLevelLabel(lev);

	std::lock_guard<std::mutex> lock(m_mutex);
	const std::string &thread_name = getThreadName();
	std::string line;
	line.reserve(timestamp.size() + label.size() + thread_name.size() + text.size() + 8);
	line.append(timestamp);
	if (!timestamp.empty())
		line.append(": ");
	line.append(label).append("[").append(thread_name).append("]: ").append(text);

	for (ILogOutput *out : m_outputs[lev])
		out->log(lev, line, timestamp, thread_name, text);
}

void Logger::logRaw(LogLevel lev, std::string_view text)
{
	if (lev >= LL_MAX)
		return;
	std::lock_guard<std::mutex> lock(m_mutex);
	for (ILogOutput *out : m_outputs[lev])
		out->logRaw(lev, text);
}

void StreamLogOutput::logRaw(LogLevel lev, std::string_view line)
{
	const uint8_t mode = Logger::color_mode.load();
	const bool colored = mode == 1 || (mode == 2 && m_is_tty);
	const char *color = nullptr;
	if (colored) {
		switch (lev) {
		case LL_ERROR:
			color = "\033[91m";
			break;
		case LL_WARNING:
			color = "\033[93m";
			break;
		case LL_INFO:
			color = "\033[37m";
			break;
		case LL_VERBOSE:
		case LL_TRACE:
			color = "\033[2m";
			break;
		default:
			break;
		}
	}
	if (color)
		m_stream << color;
	m_stream << line << std::endl;
	if (color)
		m_stream << "\033[0m";
}

FileLogOutput::FileLogOutput() = default;

FileLogOutput::~FileLogOutput()
{
	delete m_stream;
}

void FileLogOutput::setFile(const std::string &filename, int64_t file_size_max)
{
	if (file_size_max > 0) {
		std::ifstream ifile(filename, std::ios::binary | std::ios::ate);
		if (ifile.good()) {
			const std::streamoff size = ifile.tellg();
			ifile.close();
			if (size > file_size_max) {
				// One older generation is kept; whatever held its name goes.
				const std::string new_name = filename + ".1";
				actionstream << "The log file grew too big; it is moved to "
						<< new_name << std::endl;
				fs::DeleteSingleFileOrEmptyDirectory(new_name, false);
				::rename(filename.c_str(), new_name.c_str());
			}
		}
	}

	auto *stream = new std::ofstream();
	if (!fs::OpenStream(*stream->rdbuf(), filename.c_str(), std::ios::out | std::ios::app,
			true, false)) {
		delete stream;
		throw FileNotGoodException("Failed to open log file");
	}
	// Written directly, so it marks the start of this run even when the
	// file is not registered for every level.
	*stream << "\n\n-------------\n" << "  Separator\n"
			<< "-------------\n" << std::endl;
	delete m_stream;
	m_stream = stream;
}

void FileLogOutput::logRaw(LogLevel lev, std::string_view line)
{
	if (m_stream)
		*m_stream << line << std::endl;
}

void StreamProxy::fix_stream_state(std::ostream &os)
{
	const std::ios::iostate state = os.rdstate();
	os.clear();
	if (state & std::ios::eofbit)
		os << "(ostream:eofbit)";
	if (state & std::ios::badbit)
		os << "(ostream:badbit)";
	if (state & std::ios::failbit)
		os << "(ostream:failbit)";
}

void StreamProxy::emitThreadId(const std::thread::id &id)
{
	// The standard id is opaque; the calling thread's own id is the one
	// that reaches logs in practice, and for it we know the OS number.
	if (id == std::this_thread::get_id())
		*m_os << Logger::getCurrentThreadId();
	else
		*m_os << id;
}

void LogStreamFlush::operator()(std::string_view line) const
{
	stream->internalFlush(line);
}

void LogStream::internalFlush(std::string_view buf)
{
	m_target.log(buf);
}

namespace engine::core
{

std::ostream &operator<<(std::ostream &os, const v3f &v)
{
	return os << "(" << v.X << "," << v.Y << "," << v.Z << ")";
}

std::ostream &operator<<(std::ostream &os, const v2s32 &v)
{
	return os << "(" << v.X << "," << v.Y << ")";
}

} // namespace engine::core
