// Node boxes, tiles and the node definition record: what readers keep,
// clamp and replace, the optional tail of older streams, the forms for
// older peers, and truncation anywhere.
#include <gtest/gtest.h>

#include <sstream>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "tests/support/node_features.h"
#include "world/nodes/node_visuals.h"
#include "world/nodes/nodedef.h"

using vxtest::busy_features;
using vxtest::unhex;

namespace
{

template <typename T>
std::string bytes_of(const T &record, u16 protocol_version = 44)
{
	std::ostringstream os(std::ios::binary);
	record.serialize(os, protocol_version);
	return os.str();
}

ContentFeatures read_features(const std::string &bytes, u16 protocol_version = 44)
{
	ContentFeatures f;
	std::istringstream is(bytes, std::ios::binary);
	f.deSerialize(is, protocol_version);
	return f;
}

} // namespace

TEST(NodeBox, WallmountedDefaultReadsBackEqual)
{
	NodeBox box;
	box.type = NODEBOX_WALLMOUNTED;
	const std::string bytes = bytes_of(box);
	EXPECT_EQ(bytes.size(), 2u + 72u);

	NodeBox read;
	std::istringstream is(bytes);
	read.deSerialize(is);
	EXPECT_EQ(read.type, NODEBOX_WALLMOUNTED);
	const NodeBox defaults;
	EXPECT_EQ(read.wall_top, defaults.wall_top);
	EXPECT_EQ(read.wall_bottom, defaults.wall_bottom);
	EXPECT_EQ(read.wall_side, defaults.wall_side);
}

TEST(NodeBox, UnknownTypeIsRegularAndConsumesNothingMore)
{
	std::istringstream is(unhex("06 09 00 01 02"));
	NodeBox box;
	box.type = NODEBOX_FIXED;
	box.fixed.push_back(NodeBoxBox());
	box.deSerialize(is);
	EXPECT_EQ(box.type, NODEBOX_REGULAR);
	EXPECT_TRUE(box.fixed.empty());
	EXPECT_EQ(is.tellg(), 2);
}

TEST(NodeBox, InvertedCornersAndConnectedListsSurvive)
{
	NodeBox box;
	box.type = NODEBOX_CONNECTED;
	box.connected = std::make_shared<NodeBoxConnected>();
	box.fixed = {NodeBoxBox(1, 1, 1, -1, -1, -1)};
	box.connected->connect_left = {NodeBoxBox(0, 0, 0, 1, 1, 1)};
	box.connected->disconnected_sides = {NodeBoxBox(2, 2, 2, 3, 3, 3),
			NodeBoxBox(4, 4, 4, 5, 5, 5)};

	std::istringstream is(bytes_of(box));
	NodeBox read;
	read.deSerialize(is);
	ASSERT_EQ(read.type, NODEBOX_CONNECTED);
	ASSERT_TRUE(read.connected);
	EXPECT_EQ(read.fixed, box.fixed);
	EXPECT_EQ(read.connected->connect_left, box.connected->connect_left);
	EXPECT_EQ(read.connected->disconnected_sides, box.connected->disconnected_sides);
	EXPECT_TRUE(read.connected->connect_top.empty());
}

TEST(NodeBox, CopiesShareConnectedAndResetReleasesIt)
{
	NodeBox box;
	box.type = NODEBOX_CONNECTED;
	box.connected = std::make_shared<NodeBoxConnected>();
	NodeBox copy = box;
	EXPECT_EQ(copy.connected, box.connected);
	copy.reset();
	EXPECT_FALSE(copy.connected);
	EXPECT_EQ(box.connected.use_count(), 1);
}

TEST(TileDef, OldPeersGetABaseImageBeforeGeneratedNames)
{
	struct Case
	{
		const char *name;
		const char *at39;
	};
	const Case cases[] = {
		{"[combine:16x16:0,0=a.png", "[combine:16x16:0,0=a.png"},
		{"[inventorycube{a{b{c", "[inventorycube{a{b{c"},
		{"[lowpart:50:a.png", "[lowpart:50:a.png"},
		{"[png:abc", "blank.png^[png:abc"},
		{"[combine", "blank.png^[combine"},
		{"stone.png^[brighten", "stone.png^[brighten"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TileDef tile;
		tile.name = c.name;
		for (u16 proto : {39, 40}) {
			std::istringstream is(bytes_of(tile, proto));
			TileDef read;
			read.deSerialize(is, proto);
			EXPECT_EQ(read.name, proto == 39 ? c.at39 : c.name);
		}
	}
}

TEST(TileDef, ReadReplacesFlagsAndKeepsAlpha)
{
	TileDef tile;
	tile.color = video::SColor(0x40FFFFFF);
	tile.scale = 9;
	tile.align_style = ALIGN_STYLE_USER_DEFINED;
	// No backface culling, colour 1 2 3, align style 5 (unknown).
	std::istringstream is(unhex("06 00 00 00 00 2E 01 02 03 05"));
	tile.deSerialize(is, 44);
	EXPECT_FALSE(tile.backface_culling);
	EXPECT_TRUE(tile.tileable_horizontal);
	EXPECT_TRUE(tile.has_color);
	EXPECT_EQ(tile.color, video::SColor(0x40010203));
	EXPECT_EQ(tile.scale, 0);
	EXPECT_EQ(tile.align_style, ALIGN_STYLE_NODE);
}

TEST(ContentFeatures, DefaultRecord)
{
	const ContentFeatures f;
	EXPECT_EQ(f.groups, (ItemGroupList{{"dig_immediate", 2}}));
	EXPECT_EQ(f.alpha, ALPHAMODE_OPAQUE);
	EXPECT_EQ(f.sound_dig.name, "__group");
	EXPECT_EQ(f.node_dig_prediction, "air");
	EXPECT_EQ(f.liquid_alternative_flowing_id, CONTENT_IGNORE);
	EXPECT_EQ(f.leveled_max, 127);
	EXPECT_EQ(f.liquid_range, 8);
	EXPECT_TRUE(f.walkable);
	EXPECT_TRUE(f.rightclickable);
	EXPECT_EQ(f.pointable, POINTABLE);
}

TEST(ContentFeatures, RoundTripsDefaultAndBusyRecords)
{
	for (u16 proto : {40, 41, 44}) {
		SCOPED_TRACE(proto);
		const std::string plain = bytes_of(ContentFeatures(), proto);
		ContentFeatures read = read_features(plain, proto);
		EXPECT_EQ(read.groups, (ItemGroupList{{"dig_immediate", 2}}));
		EXPECT_EQ(bytes_of(read, proto), plain);

		const ContentFeatures busy = busy_features();
		const std::string busy_bytes = bytes_of(busy, proto);
		ContentFeatures busy_read;
		busy_read.name = "something else";
		busy_read.groups = {{"stale", 1}};
		std::istringstream is(busy_bytes);
		busy_read.deSerialize(is, proto);
		EXPECT_EQ(bytes_of(busy_read, proto), busy_bytes);
		EXPECT_EQ(busy_read.groups, busy.groups);
		EXPECT_EQ(busy_read.connects_to_ids, busy.connects_to_ids);
		EXPECT_EQ(busy_read.light_source, 11);
		EXPECT_EQ(busy_read.damage_per_second, 70000u);
		EXPECT_EQ(busy_read.collision_box.connected->disconnected_sides,
				busy.collision_box.connected->disconnected_sides);
		// Groups travel in no defined order.
		ContentFeatures grouped;
		for (int i = 0; i < 50; i++)
			grouped.groups["g" + std::to_string(i)] = i - 25;
		EXPECT_EQ(read_features(bytes_of(grouped, proto), proto).groups, grouped.groups);
		// The colour's alpha is not carried.
		EXPECT_EQ(busy_read.color, video::SColor(0xFF405060));
	}
}

// Older streams end after node_dig_prediction or inside the optional tail;
// what they do not carry keeps the value the record had before the read.
TEST(ContentFeatures, StreamCutAtEachTailPoint)
{
	const ContentFeatures busy = busy_features();
	const std::string full = bytes_of(busy);
	// Tail: leveled_max, alpha, move_resistance, liquid_move_physics, shaded.
	const size_t tail_start = full.size() - 5;

	struct Case
	{
		size_t cut_after_tail_bytes;
		u8 leveled_max;
		AlphaMode alpha;
		u8 move_resistance;
		bool liquid_move_physics;
		bool shaded;
	};
	// Before the read: leveled_max 99, shaded false. Without the tail:
	// alpha from the legacy byte (0 for a liquid: blend), move_resistance
	// from the viscosity (4), liquid physics from the liquid type (source).
	const Case cases[] = {
		{0, 99, ALPHAMODE_BLEND, 4, true, false},
		{1, 64, ALPHAMODE_BLEND, 4, true, false},
		{2, 64, ALPHAMODE_BLEND, 4, true, false},
		{4, 64, ALPHAMODE_BLEND, 9, false, false},
		{5, 64, ALPHAMODE_BLEND, 9, false, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.cut_after_tail_bytes);
		ContentFeatures f;
		f.leveled_max = 99;
		f.post_effect_color_shaded = false;
		std::istringstream is(full.substr(0, tail_start + c.cut_after_tail_bytes));
		f.deSerialize(is, 44);
		EXPECT_EQ(f.node_dig_prediction, "");
		EXPECT_EQ(f.leveled_max, c.leveled_max);
		EXPECT_EQ(f.alpha, c.alpha);
		EXPECT_EQ(f.move_resistance, c.move_resistance);
		EXPECT_EQ(f.liquid_move_physics, c.liquid_move_physics);
		EXPECT_EQ(f.post_effect_color_shaded, c.shaded);
	}

	// Inside the pair, liquid_move_physics is not optional.
	std::istringstream is(full.substr(0, tail_start + 3));
	ContentFeatures f;
	EXPECT_THROW(f.deSerialize(is, 44), SerializationError);
}

TEST(ContentFeatures, EveryCutBeforeTheTailThrows)
{
	const std::string full = bytes_of(busy_features());
	const size_t tail_start = full.size() - 5;
	for (size_t cut = 0; cut < tail_start; cut++) {
		ContentFeatures f;
		std::istringstream is(full.substr(0, cut));
		EXPECT_THROW(f.deSerialize(is, 44), SerializationError) << "cut at " << cut;
	}
}

TEST(ContentFeatures, LegacyAlphaByDrawType)
{
	struct Case
	{
		NodeDrawType drawtype;
		u8 legacy;
		AlphaMode expected;
	};
	const Case cases[] = {
		{NDT_NORMAL, 255, ALPHAMODE_OPAQUE},
		{NDT_NORMAL, 0, ALPHAMODE_CLIP},
		{NDT_LIQUID, 255, ALPHAMODE_OPAQUE},
		{NDT_FLOWINGLIQUID, 7, ALPHAMODE_BLEND},
		{NDT_GLASSLIKE, 255, ALPHAMODE_CLIP},
		{NDT_GLASSLIKE, 0, ALPHAMODE_BLEND},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << (int)c.drawtype << "/" << (int)c.legacy);
		ContentFeatures f;
		f.drawtype = c.drawtype;
		f.alpha = c.legacy == 255 ? ALPHAMODE_OPAQUE : ALPHAMODE_BLEND;
		std::string bytes = bytes_of(f);
		// Cut the tail so the legacy byte decides.
		bytes.resize(bytes.size() - 5);
		EXPECT_EQ(read_features(bytes).alpha, c.expected);
	}
}

// Every enumeration byte a newer or hostile peer may send.
TEST(ContentFeatures, ReadClampsUnknownValues)
{
	// Offsets of single-byte fields in a default record at protocol 44.
	const std::string plain = bytes_of(ContentFeatures());
	const size_t groups_end = 1 + 2 + 2 + 2 + 13 + 2; // version, name, dig_immediate
	const size_t paramtype = groups_end, paramtype2 = groups_end + 1,
			drawtype = groups_end + 2;
	const size_t tiles = drawtype + 1 + 2 + 4; // mesh, visual_scale
	const size_t tile_size = 6;
	const size_t legacy_alpha = tiles + 1 + 12 * tile_size + 1 + 6 * tile_size;
	const size_t light_source = legacy_alpha + 1 + 3 + 2 + 1 + 1 + 2 + 4 + 1 + 2;
	const size_t pointable = light_source + 3;
	const size_t liquidtype = pointable + 5 + 4;
	const size_t alpha_tail = plain.size() - 4;
	ASSERT_EQ((u8)plain[legacy_alpha], 255);
	ASSERT_EQ((u8)plain[pointable], 1);
	ASSERT_EQ((u8)plain[alpha_tail], ALPHAMODE_OPAQUE);

	struct Case
	{
		const char *what;
		size_t offset;
		u8 value;
		std::function<bool(const ContentFeatures &)> check;
	};
	const Case cases[] = {
		{"paramtype 2", paramtype, 2, [](auto &f) { return f.paramtype == CPT_NONE; }},
		{"paramtype2 15", paramtype2, 15, [](auto &f) { return f.paramtype2 == CPT2_NONE; }},
		{"paramtype2 14", paramtype2, 14, [](auto &f) { return f.paramtype2 == CPT2_COLORED_4DIR; }},
		{"drawtype 18", drawtype, 18, [](auto &f) { return f.drawtype == NDT_NORMAL; }},
		{"light_source 15", light_source, 15, [](auto &f) { return f.light_source == 14; }},
		{"pointable 7", pointable, 7, [](auto &f) { return f.pointable == POINTABLE; }},
		{"pointable 2", pointable, 2, [](auto &f) { return f.pointable == POINTABLE_BLOCKING; }},
		{"liquidtype 3", liquidtype, 3, [](auto &f) {
			return f.liquidtype == LIQUID_NONE; }},
		{"alpha 3", alpha_tail, 3, [](auto &f) { return f.alpha == ALPHAMODE_OPAQUE; }},
		{"alpha 1", alpha_tail, 1, [](auto &f) { return f.alpha == ALPHAMODE_CLIP; }},
		{"bool 2 is true", light_source + 1, 2, [](auto &f) { return f.is_ground_content; }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		std::string bytes = plain;
		bytes[c.offset] = (char)c.value;
		EXPECT_TRUE(c.check(read_features(bytes)));
	}
}

TEST(ContentFeatures, TileCountsMustBeSix)
{
	const std::string plain = bytes_of(ContentFeatures());
	const size_t tile_count = 1 + 2 + 2 + 2 + 13 + 2 + 3 + 2 + 4;
	const size_t special_count = tile_count + 1 + 12 * 6;
	ASSERT_EQ(plain[tile_count], 6);
	ASSERT_EQ(plain[special_count], 6);
	for (auto [offset, message] : {std::pair{tile_count, "unsupported tile count"},
			std::pair{special_count, "unsupported CF_SPECIAL_COUNT"}}) {
		std::string bytes = plain;
		bytes[offset] = 5;
		try {
			read_features(bytes);
			ADD_FAILURE() << "no exception";
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), message);
		}
	}
}

TEST(ContentFeatures, OldPeersGetLiquidTypeFromDrawType)
{
	struct Case
	{
		NodeDrawType drawtype;
		LiquidType liquidtype;
		LiquidType at39, at40;
	};
	const Case cases[] = {
		{NDT_FLOWINGLIQUID, LIQUID_NONE, LIQUID_FLOWING, LIQUID_NONE},
		{NDT_LIQUID, LIQUID_NONE, LIQUID_SOURCE, LIQUID_NONE},
		{NDT_NORMAL, LIQUID_SOURCE, LIQUID_SOURCE, LIQUID_SOURCE},
	};
	for (const Case &c : cases) {
		ContentFeatures f;
		f.drawtype = c.drawtype;
		f.liquidtype = c.liquidtype;
		EXPECT_EQ(read_features(bytes_of(f, 39), 39).liquidtype, c.at39);
		EXPECT_EQ(read_features(bytes_of(f, 40), 40).liquidtype, c.at40);
	}
}

TEST(ContentFeatures, MoveTakesVisualsAndLists)
{
	ContentFeatures a = busy_features();
	a.visuals = std::make_unique<NodeVisuals>();
	NodeVisuals *visuals = a.visuals.get();

	ContentFeatures b(std::move(a));
	EXPECT_EQ(b.visuals.get(), visuals);
	EXPECT_EQ(b.name, "mymod:water");
	EXPECT_FALSE(a.visuals);
	EXPECT_TRUE(a.name.empty());
	EXPECT_TRUE(a.connects_to_ids.empty());
	EXPECT_EQ(a.light_source, 11);

	ContentFeatures c;
	c = std::move(b);
	EXPECT_EQ(c.visuals.get(), visuals);
	EXPECT_EQ(c.groups.size(), 1u);
}

TEST(ContentFeatures, TooManyGroupsFailToWrite)
{
	ContentFeatures f;
	for (int i = 0; i < 65536; i++)
		f.groups["g" + std::to_string(i)] = 1;
	std::ostringstream os;
	EXPECT_THROW(f.serialize(os, 44), SerializationError);
}

class TextureSettingsRead : public testing::Test
{
protected:
	std::unique_ptr<Settings> m_global{Settings::createLayer(SL_GLOBAL)};

	TextureSettings read(const std::string &key, const std::string &value)
	{
		for (auto [k, v] : {std::pair{"connected_glass", "true"},
				{"translucent_liquids", "false"}, {"enable_minimap", "1"},
				{"texture_min_size", "64"}, {"leaves_style", "fancy"},
				{"world_aligned_mode", "enable"}, {"autoscale_mode", "disable"}})
			g_settings->set(k, v);
		g_settings->set(key, value);
		TextureSettings ts;
		ts.readSettings();
		return ts;
	}
};

TEST_F(TextureSettingsRead, ValuesAndLimits)
{
	TextureSettings base = read("connected_glass", "yes");
	EXPECT_TRUE(base.connected_glass);
	EXPECT_FALSE(base.translucent_liquids);
	EXPECT_TRUE(base.enable_minimap);
	EXPECT_EQ(base.leaves_style, LEAVES_FANCY);
	EXPECT_EQ(base.world_aligned_mode, WORLDALIGN_ENABLE);
	EXPECT_EQ(base.autoscale_mode, AUTOSCALE_DISABLE);

	struct Case
	{
		const char *value;
		int expected;
	};
	for (Case c : {Case{"8", 192}, {"100000", 16384}, {"-5", 192}, {"512", 512}})
		EXPECT_EQ(read("texture_min_size", c.value).texture_min_size, c.expected) << c.value;
	for (Case c : {Case{"simple", LEAVES_SIMPLE}, {"opaque", LEAVES_OPAQUE}, {"", LEAVES_OPAQUE}})
		EXPECT_EQ(read("leaves_style", c.value).leaves_style, c.expected) << c.value;
	for (Case c : {Case{"force_solid", WORLDALIGN_FORCE}, {"force_nodebox", WORLDALIGN_FORCE_NODEBOX},
			{"disable", WORLDALIGN_DISABLE}, {"Enable", WORLDALIGN_DISABLE}})
		EXPECT_EQ(read("world_aligned_mode", c.value).world_aligned_mode, c.expected) << c.value;
	for (Case c : {Case{"enable", AUTOSCALE_ENABLE}, {"force", AUTOSCALE_FORCE}, {"x", AUTOSCALE_DISABLE}})
		EXPECT_EQ(read("autoscale_mode", c.value).autoscale_mode, c.expected) << c.value;
}

TEST_F(TextureSettingsRead, AbsentKeyFailsLikeGet)
{
	TextureSettings ts;
	EXPECT_THROW(ts.readSettings(), SettingNotFoundException);
}
