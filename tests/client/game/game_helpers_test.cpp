// The log capture that feeds the chat and the helper threads that carry a
// local server's start and stop, exceptions included.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "client/game/game_helpers.h"
#include "base/system/exceptions.h"
#include "tests/support/log_capture.h"

using vxtest::LogCapture;

TEST(CaptureLogOutput, RawAndFormattedEntries)
{
	Logger logger;
	CaptureLogOutput capture(logger);
	logger.logRaw(LL_WARNING, "raw text");
	logger.registerThread("CaptureMain");
	logger.log(LL_ERROR, "formatted text");
	logger.deregisterThread();

	std::vector<LogEntry> entries = capture.takeEntries();
	ASSERT_EQ(entries.size(), 2u);
	EXPECT_EQ(entries[0].level, LL_WARNING);
	EXPECT_EQ(entries[0].time_text, "");
	EXPECT_EQ(entries[0].thread_name, "");
	EXPECT_EQ(entries[0].message, "raw text");
	EXPECT_EQ(entries[0].line, "raw text");

	EXPECT_EQ(entries[1].level, LL_ERROR);
	EXPECT_EQ(entries[1].message, "formatted text");
	EXPECT_EQ(entries[1].thread_name, "CaptureMain");
	// The line is the logger's: it holds the pieces, and more than the text.
	EXPECT_NE(entries[1].line.find("formatted text"), std::string::npos);
	EXPECT_NE(entries[1].line.find("CaptureMain"), std::string::npos);
	EXPECT_NE(entries[1].line.find(entries[1].time_text), std::string::npos);
	EXPECT_GT(entries[1].line.size(), entries[1].message.size());

	EXPECT_TRUE(capture.takeEntries().empty());
}

TEST(CaptureLogOutput, GrowsUntilTakenWithLongLinesWhole)
{
	Logger logger;
	CaptureLogOutput capture(logger);
	const std::string megabyte(1 << 20, 'm');
	logger.logRaw(LL_INFO, megabyte);
	for (int i = 0; i < 100000; ++i)
		logger.logRaw(LL_INFO, std::to_string(i));
	std::vector<LogEntry> entries = capture.takeEntries();
	ASSERT_EQ(entries.size(), 100001u);
	EXPECT_EQ(entries[0].message, megabyte);
	EXPECT_EQ(entries[100000].message, "99999");
	logger.logRaw(LL_INFO, "after");
	entries = capture.takeEntries();
	ASSERT_EQ(entries.size(), 1u);
	EXPECT_EQ(entries[0].message, "after");
}

TEST(CaptureLogOutput, NarrowedToAMaximumLevelAndGoneAfterDestruction)
{
	Logger logger;
	{
		CaptureLogOutput capture(logger);
		logger.removeOutput(&capture);
		logger.addOutputMaxLevel(&capture, LL_WARNING);
		for (LogLevel level : {LL_ERROR, LL_WARNING, LL_ACTION, LL_INFO, LL_VERBOSE})
			logger.logRaw(level, Logger::getLevelLabel(level));
		std::vector<LogEntry> entries = capture.takeEntries();
		ASSERT_EQ(entries.size(), 2u);
		EXPECT_EQ(entries[0].level, LL_ERROR);
		EXPECT_EQ(entries[1].level, LL_WARNING);
	}
	// The destroyed output was removed: logging reaches nothing.
	EXPECT_FALSE(logger.hasOutput(LL_ERROR));
	logger.logRaw(LL_ERROR, "nobody listens");
}

namespace
{

struct ThrownKind
{
	const char *what;
	std::function<void()> task;
	// The type and text the waiting thread catches.
	std::string expected;
};

} // namespace

TEST(LambdaThread, ExceptionsComeBackWithTheirType)
{
	const std::vector<ThrownKind> kinds = {
		{"nothing thrown", [] {}, "nothing"},
		{"server error", [] { throw ServerError("world is gone"); }, "ServerError:world is gone"},
		{"mod error", [] { throw ModError("mod \"broken\" failed"); },
				"ModError:mod \"broken\" failed"},
		{"int", [] { throw 7; }, "int:7"},
		{"empty callable", nullptr, "bad_function_call"},
	};
	for (const ThrownKind &kind : kinds) {
		SCOPED_TRACE(kind.what);
		std::unique_ptr<LambdaThread> thread = runInThread(kind.task, "ThrowingBody");
		thread->wait();
		EXPECT_FALSE(thread->isRunning());
		std::string caught;
		try {
			thread->rethrow();
			caught = "nothing";
		} catch (const ServerError &e) {
			caught = std::string("ServerError:") + e.what();
		} catch (const ModError &e) {
			caught = std::string("ModError:") + e.what();
		} catch (const std::bad_function_call &) {
			caught = "bad_function_call";
		} catch (int value) {
			caught = "int:" + std::to_string(value);
		}
		EXPECT_EQ(caught, kind.expected);
	}
}

TEST(LambdaThread, NormalReturnRunsOnItsOwnNamedThread)
{
	std::string seen_name;
	bool on_other_thread = false;
	const std::thread::id main_id = std::this_thread::get_id();
	std::unique_ptr<LambdaThread> thread = runInThread([&] {
		Thread *self = Thread::getCurrentThread();
		seen_name = self ? self->getName() : "";
		on_other_thread = std::this_thread::get_id() != main_id;
	}, "ServerStart");
	thread->wait();
	EXPECT_FALSE(thread->isRunning());
	EXPECT_NO_THROW(thread->rethrow());
	EXPECT_EQ(seen_name, "ServerStart");
	EXPECT_TRUE(on_other_thread);
}

TEST(LambdaThread, DestroyingARunningThreadWaitsForIt)
{
	std::atomic<bool> release{false};
	std::atomic<bool> finished{false};
	std::thread releaser;
	LogCapture errors(LL_ERROR);
	{
		std::unique_ptr<LambdaThread> thread = runInThread([&] {
			while (!release)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			finished = true;
		}, "SlowBody");
		releaser = std::thread([&] {
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			release = true;
		});
	}
	EXPECT_TRUE(finished);
	releaser.join();
	EXPECT_EQ(errors.count("Thread \"SlowBody\" is destroyed while it runs"), 1u);

	// A thread waited for as it should be says nothing.
	errors.clear();
	{
		std::unique_ptr<LambdaThread> thread = runInThread([] {}, "QuickBody");
		while (thread->isRunning())
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	EXPECT_TRUE(errors.lines().empty());
}
