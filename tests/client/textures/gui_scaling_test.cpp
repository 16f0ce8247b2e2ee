// GUI images scaled on the CPU and cached per region and size: names,
// reuse, invalid and huge destinations, drivers without non-power-of-two
// textures, nine-slice geometry, and what clearing gives back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/held_bytes.h"
#include "client/textures/gui_scaling.h"
#include "engine/video/IImage.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/client/textures/texture_test_images.h"
#include "tests/support/log_capture.h"

namespace
{

using vxtest::MemoryTexture;

// A 16 x 16 texture "icon.png": left half opaque red, right half fully
// transparent; the scaling setting on while it lives.
class GuiScalingWorld
{
public:
	explicit GuiScalingWorld(bool npot = true, bool filter = true) : driver(npot)
	{
		g_settings->set("gui_scaling_filter", filter ? "true" : "false");
		std::vector<u32> pixels(256, 0);
		for (u32 i = 0; i < 256; ++i)
			pixels[i] = (i % 16) < 8 ? 0xffff0000u : 0x0000ff00u;
		vxtest::ImageRef image = vxtest::argb_image(16, 16, pixels);
		texture = driver->addTexture("icon.png", image.get());
		guiScalingCache("icon.png", driver.get(), image.get());
	}
	~GuiScalingWorld()
	{
		guiScalingCacheClear();
		g_settings->remove("gui_scaling_filter");
	}

	vxtest::TexturePackTree tree; // settings layer
	vxtest::MemoryDriverHolder driver;
	video::ITexture *texture;
};

const core::rect<s32> k_icon_rect(0, 0, 16, 16);

TEST(GuiScaling, OffReturnsTheTextureItself)
{
	GuiScalingWorld w(true, false);
	EXPECT_EQ(guiScalingResizeCached(w.driver.get(), w.texture, k_icon_rect, core::rect<s32>(0, 0, 48, 48)),
			w.texture);
	EXPECT_EQ(guiScalingImageButton(w.driver.get(), nullptr, 48, 48), nullptr);
	draw2DImageFilterScaled(w.driver.get(), w.texture, core::rect<s32>(10, 10, 58, 58), k_icon_rect);
	ASSERT_EQ(w.driver->draws.size(), 1u);
	EXPECT_EQ(w.driver->draws[0].texture, w.texture);
	EXPECT_EQ(w.driver->draws[0].source, k_icon_rect);
	EXPECT_EQ(w.driver->getTextureCount(), 1u);
}

TEST(GuiScaling, OneScaledTextureForTwoDraws)
{
	GuiScalingWorld w;
	const core::rect<s32> dest(100, 50, 148, 98);
	draw2DImageFilterScaled(w.driver.get(), w.texture, dest, k_icon_rect);
	draw2DImageFilterScaled(w.driver.get(), w.texture, dest, k_icon_rect);
	EXPECT_EQ(w.driver->getTextureCount(), 2u);
	video::ITexture *scaled = w.driver->findTexture("icon.png@guiScalingFilter:0:0:16:16:48:48");
	ASSERT_NE(scaled, nullptr);
	EXPECT_EQ(scaled->getSize(), core::dimension2d<u32>(48, 48));
	ASSERT_EQ(w.driver->draws.size(), 2u);
	for (const auto &draw : w.driver->draws) {
		EXPECT_EQ(draw.texture, scaled);
		EXPECT_EQ(draw.dest, dest);
		EXPECT_EQ(draw.source, core::rect<s32>(0, 0, 48, 48));
	}
	// The transparent half took the red of its neighbours (no dark
	// fringe) and stays transparent.
	auto *memory = dynamic_cast<MemoryTexture *>(scaled);
	const u32 *pixels = static_cast<const u32 *>(memory->lock(video::ETLM_READ_ONLY, 0, 0, video::ETLF_NONE));
	EXPECT_EQ(pixels[0], 0xffff0000u);
	EXPECT_EQ(pixels[47], 0x00ff0000u);

	// Clearing removes the scaled copy and leaves the source texture.
	guiScalingCacheClear();
	EXPECT_EQ(w.driver->getTextureCount(), 1u);
	EXPECT_EQ(w.driver->findTexture("icon.png"), w.texture);
}

TEST(GuiScaling, TexturesWithoutKeptImagesAreReadBack)
{
	GuiScalingWorld w;
	vxtest::ImageRef image = vxtest::filled_image(4, 4, 0xff00ff00);
	video::ITexture *plain = w.driver->addTexture("plain.png", image.get());
	video::ITexture *scaled = guiScalingImageButton(w.driver.get(), plain, 8, 8);
	ASSERT_NE(scaled, plain);
	auto *memory = dynamic_cast<MemoryTexture *>(scaled);
	EXPECT_EQ(memory->firstPixel(), 0xff00ff00u);
}

TEST(GuiScaling, InvalidAndHugeDestinationsDrawTheSourceAndLogOnce)
{
	GuiScalingWorld w;
	vxtest::LogCapture errors(LL_ERROR);
	const core::rect<s32> empty(0, 0, 0, 16);
	EXPECT_EQ(guiScalingResizeCached(w.driver.get(), w.texture, k_icon_rect, empty), w.texture);
	EXPECT_EQ(guiScalingResizeCached(w.driver.get(), w.texture, k_icon_rect, empty), w.texture);
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{
			"Attempted to scale texture to invalid size icon.png@guiScalingFilter:0:0:16:16:0:16"}));

	// Sizes a formspec may ask for: drawn unscaled, never a failed
	// allocation dereferenced.
	errors.clear();
	const core::rect<s32> huge(0, 0, 65535, 65535);
	for (int i = 0; i < 2; ++i)
		draw2DImageFilterScaled(w.driver.get(), w.texture, huge, k_icon_rect);
	ASSERT_EQ(w.driver->draws.size(), 2u);
	EXPECT_EQ(w.driver->draws[0].texture, w.texture);
	EXPECT_EQ(w.driver->draws[0].source, k_icon_rect);
	EXPECT_EQ(errors.count("icon.png@guiScalingFilter:0:0:16:16:65535:65535"), 1u);
	draw2DImage9Slice(w.driver.get(), w.texture, huge, k_icon_rect, core::rect<s32>(4, 4, -4, -4));
	EXPECT_EQ(w.driver->draws.size(), 11u);
	// The source and copies of the corners and edges; the centre is too
	// large and drawn from the source.
	EXPECT_EQ(w.driver->getTextureCount(), 9u);
	// Clearing gives the cache's references on the source back.
	guiScalingCacheClear();
	EXPECT_EQ(w.driver->findTexture("icon.png"), w.texture);
	EXPECT_EQ(w.driver->getTextureCount(), 1u);
}

TEST(GuiScaling, DriverTextureSizeLimitsScaledCopies)
{
	GuiScalingWorld w;
	w.driver->setMaxTextureSize(64);
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_EQ(guiScalingImageButton(w.driver.get(), w.texture, 65, 64), w.texture);
	EXPECT_EQ(errors.lines().size(), 1u);
	EXPECT_NE(guiScalingImageButton(w.driver.get(), w.texture, 64, 64), w.texture);
}

// In a game the copies and scaled textures are held in the account of what
// the server made the client hold: a scaled texture without room is not
// made (the source is drawn, logged once), a kept copy gives way to what
// must be kept, and clearing gives back all of it.
TEST(GuiScaling, ScaledTexturesAndCopiesAreHeldInTheAccount)
{
	constexpr u64 k_scaled = 32 * 32 * 4, k_copy = 16 * 16 * 4;
	HeldBytesAccount held(2 * k_scaled + k_copy);
	guiScalingChargeTo(&held);
	{
		GuiScalingWorld w;
		EXPECT_EQ(held.held(), k_copy);
		vxtest::LogCapture errors(LL_ERROR);
		for (s32 side : {32, 32, 33})
			EXPECT_NE(guiScalingResizeCached(w.driver.get(), w.texture, k_icon_rect,
							  core::rect<s32>(0, 0, 32, side)),
					w.texture)
					<< side;
		EXPECT_LE(held.held(), held.limit());
		// The third scaled texture made the kept copy give way.
		EXPECT_EQ(held.held(), 2 * k_scaled + 32 * 4);
		const core::rect<s32> too_many(0, 0, 32, 34);
		for (int i = 0; i < 2; i++)
			EXPECT_EQ(guiScalingResizeCached(w.driver.get(), w.texture, k_icon_rect, too_many),
					w.texture);
		EXPECT_EQ(errors.count("would pass what the server may make the client hold"), 1u);
		EXPECT_EQ(held.held(), 2 * k_scaled + 32 * 4);
		guiScalingCacheClear();
		EXPECT_EQ(held.held(), 0u);
	}
	guiScalingChargeTo(nullptr);
	EXPECT_EQ(held.held(), 0u);
	EXPECT_TRUE(held.tryCharge(held.limit()));
}

TEST(GuiScaling, PowerOfTwoPaddingWithoutNpotTextures)
{
	GuiScalingWorld w(false);
	draw2DImageFilterScaled(w.driver.get(), w.texture, core::rect<s32>(0, 0, 48, 48), k_icon_rect);
	video::ITexture *scaled = w.driver->findTexture("icon.png@guiScalingFilter:0:0:16:16:48:48");
	ASSERT_NE(scaled, nullptr);
	EXPECT_EQ(scaled->getSize(), core::dimension2d<u32>(64, 64));
	ASSERT_EQ(w.driver->draws.size(), 1u);
	EXPECT_EQ(w.driver->draws[0].source, core::rect<s32>(0, 0, 48, 48));
	auto *memory = dynamic_cast<MemoryTexture *>(scaled);
	const u32 *pixels = static_cast<const u32 *>(memory->lock(video::ETLM_READ_ONLY, 0, 0, video::ETLF_NONE));
	EXPECT_EQ(pixels[0], 0xffff0000u);
	EXPECT_EQ(pixels[63 * 64 + 63], 0u); // padding: transparent black
}

TEST(GuiScaling, NineSliceGeometry)
{
	GuiScalingWorld w;
	const core::rect<s32> dest(10, 20, 74, 52); // 64 x 32
	draw2DImage9Slice(w.driver.get(), w.texture, dest, k_icon_rect, core::rect<s32>(4, 4, -4, -4));
	ASSERT_EQ(w.driver->draws.size(), 9u);
	const core::rect<s32> expected_dest[9] = {
		{10, 20, 14, 24}, {14, 20, 70, 24}, {70, 20, 74, 24},
		{10, 24, 14, 48}, {14, 24, 70, 48}, {70, 24, 74, 48},
		{10, 48, 14, 52}, {14, 48, 70, 52}, {70, 48, 74, 52},
	};
	const core::dimension2d<u32> expected_size[9] = {
		{4, 4}, {56, 4}, {4, 4}, {4, 24}, {56, 24}, {4, 24}, {4, 4}, {56, 4}, {4, 4},
	};
	for (int i = 0; i < 9; ++i) {
		SCOPED_TRACE(i);
		const auto &draw = w.driver->draws[i];
		EXPECT_EQ(draw.dest, expected_dest[i]);
		EXPECT_EQ(draw.texture->getSize(), expected_size[i]);
		EXPECT_EQ(draw.source, core::rect<s32>(0, 0, expected_size[i].Width, expected_size[i].Height));
	}
	// Corners keep the source's pixels: the right ones come from the
	// transparent half, cleaned to red.
	EXPECT_EQ(dynamic_cast<MemoryTexture *>(const_cast<video::ITexture *>(w.driver->draws[0].texture))
					->firstPixel(), 0xffff0000u);
	EXPECT_EQ(dynamic_cast<MemoryTexture *>(const_cast<video::ITexture *>(w.driver->draws[2].texture))
					->firstPixel(), 0x00ff0000u);

	// A right edge measured from the left gives the same slices.
	w.driver->draws.clear();
	draw2DImage9Slice(w.driver.get(), w.texture, dest, k_icon_rect, core::rect<s32>(4, 4, 12, 12));
	ASSERT_EQ(w.driver->draws.size(), 9u);
	EXPECT_EQ(w.driver->draws[4].dest, expected_dest[4]);

	// Borders from a hostile formspec are held to the source's size.
	w.driver->draws.clear();
	draw2DImage9Slice(w.driver.get(), w.texture, dest, k_icon_rect,
			core::rect<s32>(INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX));
	EXPECT_FALSE(w.driver->draws.empty());
	for (const auto &draw : w.driver->draws) {
		EXPECT_GE(draw.dest.UpperLeftCorner.X, dest.UpperLeftCorner.X);
		EXPECT_GE(draw.dest.UpperLeftCorner.Y, dest.UpperLeftCorner.Y);
		EXPECT_LE(draw.dest.LowerRightCorner.X, dest.LowerRightCorner.X);
		EXPECT_LE(draw.dest.LowerRightCorner.Y, dest.LowerRightCorner.Y);
	}
}

} // namespace
