// Many threads logging at once: every line arrives whole, unmixed and in
// its thread's order, while outputs come and go.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/system/log.h"

namespace
{

// Called under the logger mutex, so it needs no lock of its own.
class CombinedCapture : public ICombinedLogOutput
{
public:
	void logRaw(LogLevel lev, std::string_view line) override
	{
		lines.emplace_back(line);
	}
	std::vector<std::string> lines;
};

class NullOutput : public ICombinedLogOutput
{
public:
	void logRaw(LogLevel, std::string_view) override {}
};

} // namespace

TEST(LogThreads, EightThreadsWriteWholeUnmixedLines)
{
	const int threads = 8;
	const int per_thread = 400;
	const uint8_t old_ts = Logger::timestamp_mode;
	Logger::timestamp_mode = 0;

	CombinedCapture capture;
	g_logger.addOutput(&capture, LL_INFO);

	std::atomic<bool> stop{false};
	// Another output is added and removed all the time, so the level flags
	// and lists change while lines are being dispatched.
	std::thread churn([&] {
		NullOutput null_out;
		while (!stop) {
			g_logger.addOutputMaxLevel(&null_out, LL_TRACE);
			g_logger.removeOutput(&null_out);
		}
	});

	std::vector<std::thread> workers;
	for (int t = 0; t < threads; t++) {
		workers.emplace_back([t] {
			g_logger.registerThread("W" + std::to_string(t));
			const char letter = (char)('a' + t);
			for (int i = 0; i < per_thread; i++) {
				// Several pieces per line, some long enough to be split.
				infostream << t << ":" << i << ":" << std::string(20 + (i % 7) * 40, letter)
						<< "|" << std::endl;
				verbosestream << "disabled " << i << std::endl;
			}
			g_logger.deregisterThread();
		});
	}
	for (auto &w : workers)
		w.join();
	stop = true;
	churn.join();
	g_logger.removeOutput(&capture);
	Logger::timestamp_mode = old_ts;

	// Lines of 256 bytes or more arrive as a head and a tail; put each
	// thread's pieces back together and check them in order.
	std::vector<std::vector<std::string>> per(threads);
	for (const std::string &line : capture.lines) {
		ASSERT_EQ(line.rfind("INFO[W", 0), 0u) << line;
		const size_t close = line.find("]: ");
		ASSERT_NE(close, std::string::npos) << line;
		const int t = std::stoi(line.substr(6, close - 6));
		ASSERT_TRUE(t >= 0 && t < threads) << line;
		per[t].push_back(line.substr(close + 3));
	}
	for (int t = 0; t < threads; t++) {
		const char letter = (char)('a' + t);
		size_t k = 0;
		for (int i = 0; i < per_thread; i++) {
			const std::string expected = std::to_string(t) + ":" + std::to_string(i) + ":" +
					std::string(20 + (i % 7) * 40, letter) + "|";
			std::string got;
			while (got.size() < expected.size() && k < per[t].size()) {
				ASSERT_LE(per[t][k].size(), 256u);
				got += per[t][k++];
			}
			ASSERT_EQ(got, expected) << "thread " << t << " line " << i;
		}
		EXPECT_EQ(k, per[t].size()) << "stray lines of thread " << t;
	}
}
