// The texture source on a memory-texture driver over a temporary texture
// pack: ids, names and failures, mesh filter names, the image cache,
// rebuilding when the server's images arrive, array textures and palettes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/held_bytes.h"
#include "client/textures/texture_source.h"
#include "engine/video/IVideoDriver.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/client/textures/texture_test_images.h"
#include "tests/support/log_capture.h"

namespace
{

using vxtest::argb_image;
using vxtest::filled_image;
using vxtest::MemoryTexture;

constexpr u32 k_texture_red = 0xffff0000, k_texture_green = 0xff00ff00, k_texture_blue = 0xff0000ff;

// A texture pack (A), a base pack and a memory driver; the source is made
// by the test so that settings can be chosen first.
class TextureSourceWorld
{
public:
	TextureSourceWorld()
	{
		// stone.png in the user's pack, dirt.png only in the base pack:
		// an image the server sends under dirt.png replaces it.
		writePng(tree.file("A/stone.png"), filled_image(16, 16, k_texture_green).get());
		writePng(tree.basePack() + "/dirt.png", filled_image(16, 16, k_texture_red).get());
		writePng(tree.file("A/sand.png"), filled_image(16, 16, 0xffffff00).get());
		writePng(tree.file("A/gravel.png"), filled_image(16, 16, 0xff808080).get());
	}
	void writePng(const std::string &path, video::IImage *image)
	{
		ASSERT_TRUE(driver->writeImageToFile(image, io::path(path.c_str())));
	}
	IWritableTextureSource *make(size_t image_budget = SourceImageCache::DEFAULT_BUDGET,
			HeldBytesAccount *held = nullptr)
	{
		source.reset(createTextureSource(driver.get(), image_budget, held));
		return source.get();
	}
	MemoryTexture *memory(video::ITexture *texture) { return dynamic_cast<MemoryTexture *>(texture); }

	vxtest::TexturePackTree tree;
	vxtest::MemoryDriverHolder driver;
	std::unique_ptr<IWritableTextureSource> source;
};

TEST(TextureSourceTable, IdsNamesAndFailures)
{
	TextureSourceWorld w;
	ITextureSource *src = w.make();
	vxtest::LogCapture warnings(LL_WARNING);
	vxtest::LogCapture errors(LL_ERROR);

	// The empty name: id 0 and no texture, nothing generated.
	EXPECT_EQ(src->getTextureId(""), 0u);
	u32 id = 99;
	EXPECT_EQ(src->getTexture("", &id), nullptr);
	EXPECT_EQ(id, 0u);
	EXPECT_EQ(w.driver->getTextureCount(), 0u);

	const u32 stone = src->getTextureId("stone.png");
	EXPECT_EQ(stone, 1u);
	EXPECT_EQ(src->getTextureId("stone.png"), stone);
	video::ITexture *stone_texture = src->getTexture("stone.png", &id);
	EXPECT_EQ(id, stone);
	ASSERT_NE(stone_texture, nullptr);
	EXPECT_EQ(w.memory(stone_texture)->firstPixel(), k_texture_green);
	EXPECT_EQ(src->getTextureName(stone), "stone.png");

	// A string that makes no image still takes an id, once.
	const u32 bad = src->getTextureId("[brighten");
	EXPECT_EQ(bad, 2u);
	EXPECT_EQ(src->getTextureId("[brighten"), bad);
	EXPECT_EQ(src->getTexture(bad), nullptr);
	EXPECT_EQ(warnings.count("generateTexture(): failed to upload texture \"[brighten\""), 1u);
	EXPECT_EQ(w.driver->getTextureCount(), 1u);

	// Ids at and past the end.
	EXPECT_EQ(src->getTexture(3u), nullptr);
	errors.clear();
	EXPECT_EQ(src->getTextureName(3), "");
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{
			"TextureSource::getTextureName(): id=3 >= m_textureinfo_cache.size()=3"}));
}

TEST(TextureSourceTable, MeshFilterNamesFollowTheFourSettings)
{
	const char *keys[] = {"mip_map", "trilinear_filter", "bilinear_filter", "anisotropic_filter"};
	// -1: all four off.
	for (int on = -1; on < 4; ++on) {
		SCOPED_TRACE(on);
		TextureSourceWorld w;
		for (int k = 0; k < 4; ++k)
			g_settings->set(keys[k], k == on ? "true" : "false");
		ITextureSource *src = w.make();
		u32 id = 0;
		src->getTextureForMesh("stone.png", &id);
		EXPECT_EQ(src->getTextureName(id),
				on < 0 ? "stone.png" : "stone.png^[applyfiltersformesh");
		EXPECT_EQ(src->needFilterForMesh(), on >= 0);
		src->getTextureForMesh("", &id);
		EXPECT_EQ(id, 0u);
		w.source.reset();
		for (const char *key : keys)
			g_settings->remove(key);
	}
}

TEST(TextureSourceTable, ImageCacheKeepsImagesOnlyWhileOn)
{
	TextureSourceWorld w;
	ITextureSource *src = w.make();
	// A missing name becomes a random colour each time it is generated:
	// equal colours show that the image was kept.
	mysrand(77);
	src->setImageCaching(true);
	const video::SColor first = src->getTextureAverageColor("missing.png");
	EXPECT_EQ(src->getTextureAverageColor("missing.png").color, first.color);
	EXPECT_EQ(src->getTextureDimensions("missing.png"), core::dimension2d<u32>(1, 1));
	src->setImageCaching(false);
	EXPECT_NE(src->getTextureAverageColor("missing.png").color, first.color);

	EXPECT_EQ(src->getTextureAverageColor("stone.png").color, k_texture_green);
	EXPECT_EQ(src->getTextureDimensions("stone.png^[resize:8x4"), core::dimension2d<u32>(8, 4));
	EXPECT_EQ(src->getTextureAverageColor("").color, 0u);
	EXPECT_EQ(src->getTextureDimensions(""), core::dimension2d<u32>(0, 0));
	EXPECT_EQ(src->getTextureDimensions("[brighten"), core::dimension2d<u32>(0, 0));
	// Neither query registers a texture.
	EXPECT_EQ(w.driver->getTextureCount(), 0u);
}

// The least alpha of a texture string's image, as the all-faces rule
// reads it, without registering a texture.
TEST(TextureSourceTable, LeastAlphaOfGeneratedImages)
{
	TextureSourceWorld w;
	w.writePng(w.tree.file("A/leaves.png"), argb_image(2, 1, {0xe6102030u, 0xf0102030u}).get());
	w.writePng(w.tree.file("A/holes.png"), argb_image(2, 1, {0xff102030u, 0x00102030u}).get());
	ITextureSource *src = w.make();
	EXPECT_EQ(src->getTextureMinAlpha("stone.png"), 255);
	EXPECT_EQ(src->getTextureMinAlpha("leaves.png"), 0xe6);
	EXPECT_EQ(src->getTextureMinAlpha("holes.png"), 0);
	// The opaque pixel of the overlay covers the least of the base.
	EXPECT_EQ(src->getTextureMinAlpha("leaves.png^holes.png"), 0xf0);
	EXPECT_EQ(src->getTextureMinAlpha(""), 0);
	EXPECT_EQ(w.driver->getTextureCount(), 0u);
}

TEST(TextureSourceTable, ImagesNoLargerThanTheDriverTakes)
{
	TextureSourceWorld w;
	w.driver->setMaxTextureSize(64);
	ITextureSource *src = w.make();
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_EQ(src->getTextureDimensions("stone.png^[resize:64x64"), core::dimension2d<u32>(64, 64));
	EXPECT_EQ(errors.lines().size(), 0u);
	// The part fails; the base stays as it was.
	video::ITexture *texture = src->getTexture("stone.png^[resize:65x64");
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(texture->getSize(), core::dimension2d<u32>(16, 16));
	EXPECT_EQ(errors.count("generateImagePart(): an image of 65x64 is larger than allowed"), 1u);
}

// Textures made from texture strings share the images' budget with the
// source images: a server's thousands of "[fill" or "[combine" strings stop
// making textures at the budget (each refused once in the log), and a
// texture made again gives back what its old image took.
TEST(TextureSourceTable, TexturesFromStringsShareTheImagesBudget)
{
	TextureSourceWorld w;
	// Four textures of 256 x 256 (256 KiB each) fill the budget.
	IWritableTextureSource *src = w.make(1 << 20);
	vxtest::LogCapture errors(LL_ERROR);
	auto fill = [](int i) { return "[fill:256x256:#" + std::string(i < 10 ? "00000" : "0000") + std::to_string(i); };
	for (int i = 0; i < 4; i++)
		EXPECT_NE(src->getTexture(fill(i)), nullptr) << i;
	EXPECT_EQ(src->getTexture(fill(4)), nullptr);
	EXPECT_EQ(src->getTexture(fill(5)), nullptr);
	EXPECT_EQ(src->getTexture(fill(4)), nullptr);
	EXPECT_EQ(w.driver->getTextureCount(), 4u);
	size_t refusals = 0;
	for (const std::string &line : errors.lines())
		refusals += line.find("refused the texture") != std::string::npos;
	EXPECT_EQ(refusals, 2u);

	// Made again, each counts its new image only.
	src->rebuildImagesAndTextures();
	for (int i = 0; i < 4; i++)
		EXPECT_NE(src->getTexture(fill(i)), nullptr) << i;
	// A source image still fits beside them only within the budget.
	EXPECT_EQ(src->getTexture("stone.png"), nullptr);
}

// Images kept while node visuals are filled take the budget's spare bytes:
// past it the newest is used once and not kept (logged once), and what must
// be kept (textures, source images) makes the cache give way, oldest
// first. Turning the cache off gives its bytes back.
TEST(TextureSourceTable, ImagesKeptForReuseShareTheImagesBudget)
{
	TextureSourceWorld w;
	constexpr size_t k_image = 256 * 256 * 4;
	IWritableTextureSource *src = w.make(4 * k_image);
	vxtest::LogCapture errors(LL_ERROR);
	auto fill = [](int i) { return "[fill:256x256:#00000" + std::to_string(i); };
	src->setImageCaching(true);
	for (int round = 0; round < 2; round++) {
		for (int i = 0; i < 6; i++)
			EXPECT_EQ(src->getTextureDimensions(fill(i)), core::dimension2d<u32>(256, 256)) << i;
	}
	EXPECT_EQ(src->imageBytesCharged(), 4 * k_image);
	EXPECT_EQ(errors.count("not keeping the image \"" + fill(4) + "\""), 1u);
	EXPECT_EQ(errors.count("not keeping the image \"" + fill(5) + "\""), 1u);
	EXPECT_EQ(errors.count("not keeping the image"), 2u);

	// Two textures and a source file from the pack still fit: the oldest
	// kept images make room.
	EXPECT_NE(src->getTexture(fill(2)), nullptr);
	EXPECT_NE(src->getTexture(fill(3)), nullptr);
	EXPECT_NE(src->getTexture("stone.png"), nullptr);
	// Two textures, fill(3) and stone.png's image kept, its source image and
	// its texture: fill(0), fill(1) and fill(2) gave way.
	EXPECT_EQ(src->imageBytesCharged(), 3 * k_image + 3 * 16 * 16 * 4);
	EXPECT_EQ(errors.count("refused"), 0u);

	src->setImageCaching(false);
	EXPECT_EQ(src->imageBytesCharged(), 2 * k_image + 2 * 16 * 16 * 4);
	// The cache was off, so nothing of the two measured again stays.
	EXPECT_EQ(src->getTextureDimensions(fill(0)), core::dimension2d<u32>(256, 256));
	EXPECT_EQ(src->imageBytesCharged(), 2 * k_image + 2 * 16 * 16 * 4);
}

// In a game the images and textures are charged to the one account of what
// the server made the client hold, beside its media: what the media took
// is not there for images, what images took is not there for media, the
// images kept to save work give way to either, and the texture source
// gives back all it held when it goes.
TEST(TextureSourceTable, ImagesShareTheAccountOfWhatTheServerMadeTheClientHold)
{
	constexpr size_t k_image = 256 * 256 * 4;
	HeldBytesAccount held(4 * k_image);
	TextureSourceWorld w;
	IWritableTextureSource *src = w.make(SourceImageCache::DEFAULT_BUDGET, &held);
	vxtest::LogCapture errors(LL_ERROR);
	auto fill = [](int i) { return "[fill:256x256:#00000" + std::to_string(i); };

	HeldBytes media = HeldBytes::take(held, 2 * k_image);
	ASSERT_TRUE(media);
	ASSERT_NE(src->getTexture(fill(0)), nullptr);
	ASSERT_NE(src->getTexture(fill(1)), nullptr);
	EXPECT_EQ(held.held(), 4 * k_image);
	EXPECT_EQ(src->getTexture(fill(2)), nullptr);
	EXPECT_EQ(errors.count("refused the texture \"" + fill(2) + "\""), 1u);
	EXPECT_EQ(errors.count("would pass what the server may make the client hold (1 MiB, 1 MiB held)"), 1u);
	// The images in the account leave no room for more media.
	EXPECT_FALSE(HeldBytes::take(held, 1));

	// Given back, the room is there for the next texture.
	media.reset();
	ASSERT_NE(src->getTexture(fill(3)), nullptr);
	EXPECT_EQ(held.held(), 3 * k_image);
	EXPECT_EQ(src->imageBytesCharged(), 3 * k_image);

	// A kept image uses the room left; media taking it make it give way.
	src->setImageCaching(true);
	EXPECT_EQ(src->getTextureDimensions(fill(5)), core::dimension2d<u32>(256, 256));
	EXPECT_EQ(held.held(), 4 * k_image);
	media = HeldBytes::take(held, k_image);
	EXPECT_TRUE(media);
	EXPECT_EQ(src->imageBytesCharged(), 3 * k_image);
	EXPECT_EQ(held.held(), 4 * k_image);
	// A second kept image finds no room and pushes nothing out.
	EXPECT_EQ(src->getTextureDimensions(fill(6)), core::dimension2d<u32>(256, 256));
	EXPECT_EQ(held.held(), 4 * k_image);
	EXPECT_TRUE(media);
	src->setImageCaching(false);

	w.source.reset();
	EXPECT_EQ(held.held(), k_image);
	// Nothing is asked of the texture source once it is gone.
	media.reset();
	EXPECT_FALSE(HeldBytes::take(held, 5 * k_image));
	EXPECT_TRUE(HeldBytes::take(held, 4 * k_image));
}

// With the budget full of textures, an image measured while the cache is
// on is made once: its size is answered again and its texture refused
// without making it a second time (the missing name inside it is looked up
// once).
TEST(TextureSourceTable, AnImageTheCacheCouldNotKeepIsMadeOnce)
{
	TextureSourceWorld w;
	constexpr size_t k_image = 256 * 256 * 4;
	IWritableTextureSource *src = w.make(4 * k_image);
	for (int i = 0; i < 4; i++)
		ASSERT_NE(src->getTexture("[fill:256x256:#00000" + std::to_string(i)), nullptr);
	vxtest::LogCapture errors(LL_ERROR);
	const std::string name = "[fill:256x256:#000009^missing_x.png";
	src->setImageCaching(true);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(src->getTextureDimensions(name), core::dimension2d<u32>(256, 256));
	EXPECT_EQ(src->getTexture(name), nullptr);
	EXPECT_EQ(errors.count("Could not load image \"missing_x.png\""), 1u);
	EXPECT_EQ(errors.count("not keeping the image \"" + name + "\""), 1u);
	EXPECT_EQ(errors.count("refused the texture \"" + name + "\""), 1u);
	src->setImageCaching(false);
	EXPECT_EQ(src->imageBytesCharged(), 4 * k_image);
}

// A source image replaced again and again: each rebuild of the same size
// reuses its texture and charges nothing more; one of another size puts
// the old texture in the trash, which stays charged since it stays in the
// driver.
TEST(TextureSourceRebuild, ReplacedImagesLeaveTheBudgetAsTheyFoundIt)
{
	TextureSourceWorld w;
	IWritableTextureSource *src = w.make();
	constexpr size_t k_resized = 32 * 32 * 4;
	ASSERT_NE(src->getTexture("dirt.png^[resize:32x32"), nullptr);
	// The base pack's 16 x 16 dirt.png and the texture.
	EXPECT_EQ(src->imageBytesCharged(), 16 * 16 * 4 + k_resized);
	for (int i = 0; i < 3; i++) {
		src->insertSourceImage("dirt.png", filled_image(16, 16, k_texture_blue + i).get());
		EXPECT_EQ(src->imageBytesCharged(), 16 * 16 * 4 + k_resized) << i;
	}
	EXPECT_EQ(w.driver->getTextureCount(), 1u);

	src->insertSourceImage("dirt.png", filled_image(8, 8, k_texture_blue).get());
	// The texture of [resize keeps its size; the image shrank.
	EXPECT_EQ(src->imageBytesCharged(), 8 * 8 * 4 + k_resized);
	ASSERT_NE(src->getTexture("dirt.png"), nullptr);
	src->insertSourceImage("dirt.png", filled_image(4, 4, k_texture_blue).get());
	// dirt.png's 8 x 8 texture went to the trash and is still held.
	EXPECT_EQ(w.driver->getTextureCount(), 3u);
	EXPECT_EQ(src->imageBytesCharged(), 4 * 4 * 4 + k_resized + 8 * 8 * 4 + 4 * 4 * 4);
}

TEST(TextureSourceTable, KnownSourceImages)
{
	TextureSourceWorld w;
	IWritableTextureSource *src = w.make();
	EXPECT_TRUE(src->isKnownSourceImage("stone.png"));
	EXPECT_TRUE(src->isKnownSourceImage("dirt.png"));
	EXPECT_FALSE(src->isKnownSourceImage("server_only.png"));
	src->insertSourceImage("server_only.png", filled_image(2, 2, k_texture_blue).get());
	EXPECT_TRUE(src->isKnownSourceImage("server_only.png"));
	EXPECT_FALSE(src->isKnownSourceImage("../A/stone.png"));
}

TEST(TextureSourceRebuild, InsertRebuildsExactlyTheTexturesThatReadTheImage)
{
	TextureSourceWorld w;
	IWritableTextureSource *src = w.make();
	video::ITexture *dirt = src->getTexture("dirt.png");
	video::ITexture *stone = src->getTexture("stone.png");
	video::ITexture *over = src->getTexture("stone.png^[resize:8x8^dirt.png");
	u32 array_id = 0;
	ASSERT_NE(src->addArrayTexture({"dirt.png", "stone.png"}, &array_id), nullptr);
	ASSERT_NE(dirt, nullptr);
	ASSERT_EQ(w.memory(dirt)->firstPixel(), k_texture_red);
	ASSERT_EQ(w.memory(over)->firstPixel(), k_texture_red);

	vxtest::LogCapture verbose(LL_VERBOSE);
	vxtest::LogCapture info(LL_INFO);
	src->insertSourceImage("dirt.png", filled_image(16, 16, k_texture_blue).get());
	// Two 2D textures and the array (which refuses) read dirt.png.
	EXPECT_EQ(verbose.count("TextureSource: inserting \"dirt.png\" caused rebuild of 3 textures."), 1u);
	EXPECT_EQ(info.count("TextureSource::rebuildTexture(): Refusing to rebuild array texture"), 1u);
	// Same size: updated in place.
	EXPECT_EQ(src->getTexture("dirt.png"), dirt);
	EXPECT_EQ(w.memory(dirt)->firstPixel(), k_texture_blue);
	EXPECT_EQ(w.memory(src->getTexture("stone.png^[resize:8x8^dirt.png"))->firstPixel(), k_texture_blue);
	EXPECT_EQ(src->getTexture("stone.png"), stone);
	EXPECT_EQ(w.memory(stone)->firstPixel(), k_texture_green);
	// The array keeps the layers it was made with.
	EXPECT_EQ(w.memory(src->getTexture(array_id))->firstPixel(0), k_texture_red);

	// Another size: a new texture, the old one in the trash (still in the
	// driver until the source goes).
	const u32 before = w.driver->getTextureCount();
	src->insertSourceImage("dirt.png", filled_image(32, 32, k_texture_green).get());
	video::ITexture *bigger = src->getTexture("dirt.png");
	EXPECT_NE(bigger, dirt);
	EXPECT_EQ(bigger->getSize(), core::dimension2d<u32>(32, 32));
	EXPECT_EQ(w.memory(bigger)->firstPixel(), k_texture_green);
	// The overlay grew to the larger image too.
	EXPECT_EQ(src->getTexture("stone.png^[resize:8x8^dirt.png")->getSize(), core::dimension2d<u32>(32, 32));
	EXPECT_EQ(w.driver->getTextureCount(), before + 2);

	info.clear();
	w.source.reset();
	EXPECT_TRUE(info.contains("~TextureSource() before cleanup: " + std::to_string(before + 2) + " after: 0"))
			<< testing::PrintToString(info.lines());
}

TEST(TextureSourceRebuild, UserPackBeatsTheServerAndNothingIsRebuilt)
{
	TextureSourceWorld w;
	IWritableTextureSource *src = w.make();
	video::ITexture *stone = src->getTexture("stone.png");
	vxtest::LogCapture verbose(LL_VERBOSE);
	src->insertSourceImage("stone.png", filled_image(16, 16, k_texture_blue).get());
	// The pack's file stays the source image; the rebuild shows it.
	EXPECT_EQ(w.memory(stone)->firstPixel(), k_texture_green);
}

TEST(TextureSourceRebuild, RebuildAllAndAFailingLock)
{
	TextureSourceWorld w;
	IWritableTextureSource *src = w.make();
	video::ITexture *sand = src->getTexture("sand.png");
	src->getTexture("gravel.png");
	src->getTexture("[brighten");
	src->addArrayTexture({"sand.png"});

	vxtest::LogCapture info(LL_INFO);
	vxtest::LogCapture warnings(LL_WARNING);
	src->rebuildImagesAndTextures();
	EXPECT_EQ(info.count("TextureSource: recreating 4 textures"), 1u);
	EXPECT_EQ(src->getTexture("sand.png"), sand);

	w.driver->setLockFails(true);
	warnings.clear();
	src->rebuildImagesAndTextures();
	EXPECT_EQ(warnings.count("TextureSource::rebuildTexture(): lock failed for \"sand.png\""), 1u);
	EXPECT_EQ(src->getTexture("sand.png"), sand);
}

TEST(TextureSourceArrays, NamesIdsAndFailures)
{
	TextureSourceWorld w;
	IWritableTextureSource *src = w.make();
	for (const char *name : {"stone.png", "dirt.png", "sand.png", "gravel.png"})
		src->getTextureId(name);

	const std::vector<std::string> layers = {"stone.png", "dirt.png", "sand.png", "gravel.png"};
	u32 first = 0, second = 0;
	video::ITexture *a = src->addArrayTexture(layers, &first);
	video::ITexture *b = src->addArrayTexture(layers, &second);
	EXPECT_EQ(first, 5u);
	EXPECT_EQ(second, 6u);
	ASSERT_NE(a, nullptr);
	EXPECT_NE(a, b);
	EXPECT_EQ(src->getTextureName(5), "array#5 16x16x4");
	EXPECT_EQ(a->getType(), video::ETT_2D_ARRAY);
	EXPECT_EQ(w.memory(a)->layers(), 4u);
	EXPECT_EQ(w.memory(a)->firstPixel(1), k_texture_red);

	vxtest::LogCapture errors(LL_ERROR);
	u32 id = 77;
	EXPECT_EQ(src->addArrayTexture({"stone.png", "[brighten", "sand.png"}, &id), nullptr);
	EXPECT_EQ(id, 0u);
	EXPECT_EQ(errors.count("generateArrayTexture(): one of 3 images failed to generate, aborting."), 1u);
	EXPECT_EQ(src->getTexture(7u), nullptr);

	// An empty list asks for nothing.
	id = 77;
	EXPECT_EQ(src->addArrayTexture({}, &id), nullptr);
	EXPECT_EQ(id, 77u);

	// Layers the driver refuses (sizes differ): an entry without texture,
	// and nothing of the layers kept charged.
	vxtest::LogCapture warnings(LL_WARNING);
	const size_t charged = src->imageBytesCharged();
	EXPECT_EQ(src->addArrayTexture({"stone.png", "stone.png^[resize:4x4"}, &id), nullptr);
	EXPECT_EQ(id, 7u);
	EXPECT_EQ(warnings.count("generateArrayTexture(): failed to upload texture \"array#7 16x16x2\""), 1u);
	EXPECT_EQ(src->imageBytesCharged(), charged);
}

struct PaletteCase
{
	const char *label;
	u32 width, height;
	bool larger_warning, power_warning;
};

TEST(TextureSourcePalettes, ColoursRepeatedToFill256)
{
	const PaletteCase cases[] = {
		{"4x4", 4, 4, false, false},
		{"20x20", 20, 20, true, false},
		{"3x1", 3, 1, false, true},
		{"400x250", 400, 250, true, false},
	};
	for (const PaletteCase &c : cases) {
		SCOPED_TRACE(c.label);
		TextureSourceWorld w;
		IWritableTextureSource *src = w.make();
		const u32 n = c.width * c.height;
		std::vector<u32> pixels(n);
		for (u32 i = 0; i < n; ++i)
			pixels[i] = 0xff000000u | (i * 2654435761u >> 8);
		const std::string name = std::string("palette_") + c.label + ".png";
		src->insertSourceImage(name, argb_image(c.width, c.height, pixels).get());

		vxtest::LogCapture warnings(LL_WARNING);
		Palette *palette = src->getPalette(name);
		ASSERT_NE(palette, nullptr);
		ASSERT_EQ(palette->size(), 256u);
		const u32 used = n < 256 ? n : 256;
		const u32 step = 256 / used;
		for (u32 i = 0; i < used * step; ++i)
			ASSERT_EQ((*palette)[i].color, pixels[i / step]) << i;
		for (u32 i = used * step; i < 256; ++i)
			EXPECT_EQ((*palette)[i].color, 0xffffffffu);
		EXPECT_EQ(warnings.count("is larger than 256 pixels, using the first 256."), c.larger_warning ? 1u : 0u);
		EXPECT_EQ(warnings.count("does not contain power of two pixels."), c.power_warning ? 1u : 0u);
		EXPECT_EQ(src->getPalette(name), palette);
	}
}

TEST(TextureSourcePalettes, MissingAndEmptyNames)
{
	TextureSourceWorld w;
	IWritableTextureSource *src = w.make();
	vxtest::LogCapture warnings(LL_WARNING);
	EXPECT_EQ(src->getPalette(""), nullptr);
	EXPECT_EQ(src->getPalette("[brighten"), nullptr);
	EXPECT_EQ(warnings.count("TextureSource::getPalette(): palette \"[brighten\" could not be loaded."), 1u);
	// Nothing stored: the next call tries again.
	EXPECT_EQ(src->getPalette("[brighten"), nullptr);
	EXPECT_EQ(warnings.count("could not be loaded."), 2u);

	// An image without pixels makes no image, so no palette.
	video::IImage *empty = new video::CImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(0, 0));
	src->insertSourceImage("empty.png", empty);
	empty->drop();
	warnings.clear();
	EXPECT_EQ(src->getPalette("empty.png"), nullptr);
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"TextureSource::getPalette(): palette \"empty.png\" could not be loaded."}));
}

} // namespace
