#include <gtest/gtest.h>

#include "log.h"

namespace
{

class CaptureOutput : public ICombinedLogOutput
{
public:
	void logRaw(LogLevel lev, std::string_view line) override
	{
		lines.emplace_back(line);
	}
	std::vector<std::string> lines;
};

} // namespace

TEST(Logging, LineCarriesLabelAndThreadName)
{
	CaptureOutput out;
	const uint8_t old_mode = Logger::timestamp_mode;
	Logger::timestamp_mode = 0;
	g_logger.registerThread("Tester");
	g_logger.addOutput(&out, LL_INFO);
	infostream << "a" << 1 << std::endl;
	g_logger.removeOutput(&out);
	g_logger.deregisterThread();
	Logger::timestamp_mode = old_mode;
	ASSERT_EQ(out.lines.size(), 1u);
	EXPECT_EQ(out.lines[0], "INFO[Tester]: a1");
}
