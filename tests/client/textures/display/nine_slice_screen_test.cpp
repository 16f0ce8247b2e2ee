// Nine-slice drawing as the OpenGL 3 driver puts it on the screen: fixed
// corners, edges stretched one way and the centre both ways, each slice
// scaled on the CPU by the GUI scaling cache, read back through the
// driver's screenshot and probed at the slices' edges.
#include <gtest/gtest.h>

#include <memory>

#include "base/settings/settings.h"
#include "client/textures/gui_scaling.h"
#include "engine/video/IImage.h"
#include "engine/video/ITexture.h"
#include "tests/support/gl_frame.h"

namespace
{

using engine::s32;
using engine::u32;
using engine::video::SColor;

// Nine colours for the nine parts of a 16 x 16 source with borders of 4,
// row by row: top left, top, top right, left, centre, right, ...
const SColor k_slice_colours[9] = {
		SColor(255, 255, 0, 0), SColor(255, 0, 255, 0), SColor(255, 0, 0, 255),
		SColor(255, 255, 255, 0), SColor(255, 128, 128, 128), SColor(255, 0, 255, 255),
		SColor(255, 255, 0, 255), SColor(255, 255, 128, 0), SColor(255, 128, 0, 255),
};
const SColor k_slice_clear(255, 0, 0, 0);

int sliceOf(u32 coordinate)
{
	return coordinate < 4 ? 0 : coordinate < 12 ? 1 : 2;
}

TEST(NineSliceScreen, CornersEdgesAndCentreLandWhereTheyBelong)
{
	std::unique_ptr<Settings> own_settings(g_settings ? nullptr : Settings::createLayer(SL_GLOBAL));
	vxtest::GlFrame gl(96, 64);
	ASSERT_NE(gl.device, nullptr);
	g_settings->set("gui_scaling_filter", "true");
	// The cache's scaled textures go before the window does.
	struct CacheCleaner
	{
		~CacheCleaner()
		{
			guiScalingCacheClear();
			g_settings->remove("gui_scaling_filter");
		}
	} cleaner;

	engine::video::IImage *source =
			gl.driver->createImage(engine::video::ECF_A8R8G8B8, engine::core::dimension2d<u32>(16, 16));
	for (u32 y = 0; y < 16; ++y)
		for (u32 x = 0; x < 16; ++x)
			source->setPixel(x, y, k_slice_colours[sliceOf(y) * 3 + sliceOf(x)]);
	engine::video::ITexture *texture = gl.driver->addTexture("nine_slice.png", source);
	guiScalingCache("nine_slice.png", gl.driver, source);
	source->drop();
	ASSERT_NE(texture, nullptr);

	// 64 x 32 at (10, 20): corners 4 x 4, edges 56 x 4 and 4 x 24, centre
	// 56 x 24.
	gl.begin(k_slice_clear);
	draw2DImage9Slice(gl.driver, texture, engine::core::rect<s32>(10, 20, 74, 52),
			engine::core::rect<s32>(0, 0, 16, 16), engine::core::rect<s32>(4, 4, -4, -4));
	ASSERT_NE(gl.shoot(), nullptr) << gl.log.joined();

	// Each slice's first and last pixel on the screen.
	const s32 columns[3][2] = {{10, 13}, {14, 69}, {70, 73}};
	const s32 rows[3][2] = {{20, 23}, {24, 47}, {48, 51}};
	for (int row = 0; row < 3; ++row) {
		for (int column = 0; column < 3; ++column) {
			const SColor expected = k_slice_colours[row * 3 + column];
			for (s32 y : rows[row])
				for (s32 x : columns[column])
					EXPECT_EQ(gl.probe(x, y, expected), "") << "slice " << row * 3 + column;
		}
	}
	// Nothing outside the destination.
	for (auto [x, y] : {std::pair{9, 30}, std::pair{74, 30}, std::pair{40, 19}, std::pair{40, 52}})
		EXPECT_EQ(gl.probe(x, y, k_slice_clear), "") << "outside";
}

} // namespace
