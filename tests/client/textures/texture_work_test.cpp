// The texture source's work once the game loop runs: what one frame makes
// of all strings asked together, the session's account that fills with
// time, textures that wait their turn (and rebuilds that keep the old
// texture meanwhile), and strings refused before any work is done for
// them. Small bounds stand in for the game's, so that the frames are
// counted exactly.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/textures/texture_source.h"
#include "engine/video/IVideoDriver.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/client/textures/texture_test_images.h"
#include "tests/support/log_capture.h"

namespace
{

using vxtest::filled_image;
using vxtest::MemoryTexture;

// A [fill of 100 x 100 asks for 10,001 pixels of work (its part and its
// pixels) and its upload for 40,000 more.
constexpr u64 k_fill_work = 10001 + 4 * 10000;

std::string fill(int i)
{
	return "[fill:100x100:#0000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
}

class WorkWorld
{
public:
	explicit WorkWorld(TextureWorkLimits limits, size_t image_budget = SourceImageCache::DEFAULT_BUDGET)
	{
		EXPECT_TRUE(driver->writeImageToFile(filled_image(16, 16, 0xffff0000u).get(),
				io::path((tree.basePack() + "/dirt.png").c_str())));
		source.reset(createTextureSource(driver.get(), image_budget));
		source->setWorkLimits(limits);
	}
	// Made: a texture that is not a placeholder waiting to be made.
	bool made(u32 id) { return source->getTexture(id) != nullptr && !source->textureWaits(id); }
	u32 firstPixel(u32 id) { return dynamic_cast<MemoryTexture *>(source->getTexture(id))->firstPixel(); }

	vxtest::TexturePackTree tree;
	vxtest::MemoryDriverHolder driver;
	std::unique_ptr<IWritableTextureSource> source;
};

} // namespace

// Before the first frame (the join) everything is made when asked; from
// then on a frame makes what fits, and what is asked past it gets its id
// at once, waits, and is made first in the next frames, in the order
// asked, a small string behind a large one included.
TEST(TextureWork, AFrameMakesWhatFitsAndTheRestWaitsInOrder)
{
	WorkWorld w({2 * k_fill_work + 100, 1ull << 40, 1ull << 40, 0});
	IWritableTextureSource *src = w.source.get();
	for (int i = 0; i < 6; i++)
		EXPECT_TRUE(w.made(src->getTextureId(fill(i)))) << "before the first frame " << i;

	src->beginFrame(0.05f);
	std::vector<u32> ids;
	for (int i = 10; i < 15; i++)
		ids.push_back(src->getTextureId(fill(i)));
	ids.push_back(src->getTextureId("dirt.png"));
	EXPECT_TRUE(w.made(ids[0]));
	EXPECT_TRUE(w.made(ids[1]));
	for (size_t i = 2; i < ids.size(); i++)
		EXPECT_FALSE(w.made(ids[i])) << i;
	EXPECT_EQ(src->texturesWaiting(), 4u);
	// Asked again, a waiting string keeps its id.
	EXPECT_EQ(src->getTextureId(fill(12)), ids[2]);
	EXPECT_EQ(src->texturesWaiting(), 4u);

	// Two a frame, in order; the small one last.
	const std::vector<std::vector<bool>> after_frames = {
		{true, true, true, true, false, false},
		{true, true, true, true, true, true},
	};
	for (const std::vector<bool> &expected : after_frames) {
		src->beginFrame(0.05f);
		for (size_t i = 0; i < ids.size(); i++)
			EXPECT_EQ(w.made(ids[i]), expected[i]) << i;
	}
	EXPECT_EQ(src->texturesWaiting(), 0u);
	EXPECT_EQ(w.driver->getTextureCount(), 12u);
	// The names map to what was made.
	EXPECT_EQ(src->getTexture(fill(14)), src->getTexture(ids[4]));
}

// The session's account holds a burst and fills by time: with it spent,
// frames make nothing more until the time that fills it again has passed.
TEST(TextureWork, TheSessionAccountFillsWithTime)
{
	WorkWorld w({3 * k_fill_work, 4 * k_fill_work, 2 * k_fill_work, 0});
	IWritableTextureSource *src = w.source.get();
	src->beginFrame(0.0f);
	std::vector<u32> ids;
	for (int i = 0; i < 8; i++)
		ids.push_back(src->getTextureId(fill(i)));
	auto made_count = [&] {
		size_t n = 0;
		for (u32 id : ids)
			n += w.made(id);
		return n;
	};
	// Three fit the first frame, one more the account's burst.
	EXPECT_EQ(made_count(), 3u);
	const std::vector<std::pair<f32, size_t>> frames = {
		{0.0f, 4}, {0.0f, 4}, {0.0f, 4}, {0.3f, 4}, {0.3f, 5}, {1.0f, 7}, {10.0f, 8}};
	for (const auto &[dtime, made] : frames) {
		src->beginFrame(dtime);
		EXPECT_EQ(made_count(), made) << "after a frame of " << dtime << " s";
	}
}

// A string past its own work, or whose texture the images' budget will
// refuse, is refused when asked for, once, without its work: the frame
// still has all of its allowance for the next ones.
TEST(TextureWork, StringsThatWillBeRefusedTakeNoWork)
{
	constexpr size_t k_image = 100 * 100 * 4;
	WorkWorld w({3 * k_fill_work + 100, 1ull << 40, 1ull << 40, 0}, 3 * k_image);
	IWritableTextureSource *src = w.source.get();
	vxtest::LogCapture errors(LL_ERROR);
	std::string past_its_work = "[fill:4096x4096:#804020";
	for (int i = 0; i < 16; i++)
		past_its_work += "^[invert:rgb";
	src->beginFrame(0.05f);
	EXPECT_FALSE(w.made(src->getTextureId(past_its_work)));
	EXPECT_EQ(errors.count("generateImage(): the texture asks for more than 268435456 pixels of work; refused"),
			1u);
	EXPECT_TRUE(w.made(src->getTextureId(fill(1))));
	EXPECT_TRUE(w.made(src->getTextureId(fill(2))));

	src->beginFrame(0.05f);
	EXPECT_TRUE(w.made(src->getTextureId(fill(3))));
	// The budget holds three: the fourth (twice a fill's work) is refused
	// before it is made, and a fill more is still tried in this frame.
	EXPECT_FALSE(w.made(src->getTextureId(fill(4) + "^[invert:rgb")));
	EXPECT_EQ(errors.count("refused the texture \"" + fill(4) + "^[invert:rgb\""), 1u);
	EXPECT_FALSE(w.made(src->getTextureId(fill(5))));
	EXPECT_EQ(src->texturesWaiting(), 0u);
	// Asked again, neither is logged again.
	EXPECT_FALSE(w.made(src->getTextureId(past_its_work)));
	EXPECT_FALSE(w.made(src->getTextureId(fill(4) + "^[invert:rgb")));
	EXPECT_EQ(errors.count("refused"), 3u);
	EXPECT_EQ(src->imageBytesCharged(), 3 * k_image);
}

// A new source image in the game rebuilds the textures that read it in a
// later frame, within its work; meanwhile they keep their old pixels.
TEST(TextureWork, RebuildsWaitTheirTurnAndKeepTheOldTexture)
{
	WorkWorld w({3 * k_fill_work, 1ull << 40, 1ull << 40, 0});
	IWritableTextureSource *src = w.source.get();
	src->beginFrame(0.05f);
	const u32 resized = src->getTextureId("dirt.png^[resize:100x100");
	const u32 plain = src->getTextureId("dirt.png");
	ASSERT_EQ(w.firstPixel(resized), 0xffff0000u);
	src->insertSourceImage("dirt.png", filled_image(16, 16, 0xff0000ffu).get());
	EXPECT_EQ(src->texturesWaiting(), 2u);
	EXPECT_EQ(w.firstPixel(resized), 0xffff0000u);
	EXPECT_EQ(w.firstPixel(plain), 0xffff0000u);
	// Another image before the rebuild: each texture is rebuilt once.
	src->insertSourceImage("dirt.png", filled_image(16, 16, 0xff00ff00u).get());
	EXPECT_EQ(src->texturesWaiting(), 2u);
	src->beginFrame(0.05f);
	EXPECT_EQ(src->texturesWaiting(), 0u);
	EXPECT_EQ(w.firstPixel(resized), 0xff00ff00u);
	EXPECT_EQ(w.firstPixel(plain), 0xff00ff00u);
}

// Every texture counts a fixed share besides its pixels, so that a flood
// of one-pixel strings is bounded per frame as large ones are.
TEST(TextureWork, EachTextureCountsItsShare)
{
	// A one-pixel fill asks for 2 pixels of work and 4 to upload, and
	// 1,000 as a texture.
	WorkWorld w({10000, 1ull << 40, 1ull << 40, 1000});
	IWritableTextureSource *src = w.source.get();
	src->beginFrame(0.05f);
	std::vector<u32> ids;
	for (int i = 0; i < 30; i++)
		ids.push_back(src->getTextureId("[fill:1x1:#0000" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
	for (size_t expected : {9u, 18u, 27u, 30u}) {
		size_t made = 0;
		for (u32 id : ids)
			made += w.made(id);
		EXPECT_EQ(made, expected);
		src->beginFrame(0.05f);
	}
}

// A texture that waits gets, when its upload fits the frame, a clear
// placeholder of its size at once, its bytes taken from the images'
// budget then; once made, the same texture holds the image, so that
// whoever kept it (an object's material, an item's mesh) shows it. One
// whose placeholder the budget refuses is refused when asked for.
TEST(TextureWork, APlaceholderKeptWhileWaitingIsMadeIntoTheTexture)
{
	constexpr size_t k_image = 100 * 100 * 4;
	constexpr u64 k_upload = 4 * 100 * 100;
	// A fill gone over six times more: 70,007 of work and its upload.
	auto heavy = [](int i) { return fill(i) + "^[invert:r^[invert:r^[invert:r^[invert:r^[invert:r^[invert:r"; };
	WorkWorld w({2 * k_fill_work + 2 * k_upload + 100, 1ull << 40, 1ull << 40, 0}, 3 * k_image);
	IWritableTextureSource *src = w.source.get();
	vxtest::LogCapture errors(LL_ERROR);
	src->beginFrame(0.05f);
	const u32 first = src->getTextureId(fill(1)), second = src->getTextureId(fill(2));
	ASSERT_TRUE(w.made(first) && w.made(second));
	const u32 third = src->getTextureId(heavy(3));
	video::ITexture *kept = src->getTexture(third);
	ASSERT_NE(kept, nullptr);
	EXPECT_TRUE(src->textureWaits(third));
	EXPECT_EQ(kept->getOriginalSize(), core::dimension2d<u32>(100, 100));
	EXPECT_EQ(w.firstPixel(third), 0u);
	EXPECT_EQ(src->imageBytesCharged(), 3 * k_image);
	// Past the budget: refused now, logged once, waiting for nothing.
	const u32 fourth = src->getTextureId(heavy(4));
	EXPECT_EQ(src->getTexture(fourth), nullptr);
	EXPECT_FALSE(src->textureWaits(fourth));
	EXPECT_EQ(errors.count("refused the texture \"" + heavy(4) + "\""), 1u);
	EXPECT_EQ(src->texturesWaiting(), 1u);

	src->beginFrame(0.05f);
	EXPECT_FALSE(src->textureWaits(third));
	EXPECT_EQ(src->getTexture(third), kept);
	// Six inversions of red: #000003 again.
	EXPECT_EQ(w.firstPixel(third), 0xff000003u);
	EXPECT_EQ(src->imageBytesCharged(), 3 * k_image);
	EXPECT_EQ(w.driver->getTextureCount(), 3u);
}
