// What the widget tests stand on: the program's settings with the Debian
// DejaVu faces as the fonts, a GUI environment over a recording driver that
// also writes down every image it draws, the global font engine, and a
// texture source over plain coloured textures.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "client/mesh/mesh_sources.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/video/IImage.h"
#include "gui/fonts/font_engine.h"
#include "tests/gui/fonts/font_test_driver.h"
#include "tests/support/global_settings.h"

namespace widgettest
{
using namespace engine;

struct ImageCall
{
	std::string texture;
	core::rect<s32> dest;
	core::rect<s32> source;
	video::SColor color;
	bool use_alpha = false;
};

class WidgetTestDriver : public fonttest::FontTestDriver
{
public:
	void draw2DImage(const video::ITexture *texture, const core::rect<s32> &destRect, const core::rect<s32> &sourceRect,
			const core::rect<s32> *clipRect, const video::SColor *const colors, bool useAlpha) override
	{
		images.push_back({texture ? texture->getName().getPath().c_str() : "null", destRect, sourceRect,
				colors ? colors[0] : video::SColor(0xFFFFFFFF), useAlpha});
	}
	void setScreenSize(u32 w, u32 h) { OnResize(core::dimension2d<u32>(w, h)); }
	void clearRecords()
	{
		images.clear();
		rects.clear();
		calls.clear();
	}

	std::vector<ImageCall> images;
};

// Textures of one colour, made on first request; names that start with
// "missing" give none.
class ColourTextureSource : public ISimpleTextureSource
{
public:
	explicit ColourTextureSource(video::IVideoDriver *driver) : m_driver(driver) {}
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		++requests;
		if (id)
			*id = 0;
		if (name.rfind("missing", 0) == 0)
			return nullptr;
		auto it = m_textures.find(name);
		if (it != m_textures.end())
			return it->second;
		video::IImage *image = m_driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(16, 16));
		image->fill(video::SColor(0xFF808080));
		video::ITexture *texture = m_driver->addTexture(name.c_str(), image);
		image->drop();
		m_textures[name] = texture;
		return texture;
	}
	int requests = 0;

private:
	video::IVideoDriver *m_driver;
	std::map<std::string, video::ITexture *> m_textures;
};

// The program's font settings pointed at the DejaVu faces (and the Droid
// fallback) every test machine has, at 16 pixels and density 1.
inline void useDejaVuFonts()
{
	const std::string dir = "/usr/share/fonts/truetype/dejavu/";
	const std::pair<const char *, std::string> values[] = {
		{"font_size", "16"},
		{"mono_font_size", "16"},
		{"display_density_factor", "1"},
		{"font_path", dir + "DejaVuSans.ttf"},
		{"font_path_bold", dir + "DejaVuSans-Bold.ttf"},
		{"font_path_italic", dir + "DejaVuSans-Oblique.ttf"},
		{"font_path_bold_italic", dir + "DejaVuSans-BoldOblique.ttf"},
		{"mono_font_path", dir + "DejaVuSansMono.ttf"},
		{"mono_font_path_bold", dir + "DejaVuSansMono-Bold.ttf"},
		{"mono_font_path_italic", dir + "DejaVuSansMono-Oblique.ttf"},
		{"mono_font_path_bold_italic", dir + "DejaVuSansMono-BoldOblique.ttf"},
		{"fallback_font_path", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"},
	};
	for (const auto &[k, v] : values)
		g_settings->set(k, v);
}

class WidgetFixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		useDejaVuFonts();
		driver = new WidgetTestDriver();
		env = gui::createGUIEnvironment(nullptr, driver, nullptr);
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
		tsrc = new ColourTextureSource(driver);
	}
	void TearDown() override
	{
		env->clear();
		delete g_fontengine;
		g_fontengine = nullptr;
		delete tsrc;
		env->drop();
		driver->drop();
	}

	vxtest::GlobalSettings settings;
	WidgetTestDriver *driver = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	ColourTextureSource *tsrc = nullptr;
};

} // namespace widgettest
