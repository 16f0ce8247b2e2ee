// Process-wide logging.
//
// Code writes to thread-local per-level streams (errorstream, infostream ...)
// with <<. Each stream assembles one line in a fixed 256-byte buffer and, at
// the newline, hands it to its target; the target asks g_logger to format it
// (time, level label, thread name) and the logger passes the line to every
// output registered for that level. A statement at a level without outputs
// costs one atomic flag read and formats nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/system/types.h"

enum LogLevel : uint32_t
{
	LL_NONE,    // configuration name "none", no label
	LL_ERROR,
	LL_WARNING,
	LL_ACTION,  // the console's default maximum
	LL_INFO,
	LL_VERBOSE,
	LL_TRACE,
	LL_MAX,
};

// "(x,y,z)" / "(x,y)" for positions in log lines; in the vectors' own
// namespace so that argument-dependent lookup finds them from templates.
// Node positions (v3s16) print through the engine's own form.
namespace engine::core
{
std::ostream &operator<<(std::ostream &os, const vector3d<f32> &v);
std::ostream &operator<<(std::ostream &os, const vector2d<s32> &v);
} // namespace engine::core

typedef uint8_t LogLevelMask;
#define LOGLEVEL_TO_MASKLEVEL(x) (1 << (x))

class ILogOutput
{
public:
	virtual ~ILogOutput() = default;
	// One line without its newline.
	virtual void logRaw(LogLevel lev, std::string_view line) = 0;
	// The finished line and its pieces; the chat log keeps the pieces apart.
	virtual void log(LogLevel lev, const std::string &combined,
			const std::string &time, const std::string &thread_name,
			std::string_view payload_text) = 0;
};

class ICombinedLogOutput : public ILogOutput
{
public:
	void log(LogLevel lev, const std::string &combined,
			const std::string &time, const std::string &thread_name,
			std::string_view payload_text) override
	{
		logRaw(lev, combined);
	}
};

class Logger
{
public:
	// Appends the output to the lists of every level.
	void addOutput(ILogOutput *out);
	void addOutput(ILogOutput *out, LogLevel lev);
	// Levels 0 .. lev, both included.
	void addOutputMaxLevel(ILogOutput *out, LogLevel lev);
	// Removes one entry of the output from each level that has it; returns
	// the levels it was removed from (bit n for level n).
	LogLevelMask removeOutput(ILogOutput *out);

	void registerThread(std::string_view name);
	void deregisterThread();

	// Formats one line (time, label, thread name) for the outputs of lev.
	void log(LogLevel lev, std::string_view text);
	// Passes the text unchanged to logRaw of every output of the level.
	void logRaw(LogLevel lev, std::string_view text);

	bool hasOutput(LogLevel level) const
	{
		return m_has_outputs[level].load(std::memory_order_relaxed);
	}

	// The exact configuration name gives its level; anything else LL_MAX.
	static LogLevel stringToLevel(std::string_view name);
	static const char *getLevelLabel(LogLevel lev);

	// The operating system's numeric id of the calling thread.
	static uint64_t getCurrentThreadId();

	// The time text of a line made now, by timestamp_mode.
	static std::string getLogTimestamp();

	// 0 never, 1 always, 2 auto (colour only a terminal).
	static std::atomic<uint8_t> color_mode;
	// 0 none, 1 wall clock, 2 seconds since the first formatted line.
	static std::atomic<uint8_t> timestamp_mode;

private:
	// Call with m_mutex held.
	const std::string &getThreadName();

	std::vector<ILogOutput *> m_outputs[LL_MAX];
	std::atomic<bool> m_has_outputs[LL_MAX] = {};
	std::map<uint64_t, std::string> m_thread_names;
	// Guards the output lists and the thread names; outputs are called
	// under it, so an output must never log itself.
	std::mutex m_mutex;
};

class StreamLogOutput : public ICombinedLogOutput
{
public:
	StreamLogOutput(std::ostream &stream, bool is_tty = false) :
		m_stream(stream), m_is_tty(is_tty)
	{}

	void logRaw(LogLevel lev, std::string_view line) override;

private:
	std::ostream &m_stream;
	bool m_is_tty;
};

// The debug file. Closed until setFile opens it.
class FileLogOutput : public ICombinedLogOutput
{
public:
	FileLogOutput();
	~FileLogOutput();
	FileLogOutput(const FileLogOutput &) = delete;
	FileLogOutput &operator=(const FileLogOutput &) = delete;

	// Opens the file for appending after moving it to "<path>.1" when it is
	// larger than file_size_max (0 or less: never move), then writes a
	// separator block. Throws FileNotGoodException when it cannot be opened.
	void setFile(const std::string &filename, int64_t file_size_max);

	void logRaw(LogLevel lev, std::string_view line) override;

private:
	// Owned; a pointer so that this widely included header needs no <fstream>.
	std::ofstream *m_stream = nullptr;
};

class LogTarget
{
public:
	virtual ~LogTarget() = default;
	virtual bool hasOutput() = 0;
	virtual void log(std::string_view buf) = 0;
};

// Writes nothing itself: collects bytes and hands complete lines (at most
// BufferLength bytes, never cutting a UTF-8 sequence) to the flush function.
template <int BufferLength, typename Emitter>
class StringStreamBuffer : public std::streambuf
{
public:
	StringStreamBuffer(Emitter emitter) : m_emitter(emitter) {}

	int_type overflow(int_type c) override
	{
		if (c != traits_type::eof())
			push_back(traits_type::to_char_type(c));
		return traits_type::not_eof(c);
	}

	std::streamsize xsputn(const char *s, std::streamsize n) override
	{
		for (std::streamsize i = 0; i < n; ++i)
			push_back(s[i]);
		return n;
	}

	int sync() override
	{
		flush();
		return 0;
	}

	void push_back(char c)
	{
		if (c == '\n') {
			flush();
			return;
		}
		m_buffer[m_count++] = c;
		if (m_count >= BufferLength)
			flush();
	}

	void flush();

private:
	Emitter m_emitter;
	uint32_t m_count = 0;
	char m_buffer[BufferLength];
};

template <int BufferLength, typename Emitter>
void StringStreamBuffer<BufferLength, Emitter>::flush()
{
	if (m_count == 0)
		return;
	// Hold back an incomplete UTF-8 sequence at the end of the buffer so
	// that a long line is never cut inside a character.
	uint32_t held = 0;
	for (uint32_t k = 1; k <= 4 && k <= m_count; ++k) {
		const unsigned char b = (unsigned char)m_buffer[m_count - k];
		if (b >= 0x80 && b <= 0xBF)
			continue;
		if (b >= 0xC2 && b <= 0xF4) {
			const uint32_t len = b <= 0xDF ? 2 : (b <= 0xEF ? 3 : 4);
			if (len != k)
				held = k;
		}
		break;
	}
	if (held == m_count)
		return;
	const uint32_t emit = m_count - held;
	// The buffer is emptied even when the flush function throws (the
	// stream then only sets its bad bit), so it can never overrun.
	struct Shift
	{
		StringStreamBuffer *self;
		uint32_t emit, held;
		~Shift()
		{
			for (uint32_t i = 0; i < held; ++i)
				self->m_buffer[i] = self->m_buffer[emit + i];
			self->m_count = held;
		}
	} shift{this, emit, held};
	m_emitter(std::string_view(m_buffer, emit));
}

class DummyStreamBuffer : public std::streambuf
{
	int_type overflow(int_type c) override { return 0; }
	std::streamsize xsputn(const char *s, std::streamsize n) override { return n; }
};

// Writes values to a real stream, or to nothing when the pointer is null.
class StreamProxy
{
public:
	StreamProxy(std::ostream *os) : m_os(os) {}

	template <typename T>
	StreamProxy &operator<<(T &&arg)
	{
		if (m_os) {
			if (!m_os->good())
				fix_stream_state(*m_os);
			emit(std::forward<T>(arg));
		}
		return *this;
	}

	StreamProxy &operator<<(std::ostream &(*manip)(std::ostream &))
	{
		if (m_os) {
			if (!m_os->good())
				fix_stream_state(*m_os);
			*m_os << manip;
		}
		return *this;
	}

	static void fix_stream_state(std::ostream &os);

private:
	template <typename T>
	void emit(T &&arg)
	{
		using U = std::remove_cv_t<std::remove_reference_t<T>>;
		if constexpr (std::is_same_v<U, char *> || std::is_same_v<U, const char *>) {
			if (arg)
				*m_os << arg;
			else
				*m_os << "(null)";
		} else if constexpr (std::is_enum_v<U>) {
			using UT = std::underlying_type_t<U>;
			if constexpr (sizeof(UT) == 1)
				*m_os << (char)arg;
			else
				*m_os << static_cast<std::conditional_t<std::is_signed_v<UT>, int64_t, uint64_t>>(arg);
		} else if constexpr (std::is_same_v<U, std::thread::id>) {
			emitThreadId(arg);
		} else {
			*m_os << std::forward<T>(arg);
		}
	}

	void emitThreadId(const std::thread::id &id);

	std::ostream *m_os;
};

class LogStream;

// The flush function of a stream's line buffer: hands the line to the
// stream's target.
struct LogStreamFlush
{
	LogStream *stream;
	void operator()(std::string_view line) const;
};

class LogStream
{
public:
	LogStream() = delete;
	LogStream(const LogStream &) = delete;

	LogStream(LogTarget &target) :
		m_target(target),
		m_buffer(LogStreamFlush{this}),
		m_dummy_buffer(),
		m_stream(&m_buffer),
		m_dummy_stream(&m_dummy_buffer),
		m_proxy(&m_stream),
		m_dummy_proxy(nullptr)
	{}

	template <typename T>
	StreamProxy &operator<<(T &&arg)
	{
		StreamProxy &sp = m_target.hasOutput() ? m_proxy : m_dummy_proxy;
		sp << std::forward<T>(arg);
		return sp;
	}

	StreamProxy &operator<<(std::ostream &(*manip)(std::ostream &))
	{
		StreamProxy &sp = m_target.hasOutput() ? m_proxy : m_dummy_proxy;
		sp << manip;
		return sp;
	}

	// Where a std::ostream is expected: the real stream when the level has
	// an output, else one that discards.
	operator std::ostream &()
	{
		return m_target.hasOutput() ? m_stream : m_dummy_stream;
	}

private:
	friend struct LogStreamFlush;
	void internalFlush(std::string_view buf);

	LogTarget &m_target;
	StringStreamBuffer<256, LogStreamFlush> m_buffer;
	DummyStreamBuffer m_dummy_buffer;
	std::ostream m_stream;
	std::ostream m_dummy_stream;
	StreamProxy m_proxy;
	StreamProxy m_dummy_proxy;
};

class LevelTarget : public LogTarget
{
public:
	LevelTarget(Logger &logger, LogLevel level, bool raw = false) :
		m_logger(logger), m_level(level), m_raw(raw)
	{}

	bool hasOutput() override { return m_logger.hasOutput(m_level); }

	void log(std::string_view buf) override
	{
		if (m_raw)
			m_logger.logRaw(m_level, buf);
		else
			m_logger.log(m_level, buf);
	}

private:
	Logger &m_logger;
	LogLevel m_level;
	bool m_raw;
};

extern StreamLogOutput stderr_output;
extern Logger g_logger;

extern thread_local LogStream dstream;
extern thread_local LogStream rawstream;
extern thread_local LogStream errorstream;
extern thread_local LogStream warningstream;
extern thread_local LogStream actionstream;
extern thread_local LogStream infostream;
extern thread_local LogStream verbosestream;
extern thread_local LogStream tracestream;
// The network transport's error detail and trace.
extern thread_local LogStream derr_con;
extern thread_local LogStream dout_con;
