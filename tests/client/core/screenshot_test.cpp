#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <cctype>
#include <sys/stat.h>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/screenshot.h"
#include "tests/support/fake_video_driver.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using vxtest::FakeVideoDriver;
using vxtest::LogCapture;

namespace
{

std::string stamp_now()
{
	time_t now = time(nullptr);
	struct tm tm;
	localtime_r(&now, &tm);
	char buf[64];
	strftime(buf, sizeof(buf), "%Y%m%d_%H%M%S", &tm);
	return buf;
}

bool exists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

class Screenshot : public testing::Test
{
protected:
	void SetUp() override
	{
		if (!g_settings)
			m_own_settings.reset(Settings::createLayer(SL_GLOBAL));
		m_old_user = porting::path_user;
		porting::path_user = m_user.path();
		g_settings->set("screenshot_path", m_shots.path());
		g_settings->set("screenshot_format", "png");
		g_settings->set("screenshot_quality", "0");
	}
	void TearDown() override
	{
		porting::path_user = m_old_user;
		EXPECT_EQ(driver.live_images, 0) << "an image was not dropped";
	}

	// Takes one and checks the result and the out text agree.
	bool take(std::string *name)
	{
		std::string out = "unchanged";
		bool ok = takeScreenshot(&driver, out);
		if (!ok) {
			EXPECT_EQ(out, "unchanged");
		}
		*name = out;
		return ok;
	}

public:
	vxtest::TempDir m_user, m_shots;
	FakeVideoDriver driver;

private:
	std::unique_ptr<Settings> m_own_settings;
	std::string m_old_user;
};

} // namespace

TEST_F(Screenshot, SavesUnderTimeStampedName)
{
	LogCapture info(LL_INFO);
	const std::string before = stamp_now();
	std::string name;
	ASSERT_TRUE(take(&name));
	const std::string after = stamp_now();

	// <folder>/screenshot_YYYYMMDD_HHMMSS.png
	const std::string prefix = m_shots.path() + "/screenshot_";
	ASSERT_EQ(name.size(), prefix.size() + 15 + 4) << name;
	EXPECT_EQ(name.substr(0, prefix.size()), prefix);
	EXPECT_EQ(name.substr(name.size() - 4), ".png");
	const std::string stamp = name.substr(prefix.size(), 15);
	for (size_t i = 0; i < stamp.size(); i++) {
		if (i == 8) {
			EXPECT_EQ(stamp[i], '_');
		} else {
			EXPECT_TRUE(isdigit((unsigned char)stamp[i])) << stamp;
		}
	}
	EXPECT_GE(stamp, before);
	EXPECT_LE(stamp, after);
	EXPECT_TRUE(exists(name));

	// The frame is copied into an R8G8B8 image of its size at (0, 0).
	ASSERT_EQ(driver.writes.size(), 1u);
	const auto &w = driver.writes[0];
	EXPECT_EQ(w.filename, name);
	EXPECT_EQ(w.format, engine::video::ECF_R8G8B8);
	EXPECT_EQ(w.size, driver.screen_size);
	EXPECT_EQ(w.source_format, engine::video::ECF_A8R8G8B8);
	EXPECT_EQ(w.source_size, driver.screen_size);
	EXPECT_EQ(w.copied_at, engine::core::vector2d<engine::s32>(0, 0));
	EXPECT_EQ(info.lines().back(), "Saved screenshot to \"" + name + "\"");
}

TEST_F(Screenshot, SameSecondGetsNumberedNames)
{
	// Three shots within one second: retried if a second boundary falls
	// between them. Each try starts from an empty folder, or the shots of
	// the try before would number the first name of this one.
	for (int attempt = 0; attempt < 5; attempt++) {
		driver.writes.clear();
		for (const auto &entry : std::filesystem::directory_iterator(m_shots.path()))
			std::filesystem::remove(entry.path());
		std::string a, b, c;
		ASSERT_TRUE(take(&a));
		ASSERT_TRUE(take(&b));
		ASSERT_TRUE(take(&c));
		const std::string stem = a.substr(0, a.size() - 4);
		if (b.compare(0, stem.size(), stem) != 0 || c.compare(0, stem.size(), stem) != 0)
			continue;
		EXPECT_EQ(b, stem + "_1.png");
		EXPECT_EQ(c, stem + "_2.png");
		return;
	}
	FAIL() << "the clock kept crossing seconds";
}

TEST_F(Screenshot, GivesUpAfter999)
{
	LogCapture errors(LL_ERROR);
	// Occupy every name of this second and the next.
	for (int attempt = 0; attempt < 5; attempt++) {
		time_t now = time(nullptr);
		for (time_t t : {now, now + 1}) {
			struct tm tm;
			localtime_r(&t, &tm);
			char buf[64];
			strftime(buf, sizeof(buf), "%Y%m%d_%H%M%S", &tm);
			const std::string stem = m_shots.path() + "/screenshot_" + buf;
			vxtest::write_file(stem + ".png", "");
			for (int n = 1; n <= 999; n++)
				vxtest::write_file(stem + "_" + std::to_string(n) + ".png", "");
		}
		if (time(nullptr) > now + 1)
			continue;
		std::string name;
		EXPECT_FALSE(take(&name));
		EXPECT_TRUE(driver.writes.empty());
		EXPECT_EQ(errors.lines(),
			std::vector<std::string>{"Could not find suitable filename for screenshot"});
		return;
	}
	FAIL() << "the clock kept crossing seconds";
}

TEST_F(Screenshot, QualityScaledForTheWriter)
{
	const std::pair<const char *, engine::u32> cases[] = {
		{"0", 0}, {"50", 127}, {"100", 255}, {"150", 255}, {"-5", 255},
		{"abc", 0}, {"99999999999999999999", 255}, {"75", 191},
	};
	for (const auto &[text, param] : cases) {
		g_settings->set("screenshot_quality", text);
		std::string name;
		ASSERT_TRUE(take(&name));
		EXPECT_EQ(driver.writes.back().param, param) << text;
	}
}

TEST_F(Screenshot, FolderRelativeToUserFolderOrAbsolute)
{
	struct Case
	{
		std::string setting, folder;
	};
	const Case cases[] = {
		{"screenshots", m_user.path() + "/screenshots"},
		{"deep/er/shots", m_user.path() + "/deep/er/shots"},
		{m_shots.path() + "/abs", m_shots.path() + "/abs"},
	};
	for (const Case &c : cases) {
		g_settings->set("screenshot_path", c.setting);
		std::string name;
		ASSERT_TRUE(take(&name)) << c.setting;
		EXPECT_EQ(name.substr(0, c.folder.size() + 12), c.folder + "/screenshot_");
		EXPECT_TRUE(exists(name));
	}
}

TEST_F(Screenshot, FailuresReportAndWriteNothing)
{
	struct Case
	{
		const char *label;
		std::function<void(Screenshot &)> setup;
		std::string error_prefix;
		size_t writes;
	};
	const Case cases[] = {
		{"no frame", [](Screenshot &t) { t.driver.screenshot_available = false; },
			"Could not take screenshot", 0},
		{"no image", [](Screenshot &t) { t.driver.image_creation_works = false; },
			"Could not create image for screenshot", 0},
		{"unknown format", [](Screenshot &) { g_settings->set("screenshot_format", "xyz"); },
			"Failed to save screenshot to \"", 1},
		{"folder blocked by a file", [](Screenshot &t) {
				vxtest::write_file(t.m_shots.file("blocker"), "");
				g_settings->set("screenshot_path", t.m_shots.file("blocker") + "/sub");
			}, "Failed to save screenshot to \"", 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		driver.screenshot_available = true;
		driver.image_creation_works = true;
		driver.writes.clear();
		g_settings->set("screenshot_format", "png");
		g_settings->set("screenshot_path", m_shots.path() + "/" + c.label);
		c.setup(*this);
		LogCapture errors(LL_ERROR);
		std::string name;
		EXPECT_FALSE(take(&name));
		ASSERT_EQ(errors.lines().size(), 1u);
		EXPECT_EQ(errors.lines()[0].compare(0, c.error_prefix.size(), c.error_prefix), 0)
			<< errors.lines()[0];
		EXPECT_EQ(driver.writes.size(), c.writes);
		if (c.writes) {
			EXPECT_FALSE(exists(driver.writes[0].filename));
		}
		EXPECT_EQ(driver.live_images, 0);
	}
}
