// Item definitions and the item definition manager: copying, the record's
// form for old and new peers, touch modes, aliases, the "unknown" fallback,
// texture overrides and the item definition list.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "tests/support/bytes.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "world/common/texture_override.h"
#include "world/items/itemdef.h"

namespace
{

std::string bytes_of(const ItemDefinition &def, u16 protocol_version)
{
	std::ostringstream os(std::ios::binary);
	def.serialize(os, protocol_version);
	return os.str();
}

ItemDefinition read_def(const std::string &bytes, u16 protocol_version)
{
	ItemDefinition def;
	std::istringstream is(bytes, std::ios::binary);
	def.deSerialize(is, protocol_version);
	return def;
}

std::string list_of(const IItemDefManager &idef, u16 protocol_version)
{
	std::ostringstream os(std::ios::binary);
	idef.serialize(os, protocol_version);
	return os.str();
}

ItemDefinition named(const std::string &name)
{
	ItemDefinition def;
	def.name = name;
	return def;
}

ToolCapabilities pick_caps()
{
	ToolCapabilities caps;
	caps.full_punch_interval = 0.9f;
	caps.max_drop_level = 3;
	caps.punch_attack_uses = 40;
	caps.groupcaps["cracky"].times = {{1, 1.5f}, {2, 0.75f}};
	caps.groupcaps["cracky"].uses = 30;
	caps.damage_groups["fleshy"] = 4;
	return caps;
}

// Every field away from its default.
ItemDefinition busy_def()
{
	ItemDefinition def;
	def.type = ITEM_TOOL;
	def.name = "mymod:pick";
	def.description = "Pick\nsecond line";
	def.short_description = "Pick";
	def.inventory_image.name = "pick.png";
	def.inventory_image.animation.type = TAT_SHEET_2D;
	def.inventory_image.animation.sheet_2d.frames_w = 4;
	def.inventory_image.animation.sheet_2d.frames_h = 2;
	def.inventory_image.animation.sheet_2d.frame_length = 0.1f;
	def.inventory_overlay.name = "overlay.png";
	def.wield_image.name = "wield.png";
	def.wield_overlay.name = "wield_overlay.png";
	def.palette_image = "palette.png";
	def.color = video::SColor(0x80112233);
	def.wield_scale = v3f(2, 3, 4);
	def.stack_max = 1;
	def.usable = true;
	def.liquids_pointable = true;
	def.pointabilities = Pointabilities();
	def.pointabilities->node_groups["leaves"] = POINTABLE_NOT;
	def.tool_capabilities = std::make_unique<ToolCapabilities>(pick_caps());
	def.wear_bar_params = WearBarParams({{0.0f, video::SColor(0xFFFF0000)}},
			WearBarParams::BLEND_MODE_LINEAR);
	def.groups = {{"negative", -3}};
	def.sound_place = SoundSpec("place");
	def.sound_place_failed = SoundSpec("fail", 0.5f);
	def.sound_use = SoundSpec("use");
	def.sound_use_air = SoundSpec("swish");
	def.range = 6.5f;
	def.node_placement_prediction = "mymod:stone";
	def.place_param2 = 0;
	def.wallmounted_rotate_vertical = true;
	def.touch_interaction.pointed_nothing = LONG_DIG_SHORT_PLACE;
	def.touch_interaction.pointed_object = SHORT_DIG_LONG_PLACE;
	return def;
}

} // namespace

TEST(ItemDefinition, CopiesOwnTheirToolCapabilities)
{
	ItemDefinition source = busy_def();
	ItemDefinition copy(source);
	ASSERT_TRUE(copy.tool_capabilities);
	EXPECT_NE(copy.tool_capabilities.get(), source.tool_capabilities.get());
	EXPECT_EQ(copy.tool_capabilities->groupcaps.at("cracky").times,
			source.tool_capabilities->groupcaps.at("cracky").times);

	copy.reset();
	EXPECT_FALSE(copy.tool_capabilities);
	ASSERT_TRUE(source.tool_capabilities);
	EXPECT_EQ(source.tool_capabilities->punch_attack_uses, 40);

	// Assignment replaces every field, also with absent optionals.
	ItemDefinition target = busy_def();
	target = ItemDefinition();
	EXPECT_EQ(bytes_of(target, 44), bytes_of(ItemDefinition(), 44));
	EXPECT_FALSE(target.pointabilities);
	EXPECT_FALSE(target.place_param2);

	target = source;
	EXPECT_EQ(bytes_of(target, 51), bytes_of(source, 51));
}

TEST(ItemDefinition, ResetRestoresDefaults)
{
	ItemDefinition def = busy_def();
	def.reset();
	const ItemDefinition fresh;
	EXPECT_EQ(bytes_of(def, 51), bytes_of(fresh, 51));
	EXPECT_EQ(def.inventory_image.animation.type, TAT_NONE);
	EXPECT_EQ(def.stack_max, 99);
	EXPECT_EQ(def.range, -1);
	EXPECT_EQ(def.touch_interaction.pointed_node, TouchInteractionMode_USER);
}

TEST(ItemDefinition, RoundTripsForEachProtocol)
{
	const ItemDefinition def = busy_def();
	for (u16 proto : {37, 43, 44, 50, 51}) {
		SCOPED_TRACE(proto);
		const std::string bytes = bytes_of(def, proto);
		ItemDefinition read = read_def(bytes, proto);
		EXPECT_EQ(bytes_of(read, proto), bytes);
		// A place_param2 of 0 survives also where old peers read 0 as none.
		ASSERT_TRUE(read.place_param2);
		EXPECT_EQ(*read.place_param2, 0);
		ASSERT_TRUE(read.tool_capabilities);
		EXPECT_EQ(read.tool_capabilities->punch_attack_uses, proto >= 38 ? 40 : 0);
		ASSERT_TRUE(read.pointabilities);
		EXPECT_EQ(read.pointabilities->node_groups.at("leaves"), POINTABLE_NOT);
		ASSERT_TRUE(read.wear_bar_params);
		EXPECT_EQ(read.groups, def.groups);
	}

	// Groups travel in no defined order.
	ItemDefinition grouped;
	for (int i = 0; i < 50; i++)
		grouped.groups["g" + std::to_string(i)] = i - 25;
	EXPECT_EQ(read_def(bytes_of(grouped, 51), 51).groups, grouped.groups);
}

TEST(ItemDefinition, OldPeersGetTheFirstFrameOfAnimatedImages)
{
	ItemDefinition def;
	def.inventory_image.name = "anim.png";
	def.inventory_image.animation.type = TAT_VERTICAL_FRAMES;
	def.inventory_image.animation.vertical_frames = {16, 16, 2.0f};

	ItemDefinition at50 = read_def(bytes_of(def, 50), 50);
	EXPECT_EQ(at50.inventory_image.name, "[combine:16x16:0,0=anim.png");
	EXPECT_EQ(at50.inventory_image.animation.type, TAT_NONE);

	ItemDefinition at51 = read_def(bytes_of(def, 51), 51);
	EXPECT_EQ(at51.inventory_image.name, "anim.png");
	EXPECT_EQ(at51.inventory_image.animation.type, TAT_VERTICAL_FRAMES);
	EXPECT_EQ(at51.inventory_image.animation.vertical_frames.length, 2.0f);
}

TEST(ItemDefinition, OlderStreamsKeepDefaultsAfterTheirEnd)
{
	const ItemDefinition def = busy_def();
	const std::string full = bytes_of(def, 44);
	// Find where wield_overlay ends: the short description follows.
	const std::string marker = vxtest::unhex("00 04") + "Pick";
	const size_t cut = full.find(marker);
	ASSERT_NE(cut, std::string::npos);

	ItemDefinition read = read_def(full.substr(0, cut), 44);
	EXPECT_EQ(read.wield_overlay.name, "wield_overlay.png");
	EXPECT_EQ(read.short_description, "");
	EXPECT_EQ(read.sound_use.name, "");
	EXPECT_FALSE(read.place_param2);
	EXPECT_EQ(read.touch_interaction.pointed_nothing, TouchInteractionMode_USER);
	EXPECT_FALSE(read.pointabilities);
	EXPECT_FALSE(read.wear_bar_params);
	EXPECT_FALSE(read.wallmounted_rotate_vertical);

	// Cut anywhere else before the optional part: "EOF", never a crash.
	for (size_t n = 0; n < cut; n++) {
		ItemDefinition partial;
		std::istringstream is(full.substr(0, n));
		EXPECT_THROW(partial.deSerialize(is, 44), SerializationError) << n;
	}
}

TEST(ItemDefinition, UnknownTypeAndTouchModesAreIgnored)
{
	ItemDefinition def;
	def.touch_interaction.pointed_node = SHORT_DIG_LONG_PLACE;
	std::string bytes = bytes_of(def, 44);
	bytes[1] = 9; // type
	// The three touch modes follow wallmounted_rotate_vertical, before the
	// empty pointabilities string and the wear bar flag.
	const size_t modes = bytes.size() - 1 - 2 - 3;
	ASSERT_EQ(bytes[modes + 1], SHORT_DIG_LONG_PLACE);
	bytes[modes] = 3;
	bytes[modes + 1] = 0;
	ItemDefinition read = read_def(bytes, 44);
	EXPECT_EQ(read.type, ITEM_NONE);
	EXPECT_EQ(read.touch_interaction.pointed_nothing, TouchInteractionMode_USER);
	EXPECT_EQ(read.touch_interaction.pointed_node, LONG_DIG_SHORT_PLACE);
}

// The touch modes read the global settings layer.
class TouchModes : public testing::Test
{
protected:
	std::unique_ptr<Settings> m_global{Settings::createLayer(SL_GLOBAL)};
};

TEST_F(TouchModes, UserModeFollowsTheSettingForObjectsOnly)
{
	struct Case
	{
		const char *gesture;
		bool usable;
		PointedThingType pointed;
		TouchInteractionMode expected;
	};
	const Case cases[] = {
		{"long_tap", false, POINTEDTHING_OBJECT, LONG_DIG_SHORT_PLACE},
		{"short_tap", false, POINTEDTHING_OBJECT, SHORT_DIG_LONG_PLACE},
		{"anything", false, POINTEDTHING_OBJECT, SHORT_DIG_LONG_PLACE},
		{"short_tap", false, POINTEDTHING_NODE, LONG_DIG_SHORT_PLACE},
		{"short_tap", false, POINTEDTHING_NOTHING, LONG_DIG_SHORT_PLACE},
		{"short_tap", true, POINTEDTHING_OBJECT, LONG_DIG_SHORT_PLACE},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.gesture << " " << c.usable << " " << (int)c.pointed);
		g_settings->set("touch_punch_gesture", c.gesture);
		ItemDefinition def;
		def.usable = c.usable;
		EXPECT_EQ(def.touch_interaction.getMode(def, c.pointed), c.expected);
	}

	// A mode other than user is the answer whatever the setting.
	ItemDefinition def;
	def.touch_interaction.pointed_object = LONG_DIG_SHORT_PLACE;
	EXPECT_EQ(def.touch_interaction.getMode(def, POINTEDTHING_OBJECT), LONG_DIG_SHORT_PLACE);
}

TEST(ItemDefManager, StartsWithFourBuiltins)
{
	auto idef = createItemDefManager();
	std::set<std::string> all;
	idef->getAll(all);
	EXPECT_EQ(all, (std::set<std::string>{"", "air", "ignore", "unknown"}));

	const ItemDefinition &hand = idef->get("");
	EXPECT_EQ(hand.wield_image.name, "wieldhand.png");
	ASSERT_TRUE(hand.tool_capabilities);
	EXPECT_EQ(hand.tool_capabilities->full_punch_interval, 1.4f);

	const ItemDefinition &missing = idef->get("nobody:defined_this");
	EXPECT_EQ(missing.name, "unknown");
	EXPECT_EQ(missing.type, ITEM_NODE);
	EXPECT_FALSE(idef->isKnown("nobody:defined_this"));

	std::vector<ItemDefinition> defs;
	idef->getDefinitions(defs);
	ASSERT_EQ(defs.size(), 4u);
	EXPECT_EQ(defs[0].name, "");
	EXPECT_EQ(defs[3].name, "unknown");
}

TEST(ItemDefManager, AliasesTakeOneStep)
{
	auto idef = createItemDefManager();
	ItemDefinition c = named("c");
	c.description = "the c";
	idef->registerItem(c);
	idef->registerAlias("a", "b");
	idef->registerAlias("b", "c");

	EXPECT_EQ(idef->get("a").name, "unknown");
	EXPECT_EQ(idef->get("b").name, "c");
	EXPECT_FALSE(idef->isKnown("a"));
	EXPECT_TRUE(idef->isKnown("b"));
	EXPECT_EQ(idef->getAlias("a"), "b");
	EXPECT_EQ(idef->getAlias("c"), "c");
}

TEST(ItemDefManager, AnAliasAndAnItemNeverShareAName)
{
	auto idef = createItemDefManager();
	ItemDefinition stone = named("stone");
	idef->registerItem(stone);

	idef->registerAlias("stone", "dirt");
	EXPECT_EQ(idef->getAlias("stone"), "stone");

	idef->registerAlias("cobble", "stone");
	EXPECT_EQ(idef->get("cobble").name, "stone");
	ItemDefinition cobble = named("cobble");
	idef->registerItem(cobble);
	EXPECT_EQ(idef->getAlias("cobble"), "cobble");
	EXPECT_EQ(idef->get("cobble").name, "cobble");

	// Replacing an item keeps one entry.
	stone.description = "new";
	idef->registerItem(stone);
	EXPECT_EQ(idef->get("stone").description, "new");
	std::set<std::string> all;
	idef->getAll(all);
	EXPECT_EQ(all.size(), 6u);
}

TEST(ItemDefManager, UnregisterKeepsTheFallback)
{
	auto idef = createItemDefManager();
	ItemDefinition dirt = named("dirt");
	idef->registerItem(dirt);
	idef->registerAlias("soil", "dirt");

	idef->unregisterItem("soil"); // an alias: nothing happens
	EXPECT_TRUE(idef->isKnown("dirt"));
	idef->unregisterItem("dirt");
	EXPECT_FALSE(idef->isKnown("dirt"));
	EXPECT_EQ(idef->getAlias("soil"), "dirt");

	idef->unregisterItem("unknown");
	EXPECT_TRUE(idef->isKnown("unknown"));
	EXPECT_EQ(idef->get("dirt").name, "unknown");
}

TEST(ItemDefManager, HandWithoutToolCapabilities)
{
	auto idef = createItemDefManager();
	ItemDefinition hand;
	hand.wield_image.name = "myhand.png";

	// Registered locally it is a bug of the program.
	EXPECT_DEATH({
		g_logger.addOutput(&stderr_output, LL_ERROR);
		idef->registerItem(hand);
	}, "A fatal error occurred: Hand does not have ToolCapabilities");

	// Received from a server it is bad input.
	std::ostringstream os(std::ios::binary);
	writeU8(os, 0);
	writeU16(os, 1);
	os << serializeString16(bytes_of(hand, 44));
	writeU16(os, 0);
	std::istringstream is(os.str());
	EXPECT_THROW(idef->deSerialize(is, 44), SerializationError);
	EXPECT_EQ(idef->get("").wield_image.name, "wieldhand.png");

	hand.tool_capabilities = std::make_unique<ToolCapabilities>();
	idef->registerItem(hand);
	EXPECT_EQ(idef->get("").wield_image.name, "myhand.png");
}

TEST(ItemDefManager, TextureOverridesChangeItemsOnly)
{
	auto idef = createItemDefManager();
	ItemDefinition stone = named("stone");
	stone.inventory_image.name = "stone.png";
	stone.wield_image.name = "stone_wield.png";
	idef->registerItem(stone);
	idef->registerAlias("rock", "stone");

	std::vector<TextureOverride> overrides(4);
	overrides[0] = {"rock", "alias.png", OverrideTarget::INVENTORY};
	overrides[1] = {"stone", "first.png", OverrideTarget::INVENTORY | OverrideTarget::WIELD};
	overrides[2] = {"stone", "second.png", OverrideTarget::INVENTORY};
	overrides[3] = {"stone", "node.png", OverrideTarget::TOP};
	idef->applyTextureOverrides(overrides);

	EXPECT_EQ(idef->get("stone").inventory_image.name, "second.png");
	EXPECT_EQ(idef->get("stone").wield_image.name, "first.png");
}

TEST(ItemDefManager, ListRoundTripsAboveProtocol50)
{
	auto server = createItemDefManager();
	server->registerItem(busy_def());
	ItemDefinition other;
	other.name = "mymod:other";
	other.type = ITEM_CRAFT;
	server->registerItem(other);
	server->registerAlias("old:pick", "mymod:pick");
	server->registerAlias("dangling", "nowhere");

	const std::string list = list_of(*server, 51);
	auto client = createItemDefManager();
	client->registerItem(other); // replaced by what arrives
	std::istringstream is(list);
	client->deSerialize(is, 51);

	// Definitions in name order, each written again as it arrived.
	std::vector<ItemDefinition> sent, received;
	server->getDefinitions(sent);
	client->getDefinitions(received);
	ASSERT_EQ(received.size(), sent.size());
	for (size_t i = 0; i < sent.size(); i++)
		EXPECT_EQ(bytes_of(received[i], 51), bytes_of(sent[i], 51)) << sent[i].name;
	// Aliases travel in no defined order.
	std::set<std::string> server_all, client_all;
	server->getAll(server_all);
	client->getAll(client_all);
	EXPECT_EQ(client_all, server_all);
	EXPECT_EQ(client->getAlias("old:pick"), "mymod:pick");
	EXPECT_EQ(client->getAlias("dangling"), "nowhere");
	EXPECT_EQ(client->get("old:pick").short_description, "Pick");
	EXPECT_EQ(list_of(*client, 51).size(), list.size());
}

TEST(ItemDefManager, TruncatedListThrowsAndKeepsTheBuiltins)
{
	auto server = createItemDefManager();
	server->registerItem(busy_def());
	server->registerAlias("old:pick", "mymod:pick");
	const std::string list = list_of(*server, 51);
	for (size_t n = 0; n < list.size(); n++) {
		auto client = createItemDefManager();
		std::istringstream is(list.substr(0, n));
		EXPECT_THROW(client->deSerialize(is, 51), SerializationError) << n;
		EXPECT_EQ(client->get("unknown").name, "unknown");
		EXPECT_TRUE(client->get("").tool_capabilities);
	}
}

TEST(ItemDefManager, ListCountsNeverWrap)
{
	auto many_items = createItemDefManager();
	ItemDefinition def;
	// 4 built-ins + 65532 = 65536 definitions.
	for (int i = 0; i < 65532; i++) {
		def.name = "i" + std::to_string(i);
		many_items->registerItem(def);
	}
	std::ostringstream os;
	EXPECT_THROW(many_items->serialize(os, 51), SerializationError);

	auto many_aliases = createItemDefManager();
	for (int i = 0; i < 65536; i++)
		many_aliases->registerAlias("a" + std::to_string(i), "x");
	EXPECT_THROW(many_aliases->serialize(os, 51), SerializationError);
	many_aliases->registerItem([] { ItemDefinition d; d.name = "a0"; return d; }());
	std::ostringstream fits;
	EXPECT_NO_THROW(many_aliases->serialize(fits, 51));
}

// A decoder written apart from this code, with Python's struct module, must
// find the same items and aliases in the list.
TEST(ItemDefManager, IndependentDecoderAgrees)
{
	auto idef = createItemDefManager();
	idef->registerItem(busy_def());
	ItemDefinition craft;
	craft.name = "mymod:stick";
	craft.type = ITEM_CRAFT;
	craft.inventory_image.name = "stick.png";
	idef->registerItem(craft);
	idef->registerAlias("stick", "mymod:stick");
	idef->registerAlias("old:pick", "mymod:pick");

	for (u16 proto : {50, 51}) {
		SCOPED_TRACE(proto);
		vxtest::TempDir dir;
		vxtest::write_file(dir.file("list.bin"), list_of(*idef, proto));
		// Debian's interpreter: a version manager's shim on PATH costs
		// seconds per start.
		vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
				{vxtest::test_data_dir() + "/itemdef/decode_item_list.py",
						dir.file("list.bin"), std::to_string(proto)});
		ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;

		std::vector<std::string> lines;
		std::istringstream out(r.out);
		for (std::string line; std::getline(out, line);)
			lines.push_back(line);
		const std::string pick_image = proto > 50 ? "pick.png" : "pick.png^[sheet:4x2:0,0";
		const std::vector<std::string> items = {
			"item 0 99 |",
			"item 1 99 air|",
			"item 1 99 ignore|",
			"item 3 1 mymod:pick|" + pick_image,
			"item 2 99 mymod:stick|stick.png",
			"item 1 99 unknown|",
		};
		ASSERT_GE(lines.size(), items.size());
		EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), items);
		std::vector<std::string> aliases(lines.begin() + 6, lines.end());
		std::sort(aliases.begin(), aliases.end());
		EXPECT_EQ(aliases, (std::vector<std::string>{
				"alias old:pick mymod:pick", "alias stick mymod:stick"}));
	}
}
