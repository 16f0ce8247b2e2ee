// Font settings changed on another thread (as the settings menu or a
// script may) while the main thread keeps asking for fonts: the change only
// marks the engine, the fonts handed out stay alive until the main thread's
// next handleReload, and nothing deadlocks.
#include "gui/fonts/font_engine.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/fonts/freetype_font.h"
#include "tests/gui/fonts/font_test_driver.h"

namespace
{

TEST(FontEngineThreads, SettingChangesElsewhereWaitForTheMainThreadsReload)
{
	Settings *defaults = Settings::createLayer(SL_BUILTIN);
	Settings *user = Settings::createLayer(SL_GLOBAL);
	const std::string dir = "/usr/share/fonts/truetype/dejavu/";
	const std::pair<const char *, std::string> values[] = {{"font_size", "16"}, {"mono_font_size", "16"},
		{"font_bold", "false"}, {"font_italic", "false"}, {"font_size_divisible_by", "1"},
		{"mono_font_size_divisible_by", "1"}, {"font_shadow", "1"}, {"font_shadow_alpha", "127"},
		{"gui_scaling", "1.0"}, {"display_density_factor", "1"}, {"dpi_change_notifier", "0"},
		{"font_path", dir + "DejaVuSans.ttf"}, {"mono_font_path", dir + "DejaVuSansMono.ttf"},
		{"fallback_font_path", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"}};
	for (const auto &[k, v] : values)
		defaults->set(k, v);
	auto *driver = new fonttest::FontTestDriver();
	gui::IGUIEnvironment *env = gui::createGUIEnvironment(nullptr, driver, nullptr);
	{
		FontEngine engine(env, [] { return 1.0f; });
		auto *before = dynamic_cast<fonts::FreeTypeFont *>(engine.getFont(FontSpec(16)));
		ASSERT_NE(before, nullptr);

		std::atomic<int> changes{0};
		std::thread settings_menu([&] {
			for (int i = 0; i < 200; ++i) {
				user->set("font_shadow", std::to_string(2 + i % 3));
				user->set("gui_scaling", i % 2 ? "1.5" : "1.25");
				++changes;
			}
		});
		// Meanwhile the fonts handed out before stay the same live objects.
		while (changes < 200) {
			EXPECT_EQ(engine.getFont(FontSpec(16)), before);
			EXPECT_GT(before->getDimension(L"abc").Width, 0u);
		}
		settings_menu.join();
		EXPECT_EQ(before->getShadowOffset(), 1u);

		engine.handleReload();
		auto *after = dynamic_cast<fonts::FreeTypeFont *>(engine.getFont(FontSpec(16)));
		ASSERT_NE(after, nullptr);
		EXPECT_EQ(after->getShadowOffset(), 2u + 199 % 3);
		EXPECT_EQ(after->getFontSize(), 24u);
	}
	env->drop();
	driver->drop();
	delete user;
	delete defaults;
}

} // namespace
