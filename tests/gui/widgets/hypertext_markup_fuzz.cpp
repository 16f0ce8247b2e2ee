// Hypertext markup as a server could send it, parsed, laid out at three
// widths and drawn on the recording driver: nothing may escape, and no
// image or item may be sized past what any screen shows.
#include <memory>
#include <stdexcept>
#include <string>

#include "base/text/string.h"
#include "gui/fonts/font_engine.h"
#include "gui/widgets/gui_hypertext.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "tests/support/fuzz.h"
#include "tests/support/global_settings.h"

namespace
{
using namespace engine;

struct HypertextFuzzFixture
{
	HypertextFuzzFixture()
	{
		// The corpus replay runs every harness of the folder in one
		// process: share the settings another fixture made.
		if (!g_settings)
			settings = std::make_unique<vxtest::GlobalSettings>();
		widgettest::useDejaVuFonts();
		env = gui::createGUIEnvironment(nullptr, driver, nullptr);
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
		tsrc = std::make_unique<widgettest::ColourTextureSource>(driver);
	}
	~HypertextFuzzFixture()
	{
		env->clear();
		delete g_fontengine;
		g_fontengine = nullptr;
		tsrc.reset();
		env->drop();
		driver->drop();
	}

	std::unique_ptr<vxtest::GlobalSettings> settings;
	widgettest::WidgetTestDriver *driver = new widgettest::WidgetTestDriver();
	gui::IGUIEnvironment *env = nullptr;
	std::unique_ptr<widgettest::ColourTextureSource> tsrc;
};

} // namespace

VX_FUZZ_TARGET(hypertext_markup)
{
	static std::unique_ptr<HypertextFuzzFixture> fixture;
	if (!fixture) {
		fixture = std::make_unique<HypertextFuzzFixture>();
		vxtest::at_fuzz_replay_end([] { fixture.reset(); });
	}
	HypertextFuzzFixture &f = *fixture;
	const std::wstring text = utf8_to_wide(std::string_view(reinterpret_cast<const char *>(data), size));
	TextDrawer drawer(text, nullptr, f.env, f.tsrc.get(), video::SColor(0xFF000000), video::SColor(0xFFFFFFFF));
	for (s32 width : {400, 37, 0}) {
		drawer.place(core::rect<s32>(0, 0, width, 300));
		if (drawer.getHeight() < 0)
			throw std::logic_error("a negative document height");
		for (const auto &p : drawer.getText().m_paragraphs)
			for (const auto &e : p.elements)
				if ((e.type == ParsedText::ELEMENT_IMAGE || e.type == ParsedText::ELEMENT_ITEM) &&
						(e.dim.Width > ParsedText::k_max_element_size ||
								e.dim.Height > ParsedText::k_max_element_size))
					throw std::logic_error("an image or item larger than any screen");
		drawer.draw(core::rect<s32>(0, 0, width, 300), core::vector2d<s32>(0, 0));
	}
	f.driver->clearRecords();
	return 0;
}
