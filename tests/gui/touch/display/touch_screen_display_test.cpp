// The touch controls' default screen drawn by the OpenGL 3 driver with the
// shipped button images, read back and compared with a committed reference;
// then the overflow menu darkening the screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/mesh/mesh_sources.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIImage.h"
#include "engine/video/IImage.h"
#include "gui/touch/touch_controls.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"

namespace
{
using namespace engine;

class PackTextures : public ISimpleTextureSource
{
public:
	explicit PackTextures(video::IVideoDriver *d) : driver(d) {}
	video::ITexture *getTexture(const std::string &name, u32 *id) override
	{
		if (id)
			*id = 0;
		const std::string path =
				name.find('/') != std::string::npos ? name : std::string(VX_SOURCE_DIR) + "/textures/base/pack/" + name;
		return driver->getTexture(path.c_str());
	}
	video::IVideoDriver *driver;
};

TEST(TouchScreenDisplay, DefaultTapScreenAndOverflowMenu)
{
	vxtest::GlobalSettings settings;
	g_settings->set("display_density_factor", "1");
	porting::path_share = VX_SOURCE_DIR;
	vxtest::GlFrame gl{640, 400};
	ASSERT_NE(gl.device, nullptr);
	PackTextures textures(gl.driver);
	auto controls = std::make_unique<TouchControls>(gl.device, &textures);
	ASSERT_EQ(controls->buttonSize(), 65);

	gl.begin(video::SColor(255, 90, 140, 200));
	gl.device->getGUIEnvironment()->drawAll();
	gl.shoot();
	// The sky colour stays where no control is; a button's face is drawn
	// where the jump button sits.
	EXPECT_EQ(gl.probe(320, 100, video::SColor(255, 90, 140, 200)), "");
	const core::vector2d<s32> jump = controls->layout().layout.at(jump_id).getPos({640, 400}, 65);
	EXPECT_NE(gl.probe(u32(jump.X), u32(jump.Y - 20), video::SColor(255, 90, 140, 200), 10), "");
	if (vxtest::GlFrame::haveCompare())
		EXPECT_EQ(gl.compareWithReference("tests/gui/touch/display/references/touch_default_tap.png", "0.8%"), "");

	// The overflow menu's background darkens the whole screen.
	const core::vector2d<s32> o = controls->layout().layout.at(overflow_id).getPos({640, 400}, 65);
	SEvent e(EET_TOUCH_INPUT_EVENT);
	e.TouchInput.EventKind = ETIE_PRESSED_DOWN;
	e.TouchInput.X = o.X;
	e.TouchInput.Y = o.Y;
	controls->translateEvent(e);
	ASSERT_TRUE(controls->isOverflowOpen());
	gl.begin(video::SColor(255, 90, 140, 200));
	gl.device->getGUIEnvironment()->drawAll();
	gl.shoot();
	const video::SColor dark = gl.at(320, 5);
	EXPECT_LT(dark.getBlue(), 200u);
	controls.reset();
}
} // namespace
