// Form texts as a server could send them, laid out on two screens: nothing
// may escape the rebuild, and the window must stay a real rectangle.
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/gui/IGUIEnvironment.h"
#include "gui/fonts/font_engine.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/support/fuzz.h"
#include "tests/support/global_settings.h"

namespace
{
using namespace engine;

struct FormFuzzFixture
{
	FormFuzzFixture()
	{
		// The corpus replay runs every harness of the folder in one
		// process: share the settings another fixture made.
		if (!g_settings)
			settings = std::make_unique<vxtest::GlobalSettings>();
		env = gui::createGUIEnvironment(nullptr, driver, nullptr);
	}
	~FormFuzzFixture()
	{
		env->clear();
		env->drop();
		driver->drop();
	}

	std::unique_ptr<vxtest::GlobalSettings> settings;
	widgettest::WidgetTestDriver *driver = new widgettest::WidgetTestDriver();
	gui::IGUIEnvironment *env = nullptr;
	MainMenuManager menus;
};

} // namespace

VX_FUZZ_TARGET(formspec_rebuild)
{
	static std::unique_ptr<FormFuzzFixture> fixture;
	if (!fixture) {
		fixture = std::make_unique<FormFuzzFixture>();
		vxtest::at_fuzz_replay_end([] { fixture.reset(); });
	}
	FormFuzzFixture &f = *fixture;
	const std::string text(reinterpret_cast<const char *>(data), size);
	// The first half as the prepend, the whole as the form.
	auto *menu = new formtest::TestFormMenu(f.env, &f.menus, text, "fuzz", text.substr(0, size / 2));
	for (v2u32 screen : {v2u32(1280, 720), v2u32(800, 600), v2u32(1, 1)}) {
		f.driver->setScreenSize(screen.X, screen.Y);
		menu->build(screen);
		const core::rect<s32> r = menu->getAbsolutePosition();
		for (s32 v : {r.UpperLeftCorner.X, r.UpperLeftCorner.Y, r.LowerRightCorner.X, r.LowerRightCorner.Y}) {
			if (v > (1 << 30) || v < -(1 << 30))
				throw std::logic_error("the window left any screen");
		}
	}
	menu->remove();
	menu->drop();
	return 0;
}
