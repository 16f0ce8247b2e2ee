// Collects the text of log lines of one level while it exists, for tests
// that check what a module reports.
//
//   LogCapture errors(LL_ERROR);
//   ...code under test...
//   EXPECT_EQ(errors.lines(), (std::vector<std::string>{"Invalid color: \"x\""}));
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/log.h"

namespace vxtest
{

class LogCapture : public ILogOutput
{
public:
	explicit LogCapture(LogLevel level) { g_logger.addOutput(this, level); }
	~LogCapture() override { g_logger.removeOutput(this); }
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	// The payloads (without time, level and thread name), oldest first.
	std::vector<std::string> lines() const
	{
		std::lock_guard<std::mutex> lock(*m_mutex);
		return m_lines;
	}

	// How many lines hold the text.
	size_t count(const std::string &part) const
	{
		std::lock_guard<std::mutex> lock(*m_mutex);
		size_t n = 0;
		for (const std::string &line : m_lines)
			n += line.find(part) != std::string::npos;
		return n;
	}

	// Whether some line holds the text.
	bool contains(const std::string &text) const { return count(text) > 0; }

	// Every line run together. The logger hands a message of more than
	// 256 bytes over in pieces, so a message that names a temp folder of
	// unknown length is looked for here, not in lines().
	std::string joined() const
	{
		std::lock_guard<std::mutex> lock(*m_mutex);
		std::string all;
		for (const std::string &line : m_lines)
			all += line;
		return all;
	}

	void clear()
	{
		std::lock_guard<std::mutex> lock(*m_mutex);
		m_lines.clear();
	}

	void logRaw(LogLevel, std::string_view line) override
	{
		std::lock_guard<std::mutex> lock(*m_mutex);
		m_lines.emplace_back(line);
	}
	void log(LogLevel, const std::string &, const std::string &,
			const std::string &, std::string_view payload) override
	{
		std::lock_guard<std::mutex> lock(*m_mutex);
		m_lines.emplace_back(payload);
	}

private:
	// On the heap: a capture often lives on a thread's stack, and a finished
	// thread's stack is handed to the next thread. ThreadSanitizer never sees
	// a std::mutex end (its destructor does nothing), so it took a later
	// thread's mutex at the same address for this one and reported a
	// lock-order cycle between two objects that never lived at once. Freed
	// heap memory ends the mutex visibly.
	const std::unique_ptr<std::mutex> m_mutex = std::make_unique<std::mutex>();
	std::vector<std::string> m_lines;
};

} // namespace vxtest
