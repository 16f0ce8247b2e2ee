// The log capture fed by many threads at once, and taken away while they
// log.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/game/game_helpers.h"
#include "tests/support/wait.h"

TEST(CaptureLogOutputThreads, EightThreadsLoseNothingAndKeepTheirOrder)
{
	constexpr int thread_count = 8;
	constexpr int lines_per_thread = 10000;
	Logger logger;
	CaptureLogOutput capture(logger);
	std::vector<LogEntry> entries;
	std::atomic<int> finished{0};
	std::vector<std::thread> loggers;
	for (int t = 0; t < thread_count; ++t)
		loggers.emplace_back([&, t] {
			logger.registerThread("capture" + std::to_string(t));
			for (int i = 0; i < lines_per_thread; ++i)
				logger.log(LL_ACTION, std::to_string(t) + " " + std::to_string(i));
			logger.deregisterThread();
			++finished;
		});
	// Taking while they log is part of the load.
	while (finished < thread_count) {
		std::vector<LogEntry> taken = capture.takeEntries();
		entries.insert(entries.end(), taken.begin(), taken.end());
	}
	for (std::thread &th : loggers)
		th.join();
	std::vector<LogEntry> rest = capture.takeEntries();
	entries.insert(entries.end(), rest.begin(), rest.end());

	ASSERT_EQ(entries.size(), size_t(thread_count * lines_per_thread));
	std::vector<int> next(thread_count, 0);
	for (const LogEntry &entry : entries) {
		const size_t space = entry.message.find(' ');
		ASSERT_NE(space, std::string::npos);
		const int t = std::stoi(entry.message.substr(0, space));
		ASSERT_GE(t, 0);
		ASSERT_LT(t, thread_count);
		ASSERT_EQ(std::stoi(entry.message.substr(space + 1)), next[t]) << "thread " << t;
		EXPECT_EQ(entry.thread_name, "capture" + std::to_string(t));
		++next[t];
	}
}

TEST(CaptureLogOutputThreads, RemovedWhileOthersLog)
{
	Logger logger;
	std::atomic<bool> stop{false};
	std::vector<std::thread> loggers;
	auto capture = std::make_unique<CaptureLogOutput>(logger);
	for (int t = 0; t < 4; ++t)
		loggers.emplace_back([&] {
			while (!stop)
				logger.logRaw(LL_INFO, "busy");
		});
	EXPECT_TRUE(vxtest::wait_until([&] { return capture->takeEntries().size() > 0; }));
	// The destructor removes the output under the logger's lock: no line
	// may reach the freed object.
	capture.reset();
	auto second = std::make_unique<CaptureLogOutput>(logger);
	EXPECT_TRUE(vxtest::wait_until([&] { return second->takeEntries().size() > 0; }));
	second.reset();
	stop = true;
	for (std::thread &th : loggers)
		th.join();
}
