// The item visuals cache over the real texture source, item definitions
// and item stacks, with PNG images written into a temporary texture pack:
// which stacks share a look, animation frames by the clock, stack colours
// from metadata, palette and definition, hostile metadata, and the
// owner-thread check.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding/png.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "client/textures/item_visuals_manager.h"
#include "client/textures/texture_source.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

void write_png(const std::string &path, u32 w, u32 h, const std::vector<u32> &argb)
{
	std::vector<u8> rgba;
	for (u32 c : argb) {
		rgba.push_back((u8)(c >> 16));
		rgba.push_back((u8)(c >> 8));
		rgba.push_back((u8)c);
		rgba.push_back((u8)(c >> 24));
	}
	ASSERT_TRUE(fs::safeWriteToFile(path, encodePNG(rgba.data(), w, h, 6)));
}

class ItemVisualsCache : public ::testing::Test
{
protected:
	ItemVisualsCache()
	{
		write_png(tree.file("A/apple.png"), 2, 2, std::vector<u32>(4, 0xFF00FF00));
		write_png(tree.file("A/apple_gold.png"), 2, 2, std::vector<u32>(4, 0xFFFFD700));
		write_png(tree.file("A/shine.png"), 2, 2, std::vector<u32>(4, 0x80FFFFFF));
		// Four frames of 4x4 stacked: the top pixel row tells them apart.
		std::vector<u32> strip;
		for (u32 frame = 0; frame < 4; ++frame)
			for (u32 i = 0; i < 16; ++i)
				strip.push_back(0xFF000000 | (frame * 40 + 10));
		write_png(tree.file("A/strip.png"), 4, 16, strip);
		// Palette entry i is blue i.
		std::vector<u32> palette;
		for (u32 i = 0; i < 256; ++i)
			palette.push_back(0xFF000000 | i);
		write_png(tree.file("A/dye.png"), 16, 16, palette);

		source.reset(createTextureSource(driver.get()));
		client = std::make_unique<ItemMeshTestClient>(source.get());

		ItemDefinition apple;
		apple.name = "t:apple";
		apple.inventory_image.name = "apple.png";
		apple.color = video::SColor(0xFF123456);
		client->addItem(apple);

		ItemDefinition wool = apple;
		wool.name = "t:wool";
		wool.palette_image = "dye.png";
		client->addItem(wool);

		ItemDefinition clock;
		clock.name = "t:clock";
		clock.inventory_image.name = "strip.png";
		clock.inventory_image.animation.type = TAT_VERTICAL_FRAMES;
		clock.inventory_image.animation.vertical_frames = {4, 4, 0.4f};
		client->addItem(clock);

		cache = &client->visuals();
	}

	ItemStack stack(const std::string &name,
			const std::vector<std::pair<std::string, std::string>> &meta = {})
	{
		ItemStack s(name, 1, 0, client->getItemDefManager());
		for (const auto &[key, value] : meta)
			s.metadata.setString(key, value);
		return s;
	}

	TexturePackTree tree;
	MemoryDriverHolder driver;
	std::unique_ptr<IWritableTextureSource> source;
	std::unique_ptr<ItemMeshTestClient> client;
	ItemVisualsManager *cache = nullptr;
};

TEST_F(ItemVisualsCache, OneEntryPerLookAndOneLogLineEach)
{
	LogCapture info(LL_INFO);
	const ItemStack plain = stack("t:apple");
	const ItemStack gold = stack("t:apple", {{"inventory_image", "apple_gold.png"}});
	const ItemStack named = stack("t:apple", {{"description", "Crunchy"}});
	const ItemStack overlaid = stack("t:apple", {{"inventory_overlay", "shine.png"}});

	const struct
	{
		const ItemStack *item;
		std::string key;
	} looks[] = {
			{&plain, "t:apple/apple.png"},
			{&gold, "t:apple/apple_gold.png"},
			{&named, "t:apple/apple.png"},
			{&overlaid, "t:apple/apple.png:shine.png"},
	};
	for (const auto &look : looks)
		EXPECT_EQ(ItemVisualsManager::cacheKey(*look.item, client->getItemDefManager()), look.key);

	auto *plain_entry = cache->createItemVisuals(plain, client.get());
	auto *gold_entry = cache->createItemVisuals(gold, client.get());
	EXPECT_NE(plain_entry, gold_entry);
	// Other metadata shares the plain look, and a second lookup makes nothing.
	EXPECT_EQ(cache->createItemVisuals(named, client.get()), plain_entry);
	EXPECT_EQ(cache->createItemVisuals(plain, client.get()), plain_entry);
	EXPECT_EQ(cache->size(), 2u);
	EXPECT_EQ(info.count("Lazily creating item texture and mesh for \"t:apple/apple.png\""), 1u);
	EXPECT_EQ(info.count("Lazily creating item texture and mesh for \"t:apple/apple_gold.png\""), 1u);

	// Each look shows its own image, in the inventory and on the mesh.
	video::ITexture *plain_texture = cache->getInventoryTexture(plain, client.get());
	video::ITexture *gold_texture = cache->getInventoryTexture(gold, client.get());
	ASSERT_NE(plain_texture, nullptr);
	ASSERT_NE(gold_texture, nullptr);
	EXPECT_NE(plain_texture, gold_texture);
	EXPECT_EQ(cache->getInventoryOverlayTexture(plain, client.get()), nullptr);
	EXPECT_NE(cache->getInventoryOverlayTexture(overlaid, client.get()), nullptr);
	ASSERT_NE(cache->getItemMesh(gold, client.get())->mesh, nullptr);

	cache->clear();
	EXPECT_EQ(cache->size(), 0u);
	cache->createItemVisuals(plain, client.get());
	EXPECT_EQ(info.count("Lazily creating item texture and mesh for \"t:apple/apple.png\""), 2u);
}

TEST_F(ItemVisualsCache, FramesFollowTheAnimationClock)
{
	// A still image: one frame, no animation, that frame at any time.
	const ItemStack apple = stack("t:apple");
	client->animation_time = 37.5f;
	EXPECT_EQ(cache->createItemVisuals(apple, client.get())->inventory_normal.frame_count, 1);
	EXPECT_EQ(cache->getInventoryAnimation(apple, client.get()), nullptr);
	EXPECT_EQ(cache->getInventoryTexture(apple, client.get()),
			(*cache->createItemVisuals(apple, client.get())->inventory_normal.frames)[0].texture);

	const ItemStack clock = stack("t:clock");
	const AnimationInfo *anim = cache->getInventoryAnimation(clock, client.get());
	ASSERT_NE(anim, nullptr);
	EXPECT_EQ(anim->frame_count, 4);
	EXPECT_EQ(anim->frame_length_ms, 100);
	const std::vector<FrameSpec> &frames = *anim->frames;
	const struct
	{
		f32 time;
		size_t frame;
	} cases[] = {{0.0f, 0}, {0.15f, 1}, {0.399f, 3}, {1.25f, 0}, {1.35f, 1}, {59.95f, 3}};
	for (const auto &c : cases) {
		client->animation_time = c.time;
		EXPECT_EQ(cache->getInventoryTexture(clock, client.get()), frames[c.frame].texture)
				<< "at " << c.time << " s";
	}
	// No overlay: neither frames nor an animation.
	EXPECT_EQ(cache->getInventoryOverlayAnimation(clock, client.get()), nullptr);
	EXPECT_EQ(cache->getInventoryOverlayTexture(clock, client.get()), nullptr);
}

TEST_F(ItemVisualsCache, StackColourFromMetadataPaletteOrDefinition)
{
	const struct
	{
		const char *item;
		const char *color;         // "" leaves it out
		const char *palette_index; // "" leaves it out
		u32 expected;
		size_t entries_made;
	} cases[] = {
			{"t:wool", "#FF0000", "7", 0xFFFF0000, 0},
			{"t:wool", "", "300", 0xFF0000FF, 1},
			{"t:wool", "", "-4", 0xFF000000, 1},
			{"t:wool", "", "abc", 0xFF000000, 1},
			{"t:wool", "", "17", 0xFF000011, 1},
			{"t:wool", "", "1e99", 0xFF000001, 1},
			{"t:wool", "not a colour", "9", 0xFF000009, 1},
			{"t:wool", "", "", 0xFF123456, 1},
			{"t:apple", "", "9", 0xFF123456, 1},
			{"t:apple", "#00FF0080", "", 0x8000FF00, 0},
	};
	for (const auto &c : cases) {
		cache->clear();
		std::vector<std::pair<std::string, std::string>> meta;
		if (*c.color)
			meta.emplace_back("color", c.color);
		if (*c.palette_index)
			meta.emplace_back("palette_index", c.palette_index);
		EXPECT_EQ(cache->getItemstackColor(stack(c.item, meta), client.get()).color, c.expected)
				<< c.item << " color \"" << c.color << "\" index \"" << c.palette_index << "\"";
		EXPECT_EQ(cache->size(), c.entries_made) << c.item << " \"" << c.color << "\"";
	}
}

TEST_F(ItemVisualsCache, HostileMetadataIsDrawnOrSkipped)
{
	LogCapture errors(LL_ERROR);
	// A number of 10 kB saturates instead of overflowing.
	EXPECT_EQ(parsePaletteIndex(std::string(10000, '9')), 255);
	EXPECT_EQ(parsePaletteIndex("-" + std::string(10000, '9')), 0);
	EXPECT_EQ(parsePaletteIndex(" 12"), 12);
	EXPECT_EQ(cache->getItemstackColor(stack("t:wool", {{"palette_index", std::string(10000, '9')}}),
						  client.get()).color, 0xFF0000FFu);

	// Images that name nothing or cannot be made get an entry of their
	// own, still and without animation; whatever the texture source makes
	// of them is drawn.
	for (const char *image : {"missing.png", "[brighten", "apple.png^[invalidmodifier"}) {
		const ItemStack s = stack("t:apple", {{"inventory_image", image}});
		auto *entry = cache->createItemVisuals(s, client.get());
		EXPECT_LE(entry->inventory_normal.frame_count, 1) << image;
		EXPECT_EQ(cache->getInventoryAnimation(s, client.get()), nullptr) << image;
		cache->getInventoryTexture(s, client.get());
		cache->getItemMesh(s, client.get());
	}
	// An unknown item draws as the unknown item, never crashes.
	EXPECT_NE(cache->getItemMesh(stack("t:nothing"), client.get()), nullptr);
}

TEST_F(ItemVisualsCache, ManyLooksEachKeepTheirEntryUntilCleared)
{
	// Entries are handed out by pointer for the frame: they are never
	// evicted behind a caller's back, only by clear().
	auto distinct_image = [](int i) {
		return "apple.png^[opacity:" + std::to_string(i % 256) + "^[opacity:" +
				std::to_string(255 - i / 256);
	};
	const ItemStack first = stack("t:apple", {{"inventory_image", distinct_image(0)}});
	auto *kept = cache->createItemVisuals(first, client.get());
	for (int i = 1; i < 2000; ++i)
		cache->createItemVisuals(stack("t:apple", {{"inventory_image", distinct_image(i)}}),
				client.get());
	EXPECT_EQ(cache->size(), 2000u);
	EXPECT_EQ(cache->createItemVisuals(first, client.get()), kept);
	cache->clear();
	EXPECT_EQ(cache->size(), 0u);
}

using ItemVisualsCacheDeathTest = ItemVisualsCache;

TEST_F(ItemVisualsCacheDeathTest, AnotherThreadEndsTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				std::thread other([&] { cache->createItemVisuals(stack("t:apple"), client.get()); });
				other.join();
			},
			"std::this_thread::get_id\\(\\) == m_main_thread");
}

} // namespace
