// The shared logger: level filter, hint joining, receiver first and the
// console when the receiver does not take the text, and the sharing between
// devices (a test receiver stands in for each device).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/os/logger.h"

namespace engine
{
namespace
{

struct LoggedText
{
	std::string Text;
	ELOG_LEVEL Level;
};

class LogRecordingReceiver : public IEventReceiver
{
public:
	explicit LogRecordingReceiver(bool absorb) : Absorb(absorb) {}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType != EET_LOG_TEXT_EVENT)
			return false;
		Received.push_back({event.LogEvent.Text, event.LogEvent.Level});
		return Absorb;
	}
	bool Absorb;
	std::vector<LoggedText> Received;
};

std::string logger_test_console(const std::function<void()> &action)
{
	::testing::internal::CaptureStdout();
	action();
	return ::testing::internal::GetCapturedStdout();
}

TEST(LoggerTest, TextsBelowTheLevelReachNeitherReceiverNorConsole)
{
	LogRecordingReceiver receiver(false);
	CLogger *logger = new CLogger(&receiver);
	logger->setLogLevel(ELL_WARNING);
	const std::string console = logger_test_console([&] {
		logger->log("quiet", ELL_INFORMATION);
		logger->log("also quiet", "hint", ELL_DEBUG);
		logger->log("loud", ELL_ERROR);
	});
	ASSERT_EQ(receiver.Received.size(), 1u);
	EXPECT_EQ(receiver.Received[0].Text, "loud");
	EXPECT_EQ(receiver.Received[0].Level, ELL_ERROR);
	EXPECT_EQ(console, "loud\n");
	logger->drop();
}

TEST(LoggerTest, HintIsJoinedAndNullHintLeavesTheSeparator)
{
	LogRecordingReceiver receiver(true);
	CLogger *logger = new CLogger(&receiver);
	logger->log("Could not open file", "a/b.png", ELL_WARNING);
	logger->log("Nothing after", nullptr, ELL_WARNING);
	ASSERT_EQ(receiver.Received.size(), 2u);
	EXPECT_EQ(receiver.Received[0].Text, "Could not open file: a/b.png");
	EXPECT_EQ(receiver.Received[1].Text, "Nothing after: ");
	logger->drop();
}

TEST(LoggerTest, ConsoleGetsTheTextOnlyWhenNoReceiverAbsorbsIt)
{
	struct ConsoleCase
	{
		const char *what;
		bool has_receiver;
		bool absorb;
		const char *console;
	};
	const ConsoleCase cases[] = {
		{"absorbing receiver", true, true, ""},
		{"refusing receiver", true, false, "message\n"},
		{"no receiver", false, false, "message\n"},
	};
	for (const ConsoleCase &c : cases) {
		SCOPED_TRACE(c.what);
		LogRecordingReceiver receiver(c.absorb);
		CLogger *logger = new CLogger(c.has_receiver ? &receiver : nullptr);
		EXPECT_EQ(logger_test_console([&] { logger->log("message", ELL_INFORMATION); }), c.console);
		EXPECT_EQ(receiver.Received.size(), c.has_receiver ? 1u : 0u);
		logger->drop();
	}
}

TEST(LoggerTest, PrinterIsSilentWithoutALogger)
{
	ASSERT_EQ(os::Printer::Logger, nullptr);
	EXPECT_EQ(logger_test_console([] { os::Printer::log("nobody hears", ELL_ERROR); }), "");
}

TEST(LoggerTest, TwoDevicesShareOneLoggerUntilTheLastLetsGo)
{
	ASSERT_EQ(os::Printer::Logger, nullptr);
	LogRecordingReceiver first_device(true);
	LogRecordingReceiver second_device(true);

	ILogger *first = os::Printer::acquireLogger(&first_device, ELL_INFORMATION);
	ILogger *second = os::Printer::acquireLogger(&second_device, ELL_WARNING);
	EXPECT_EQ(first, second);
	EXPECT_EQ(os::Printer::Logger, second);
	// The newest device receives, at its level.
	os::Printer::log("dropped", ELL_INFORMATION);
	os::Printer::log("texture", std::string("stone.png").c_str(), ELL_WARNING);
	EXPECT_TRUE(first_device.Received.empty());
	ASSERT_EQ(second_device.Received.size(), 1u);
	EXPECT_EQ(second_device.Received[0].Text, "texture: stone.png");

	first->drop();
	ASSERT_NE(os::Printer::Logger, nullptr);
	os::Printer::log("still here", core::string<c8>("hint"), ELL_ERROR);
	EXPECT_EQ(second_device.Received.size(), 2u);

	second->drop();
	EXPECT_EQ(os::Printer::Logger, nullptr);
	EXPECT_EQ(logger_test_console([] { os::Printer::log("after the end", ELL_ERROR); }), "");
}

} // namespace
} // namespace engine
