// The error record a game or a launch leaves for the next main menu: kept
// whole, the latest winning, and written to the error log.
#include <gtest/gtest.h>

#include "client/game/launch_records.h"
#include "tests/support/log_capture.h"

TEST(LaunchRecords, ErrorKeptForTheMenuAndLogged)
{
	vxtest::LogCapture errors(LL_ERROR);
	GameErrorData error;
	MainMenuData menu;
	menu.errordata = &error;
	menu.errordata->setError("Connection timed out.", true);
	EXPECT_EQ(error.error_message, "Connection timed out.");
	EXPECT_TRUE(error.reconnect_requested);
	// A later error replaces the earlier one, reconnect offer included.
	error.setError("Access denied. Reason: wrong password", false);
	EXPECT_EQ(error.error_message, "Access denied. Reason: wrong password");
	EXPECT_FALSE(error.reconnect_requested);
	EXPECT_EQ(errors.lines(),
			(std::vector<std::string>{"Connection timed out.", "Access denied. Reason: wrong password"}));
}

TEST(LaunchRecords, EmptyErrorWithReconnectLeavesNoMessageAndLogsAnEmptyLine)
{
	vxtest::LogCapture errors(LL_ERROR);
	GameErrorData error;
	error.setError("", true);
	EXPECT_EQ(error.error_message, "");
	EXPECT_TRUE(error.reconnect_requested);
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{""}));
}
