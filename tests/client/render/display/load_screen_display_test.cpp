// The load screen's progress bar on a real screen (OpenGL 3 on llvmpipe),
// measured on the frame it leaves: the frame image's extent and how far the
// filling reaches for a few percentages, at two GUI scalings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/render/load_screen.h"
#include "client/render/rendering_engine.h"
#include "engine/video/IImage.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "tests/client/mesh/texture_source_stub.h"
#include "tests/support/global_settings.h"

namespace
{

class BarTextures : public vxtest::TextureSourceStub
{
public:
	using vxtest::TextureSourceStub::getTexture;
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		if (!images)
			return nullptr;
		return RenderingEngine::get_video_driver()->getTexture(
				(std::string(VX_SOURCE_DIR) + "/textures/base/pack/" + name).c_str());
	}
	bool images = true;
};

// First and last column of the row whose pixels pass the test; -1, -1 when
// none does.
template <typename Test>
std::pair<s32, s32> row_extent(video::IImage *image, u32 y, Test test)
{
	s32 first = -1, last = -1;
	for (u32 x = 0; x < image->getDimension().Width; ++x)
		if (test(image->getPixel(x, y))) {
			if (first < 0)
				first = (s32)x;
			last = (s32)x;
		}
	return {first, last};
}

} // namespace

TEST(LoadScreenDisplay, BarExtentAndFilling)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	vxtest::GlobalSettings settings;
	struct ShareFolder
	{
		std::string old = porting::path_share;
		ShareFolder() { porting::path_share = VX_SOURCE_DIR; }
		~ShareFolder() { porting::path_share = old; }
	} share;
	g_settings->set("video_driver", "opengl3");
	g_settings->set("screen_w", "640");
	g_settings->set("screen_h", "200");
	g_settings->set("menu_clouds", "false");
	g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
	RenderingEngine engine(nullptr);
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	ASSERT_NE(driver, nullptr);
	BarTextures textures;
	const video::SColor sky(255, 140, 186, 250);

	auto not_sky = [&](video::SColor c) {
		return std::abs((int)c.getRed() - (int)sky.getRed()) > 8 ||
				std::abs((int)c.getGreen() - (int)sky.getGreen()) > 8 ||
				std::abs((int)c.getBlue() - (int)sky.getBlue()) > 8;
	};
	// The filling is green; the empty frame a dark grey.
	auto green = [](video::SColor c) { return c.getGreen() > 150 && c.getRed() < 140; };

	struct BarCase
	{
		const char *gui_scaling;
		int percent;
	};
	const BarCase cases[] = {{"1", 0}, {"1", 50}, {"1", 100}, {"2", 30}, {"1", 101}};
	for (const BarCase &c : cases) {
		SCOPED_TRACE(std::string("gui_scaling ") + c.gui_scaling + ", " + std::to_string(c.percent) + " %");
		g_settings->set("gui_scaling", c.gui_scaling);
		engine.draw_load_screen(L"", nullptr, &textures, 0.0f, c.percent);
		video::IImage *image = driver->createScreenShot();
		ASSERT_NE(image, nullptr);
		const v2u32 size(image->getDimension().Width, image->getDimension().Height);
		const LoadScreenBar bar = loadScreenBar(size.X, size.Y, 200, 24, RenderingEngine::getDisplayDensity(),
				std::stof(c.gui_scaling), loadScreenRange(c.percent, nullptr, 0.0f));
		const u32 middle = size.Y / 2;
		const auto frame = row_extent(image, middle, not_sky);
		const auto fill = row_extent(image, middle, green);
		if (!bar.drawn) {
			EXPECT_EQ(frame.first, -1) << "nothing but the sky without a bar";
		} else {
			EXPECT_NEAR(frame.first, bar.frame_dest.UpperLeftCorner.X, 1);
			EXPECT_NEAR(frame.second, bar.frame_dest.LowerRightCorner.X - 1, 1);
			const auto column = [&](s32 x) {
				s32 top = -1, bottom = -1;
				for (u32 y = 0; y < size.Y; ++y)
					if (not_sky(image->getPixel(x, y))) {
						if (top < 0)
							top = (s32)y;
						bottom = (s32)y;
					}
				return std::make_pair(top, bottom);
			}((bar.frame_dest.UpperLeftCorner.X + bar.frame_dest.LowerRightCorner.X) / 2);
			EXPECT_NEAR(column.first, bar.frame_dest.UpperLeftCorner.Y, 1);
			EXPECT_NEAR(column.second, bar.frame_dest.LowerRightCorner.Y - 1, 1);
			if (c.percent == 0) {
				EXPECT_EQ(fill.first, -1) << "no filling at 0 %";
			} else {
				ASSERT_GE(fill.first, 0);
				// The filling image is green from column 3 to 196 of its 200.
				const s32 frame_w = bar.frame_dest.getWidth();
				const s32 green_end = bar.frame_dest.UpperLeftCorner.X + 197 * frame_w / 200 - 1;
				EXPECT_NEAR(fill.second, std::min(bar.fill_dest.LowerRightCorner.X - 1, green_end), 2);
				EXPECT_GE(fill.first, bar.frame_dest.UpperLeftCorner.X);
			}
		}
		image->drop();
	}

	// Without the bar's images there is no bar, and the screen is still drawn.
	textures.images = false;
	engine.draw_load_screen(L"", nullptr, &textures, 0.0f, 50);
	video::IImage *image = driver->createScreenShot();
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(row_extent(image, image->getDimension().Height / 2, not_sky).first, -1);
	image->drop();
}
