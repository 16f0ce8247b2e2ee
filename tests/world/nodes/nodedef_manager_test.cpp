// The node definition manager: content ids, built-ins, groups, removal,
// aliases, texture overrides, cross references, lighting flags, the
// selection box union and connected node boxes.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/log_capture.h"
#include "world/common/texture_override.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace
{

ContentFeatures node(const std::string &name, const ItemGroupList &groups = {})
{
	ContentFeatures f;
	f.name = name;
	f.groups = groups;
	return f;
}

content_t reg(NodeDefManager &ndef, const std::string &name,
		const ItemGroupList &groups = {})
{
	return ndef.set(name, node(name, groups));
}

std::vector<content_t> ids_of(const NodeDefManager &ndef, const std::string &name)
{
	std::vector<content_t> ids;
	ndef.getIds(name, ids);
	return ids;
}

// The smallest stand-in for a map node: what the manager reads of one.
struct TestNode
{
	content_t param0;
	u8 param2 = 0;
	content_t getContent() const { return param0; }
};

} // namespace

TEST(NodeDefManager, NewManagerHoldsTheBuiltIns)
{
	NodeDefManager ndef;
	EXPECT_EQ(ndef.get(CONTENT_UNKNOWN).name, "unknown");
	EXPECT_EQ(ndef.get(CONTENT_AIR).name, "air");
	EXPECT_EQ(ndef.get(CONTENT_IGNORE).name, "ignore");
	EXPECT_EQ(ndef.get(5000).name, "unknown");
	EXPECT_EQ(ndef.get(0).name, "unknown");
	EXPECT_EQ(ndef.get(TestNode{CONTENT_AIR}).name, "air");
	EXPECT_EQ(ndef.getId("air"), CONTENT_AIR);
	EXPECT_EQ(ndef.getId("ignore"), CONTENT_IGNORE);
	EXPECT_EQ(ndef.getId("unknown"), CONTENT_UNKNOWN);
	EXPECT_EQ(ndef.getId("mod:none"), CONTENT_IGNORE);
	EXPECT_EQ(ndef.get("mod:none").name, "unknown");
	EXPECT_EQ(ndef.get(CONTENT_UNKNOWN).tiledef[3].name, "unknown_node.png");

	for (u32 c = 0; c <= 0xFFFF; c++) {
		const u8 expected = c == CONTENT_AIR ? 0x70 : 0;
		ASSERT_EQ(ndef.getLightingFlags((content_t)c), expected) << c;
	}

	const ContentFeatures &air = ndef.get(CONTENT_AIR);
	EXPECT_EQ(air.drawtype, NDT_AIRLIKE);
	EXPECT_TRUE(air.buildable_to && air.floodable && air.is_ground_content);
	EXPECT_FALSE(air.walkable || air.diggable);
	EXPECT_EQ(air.pointable, POINTABLE_NOT);
	const ContentFeatures &ignore = ndef.get(CONTENT_IGNORE);
	EXPECT_EQ(ignore.paramtype, CPT_NONE);
	EXPECT_FALSE(ignore.light_propagates || ignore.floodable || ignore.walkable);
	EXPECT_TRUE(ignore.buildable_to);
	// Built-ins keep the default groups but are in no group list.
	EXPECT_TRUE(ids_of(ndef, "group:dig_immediate").empty());
}

TEST(NodeDefManager, IdsAreDenseAndSkipTheBuiltIns)
{
	NodeDefManager ndef;
	std::vector<content_t> ids;
	for (int i = 0; i < 130; i++)
		ids.push_back(reg(ndef, "mod:n" + std::to_string(i)));
	EXPECT_EQ(ids[0], 0);
	EXPECT_EQ(ids[124], 124);
	EXPECT_EQ(ids[125], 128);
	EXPECT_EQ(ids[129], 132);
	EXPECT_EQ(ndef.get(128).name, "mod:n125");
	EXPECT_EQ(ndef.getId("mod:n125"), 128);
	EXPECT_EQ(ndef.get("mod:n125").name, "mod:n125");
}

TEST(NodeDefManager, ReRegistrationKeepsTheIdAndMovesGroups)
{
	NodeDefManager ndef;
	reg(ndef, "mod:other", {{"stone", 1}});
	const content_t id = reg(ndef, "mod:a", {{"stone", 1}, {"hot", 2}});
	ContentFeatures replacement = node("mod:a", {{"wood", 3}});
	replacement.light_source = 9;
	EXPECT_EQ(ndef.set("mod:a", std::move(replacement)), id);

	EXPECT_EQ(ndef.get(id).groups, (ItemGroupList{{"wood", 3}}));
	EXPECT_EQ(ndef.getLightingFlags(id), 9);
	EXPECT_EQ(ids_of(ndef, "group:stone"), std::vector<content_t>{0});
	EXPECT_EQ(ids_of(ndef, "group:wood"), std::vector<content_t>{id});
	EXPECT_TRUE(ids_of(ndef, "group:hot").empty());
}

TEST(NodeDefManager, GroupLookups)
{
	NodeDefManager ndef;
	const content_t zero = reg(ndef, "mod:zero", {{"flammable", 0}});
	const content_t neg = reg(ndef, "mod:neg", {{"flammable", -1}});
	const content_t plain = reg(ndef, "mod:plain", {{"cracky", 3}});

	struct Case
	{
		const char *name;
		bool answer;
		std::vector<content_t> ids;
	};
	const Case cases[] = {
		{"group:flammable", true, {zero, neg}},
		{"group:cracky", true, {plain}},
		{"group:nothing", true, {}},
		{"group:", true, {}},
		{"mod:plain", true, {plain}},
		{"air", true, {CONTENT_AIR}},
		{"group", false, {}},
		{"mod:none", false, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<content_t> ids{999};
		EXPECT_EQ(ndef.getIds(c.name, ids), c.answer);
		ids.erase(ids.begin());
		EXPECT_EQ(ids, c.ids);
	}
}

TEST(NodeDefManager, FloatsAndLightingFlagsComeFromTheDefinition)
{
	struct Case
	{
		const char *what;
		std::function<void(ContentFeatures &)> change;
		u8 flags;
		bool floats;
	};
	const Case cases[] = {
		{"plain", [](ContentFeatures &) {}, 0x00, false},
		{"light source", [](ContentFeatures &f) { f.light_source = 14; }, 0x0E, false},
		{"stores light", [](ContentFeatures &f) { f.paramtype = CPT_LIGHT; }, 0x10, false},
		{"propagates", [](ContentFeatures &f) { f.light_propagates = true; }, 0x20, false},
		{"sunlight", [](ContentFeatures &f) { f.sunlight_propagates = true; }, 0x40, false},
		{"floats", [](ContentFeatures &f) { f.groups["float"] = 1; }, 0x00, true},
		{"float 0", [](ContentFeatures &f) { f.groups["float"] = 0; }, 0x00, false},
		{"cached value ignored", [](ContentFeatures &f) { f.floats = true; }, 0x00, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		NodeDefManager ndef;
		ContentFeatures f = node("mod:x");
		c.change(f);
		const content_t id = ndef.set("mod:x", std::move(f));
		EXPECT_EQ(ndef.getLightingFlags(id), c.flags);
		EXPECT_EQ(ndef.getLightingFlags(TestNode{id}), c.flags);
		EXPECT_EQ(ndef.get(id).floats, c.floats);
	}
}

TEST(NodeDefManager, RemovedNodeKeepsItsIdAndDefinition)
{
	NodeDefManager ndef;
	const content_t id = reg(ndef, "mod:gone", {{"stone", 1}});
	ndef.removeNode("mod:gone");
	ndef.removeNode("mod:never_there");

	EXPECT_EQ(ndef.getId("mod:gone"), CONTENT_IGNORE);
	EXPECT_EQ(ndef.get(id).name, "mod:gone");
	EXPECT_EQ(ndef.get("mod:gone").name, "unknown");
	EXPECT_TRUE(ids_of(ndef, "group:stone").empty());

	const content_t again = reg(ndef, "mod:gone");
	EXPECT_NE(again, id);
	EXPECT_EQ(ndef.getId("mod:gone"), again);
	EXPECT_NE(reg(ndef, "mod:next"), id);
}

TEST(NodeDefManager, AllocateDummyRegistersADefaultDefinition)
{
	NodeDefManager ndef;
	const content_t id = ndef.allocateDummy("oldmod:lost");
	EXPECT_EQ(id, 0);
	EXPECT_EQ(ndef.get(id).name, "oldmod:lost");
	EXPECT_TRUE(ndef.get(id).walkable);
	EXPECT_EQ(ndef.allocateDummy("oldmod:lost"), id);
	EXPECT_EQ(ids_of(ndef, "group:dig_immediate"), std::vector<content_t>{id});
}

TEST(NodeDefManager, EveryIdTakenAnswersIgnoreWithOneLinePerCall)
{
	NodeDefManager ndef;
	for (u32 i = 0; i < 65536 - 3; i++)
		ASSERT_NE(ndef.allocateDummy("m:" + std::to_string(i)), CONTENT_IGNORE) << i;
	EXPECT_EQ(ndef.getId("m:65532"), 65535);

	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_EQ(reg(ndef, "mod:one_too_many"), CONTENT_IGNORE);
	EXPECT_EQ(ndef.allocateDummy("mod:two_too_many"), CONTENT_IGNORE);
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{
			"NodeDefManager: Absolute limit reached",
			"NodeDefManager: Absolute limit reached"}));
	EXPECT_EQ(ndef.getId("mod:one_too_many"), CONTENT_IGNORE);
	// Known names still re-register.
	EXPECT_EQ(reg(ndef, "m:7"), 7);
}

TEST(NodeDefManager, AliasesAreFoundOnlyAfterUpdateAndOnlyToRegisteredNodes)
{
	NodeDefManager ndef;
	const content_t stone = reg(ndef, "default:stone");
	reg(ndef, "mod:no_item");
	auto idef = createItemDefManager();
	ItemDefinition item;
	item.type = ITEM_NODE;
	item.name = "default:stone";
	idef->registerItem(item);
	idef->registerAlias("stone", "default:stone");
	idef->registerAlias("ghost", "mod:not_registered");

	EXPECT_EQ(ndef.getId("stone"), CONTENT_IGNORE);
	ndef.updateAliases(idef.get());
	EXPECT_EQ(ndef.getId("stone"), stone);
	EXPECT_EQ(ndef.get("stone").name, "default:stone");
	EXPECT_EQ(ndef.getId("default:stone"), stone);
	EXPECT_EQ(ndef.getId("ghost"), CONTENT_IGNORE);
	EXPECT_EQ(ndef.getId("air"), CONTENT_AIR);
	// A node the item definitions do not know drops out of the lookups.
	EXPECT_EQ(ndef.getId("mod:no_item"), CONTENT_IGNORE);
}

TEST(NodeDefManager, TextureOverridesReplaceTheTargetedTiles)
{
	NodeDefManager ndef;
	ContentFeatures f = node("mod:box");
	for (int i = 0; i < 6; i++) {
		f.tiledef[i].name = "face.png";
		f.tiledef_overlay[i].name = "overlay.png";
		f.tiledef_special[i].name = "special.png";
	}
	const content_t id = ndef.set("mod:box", std::move(f));

	auto override_of = [](const char *id, const char *texture, OverrideTarget t,
			u8 scale = 0) {
		TextureOverride o;
		o.id = id;
		o.texture = texture;
		o.target = t;
		o.world_scale = scale;
		return o;
	};
	vxtest::LogCapture info(LL_INFO);
	ndef.applyTextureOverrides({
		override_of("mod:box", "sides.png", OverrideTarget::SIDES),
		override_of("mod:box", "back.png", OverrideTarget::BACK | OverrideTarget::INVENTORY, 4),
		override_of("mod:box", "ov.png", OverrideTarget::OVERLAY_RIGHT | OverrideTarget::OVERLAY_FRONT),
		override_of("mod:box", "sp.png", OverrideTarget::SPECIAL_6),
		override_of("mod:nothing", "x.png", OverrideTarget::ALL_FACES),
	});

	const ContentFeatures &r = ndef.get(id);
	const char *faces[] = {"face.png", "face.png", "sides.png", "sides.png", "back.png", "sides.png"};
	const char *overlays[] = {"overlay.png", "overlay.png", "ov.png", "overlay.png", "overlay.png", "ov.png"};
	for (int i = 0; i < 6; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(r.tiledef[i].name, faces[i]);
		EXPECT_EQ(r.tiledef_overlay[i].name, overlays[i]);
		EXPECT_EQ(r.tiledef_special[i].name, i == 5 ? "sp.png" : "special.png");
		EXPECT_EQ(r.tiledef[i].align_style, i == 4 ? ALIGN_STYLE_WORLD : ALIGN_STYLE_NODE);
		EXPECT_EQ(r.tiledef[i].scale, i == 4 ? 4 : 0);
	}
	EXPECT_EQ(info.lines(), (std::vector<std::string>{
			"NodeDefManager::applyTextureOverrides(): Applying overrides to textures"}));

	info.clear();
	ndef.applyTextureOverrides({});
	EXPECT_TRUE(info.lines().empty());
}

TEST(NodeDefManager, ApplyFunctionVisitsDefinitionsInIdOrder)
{
	NodeDefManager ndef;
	reg(ndef, "mod:a");
	reg(ndef, "mod:b");
	ndef.removeNode("mod:b");
	std::vector<std::string> seen;
	ndef.applyFunction([&](ContentFeatures &f) { seen.push_back(f.name); });
	EXPECT_EQ(seen, (std::vector<std::string>{"mod:a", "mod:b", "unknown", "air", "ignore"}));

	EXPECT_THROW(ndef.applyFunction(nullptr), std::bad_function_call);
}

TEST(NodeDefManager, CrossReferencesResolveLiquidsAndConnections)
{
	NodeDefManager ndef;
	ContentFeatures water = node("mod:water");
	water.liquidtype = LIQUID_SOURCE;
	water.liquid_alternative_flowing = "mod:flowing";
	water.liquid_alternative_source = "mod:water";
	// Liquids resolve no connections even with a connected node box.
	water.drawtype = NDT_NODEBOX;
	water.node_box.type = NODEBOX_CONNECTED;
	water.connects_to = {"mod:water"};
	const content_t water_id = ndef.set("mod:water", std::move(water));
	ContentFeatures flowing = node("mod:flowing");
	flowing.drawtype = NDT_FLOWINGLIQUID;
	flowing.liquid_alternative_flowing = "mod:flowing";
	flowing.liquid_alternative_source = "";
	const content_t flowing_id = ndef.set("mod:flowing", std::move(flowing));

	const content_t wall = reg(ndef, "mod:wall", {{"wall", 1}});
	const content_t wall2 = reg(ndef, "mod:wall2", {{"wall", 1}});
	ContentFeatures fence = node("mod:fence", {{"wall", 1}});
	fence.drawtype = NDT_NODEBOX;
	fence.node_box.type = NODEBOX_CONNECTED;
	fence.connects_to = {"group:wall", "mod:wall", "mod:missing", "air"};
	fence.connects_to_ids = {500};
	const content_t fence_id = ndef.set("mod:fence", std::move(fence));
	// Not a node box: connects_to is not resolved.
	ContentFeatures solid = node("mod:solid");
	solid.connects_to = {"mod:wall"};
	const content_t solid_id = ndef.set("mod:solid", std::move(solid));

	ndef.resolveCrossrefs();
	ndef.resolveCrossrefs();

	EXPECT_EQ(ndef.get(water_id).liquid_alternative_flowing_id, flowing_id);
	EXPECT_EQ(ndef.get(water_id).liquid_alternative_source_id, water_id);
	EXPECT_TRUE(ndef.get(water_id).connects_to_ids.empty());
	EXPECT_EQ(ndef.get(flowing_id).liquid_alternative_flowing_id, flowing_id);
	EXPECT_EQ(ndef.get(flowing_id).liquid_alternative_source_id, CONTENT_IGNORE);
	EXPECT_EQ(ndef.get(fence_id).connects_to_ids,
			(std::vector<content_t>{wall, wall2, fence_id, CONTENT_AIR, 500}));
	EXPECT_TRUE(ndef.get(solid_id).connects_to_ids.empty());
	EXPECT_EQ(ndef.get(solid_id).liquid_alternative_source_id, CONTENT_IGNORE);
}

TEST(NodeDefManager, SelectionBoxUnionInWholeNodes)
{
	NodeDefManager ndef;
	reg(ndef, "mod:regular");
	EXPECT_EQ(ndef.getSelectionBoxNodeUnion(), core::aabbox3d<s16>(0, 0, 0, 0, 0, 0));

	ContentFeatures big = node("mod:big");
	big.selection_box.type = NODEBOX_FIXED;
	big.selection_box.fixed = {NodeBoxBox(-12, -12, -12, 7, 7, 7)};
	ndef.set("mod:big", std::move(big));
	EXPECT_EQ(ndef.getSelectionBoxNodeUnion(), core::aabbox3d<s16>(-1, -1, -1, 1, 1, 1));

	// Boxes of a hostile peer neither overflow nor poison the union.
	ContentFeatures huge = node("mod:huge");
	huge.selection_box.type = NODEBOX_FIXED;
	huge.selection_box.fixed = {NodeBoxBox(-1e30f, 0, std::nanf(""), 0, 3e38f, 0)};
	ndef.set("mod:huge", std::move(huge));
	EXPECT_EQ(ndef.getSelectionBoxNodeUnion(), core::aabbox3d<s16>(-32768, -1, -1, 1, 32767, 1));

	ndef.clear();
	EXPECT_EQ(ndef.getSelectionBoxNodeUnion(), core::aabbox3d<s16>(0, 0, 0, 0, 0, 0));
	EXPECT_EQ(ndef.getId("mod:big"), CONTENT_IGNORE);
	EXPECT_EQ(reg(ndef, "mod:first_again"), 0);
}

TEST(NodeBoxUnion, EveryRotationOfTheBoxIsCovered)
{
	auto fixed = [](NodeBoxType type, NodeBoxBox box) {
		NodeBox nb;
		nb.type = type;
		nb.fixed = {box};
		return nb;
	};
	NodeBox connected;
	connected.type = NODEBOX_CONNECTED;
	connected.connected = std::make_shared<NodeBoxConnected>();
	connected.fixed = {NodeBoxBox(-1, -1, -1, 1, 1, 1)};
	connected.connected->connect_front = {NodeBoxBox(-1, -1, -8, 1, 1, -1)};
	connected.connected->disconnected_top = {NodeBoxBox(0, 0, 0, 1, 6, 1)};
	NodeBox wallmounted;
	wallmounted.type = NODEBOX_WALLMOUNTED;
	NodeBox odd_side = wallmounted;
	odd_side.wall_top = NodeBoxBox(0, 0, 0, 0, 0, 0);
	odd_side.wall_bottom = NodeBoxBox(0, 0, 0, 0, 0, 0);
	odd_side.wall_side = NodeBoxBox(-2, -1, 1, -1, 3, 4);
	NodeBox unknown_type;
	unknown_type.type = (NodeBoxType)9;

	struct Case
	{
		const char *what;
		NodeBox box;
		ContentParamType2 pt2;
		NodeBoxBox expected;
	};
	const Case cases[] = {
		{"centre included", fixed(NODEBOX_FIXED, NodeBoxBox(1, 1, 1, 2, 2, 2)), CPT2_NONE,
				NodeBoxBox(0, 0, 0, 2, 2, 2)},
		{"facedir cube", fixed(NODEBOX_FIXED, NodeBoxBox(1, 1, 1, 2, 2, 2)), CPT2_FACEDIR,
				NodeBoxBox(-2, -2, -2, 2, 2, 2)},
		{"4dir cube", fixed(NODEBOX_FIXED, NodeBoxBox(-3, 0, 0, 1, 1, 1)), CPT2_4DIR,
				NodeBoxBox(-3, -3, -3, 3, 3, 3)},
		{"colorfacedir", fixed(NODEBOX_FIXED, NodeBoxBox(0, 0, 0, 0, 0, 4)), CPT2_COLORED_FACEDIR,
				NodeBoxBox(-4, -4, -4, 4, 4, 4)},
		{"wallmounted param is not rotated here", fixed(NODEBOX_FIXED, NodeBoxBox(1, 1, 1, 2, 2, 2)),
				CPT2_WALLMOUNTED, NodeBoxBox(0, 0, 0, 2, 2, 2)},
		{"leveled reaches the top", fixed(NODEBOX_LEVELED, NodeBoxBox(-5, -5, -5, 5, -3, 5)),
				CPT2_NONE, NodeBoxBox(-5, -5, -5, 5, 5, 5)},
		{"default wall boxes", wallmounted, CPT2_WALLMOUNTED, NodeBoxBox(-5, -5, -5, 5, 5, 5)},
		{"side box on any wall", odd_side, CPT2_WALLMOUNTED, NodeBoxBox(-4, -1, -4, 4, 3, 4)},
		{"connected unrotated", connected, CPT2_FACEDIR, NodeBoxBox(-1, -1, -8, 1, 6, 1)},
		{"regular", NodeBox(), CPT2_NONE, NodeBoxBox(-5, -5, -5, 5, 5, 5)},
		{"unknown type", unknown_type, CPT2_NONE, NodeBoxBox(-5, -5, -5, 5, 5, 5)},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ContentFeatures f;
		f.paramtype2 = c.pt2;
		core::aabbox3d<f32> u(0, 0, 0, 0, 0, 0);
		getNodeBoxUnion(c.box, f, &u);
		EXPECT_EQ(u, c.expected);
	}
}

TEST(NodeboxConnects, FacesSidesAndRotations)
{
	NodeDefManager ndef;
	auto fence = [&](const std::string &name) {
		ContentFeatures f = node(name);
		f.drawtype = NDT_NODEBOX;
		f.node_box.type = NODEBOX_CONNECTED;
		f.node_box.connected = std::make_shared<NodeBoxConnected>();
		return ndef.set(name, std::move(f));
	};
	auto plain = [&](const std::string &name, u8 sides, ContentParamType2 pt2) {
		ContentFeatures f = node(name);
		f.connect_sides = sides;
		f.paramtype2 = pt2;
		return ndef.set(name, std::move(f));
	};
	const content_t a = fence("mod:a");
	const content_t a2 = fence("mod:a2");
	const content_t lonely = fence("mod:lonely");
	const content_t any = plain("mod:any", 0, CPT2_NONE);
	const content_t bottom = plain("mod:bottom", CONNECT_SIDE_BOTTOM, CPT2_NONE);
	const content_t back = plain("mod:back", CONNECT_SIDE_BACK, CPT2_FACEDIR);
	const content_t back4 = plain("mod:back4", CONNECT_SIDE_BACK, CPT2_COLORED_4DIR);
	const content_t unlisted = plain("mod:unlisted", 0, CPT2_NONE);
	ndef.applyFunction([&](ContentFeatures &f) {
		if (f.name == "mod:a")
			f.connects_to_ids = {a2, any, bottom, back, back4, lonely};
		else if (f.name == "mod:a2")
			f.connects_to_ids = {a};
	});

	struct Case
	{
		const char *what;
		content_t from;
		content_t to;
		u8 to_param2;
		u8 face;
		bool connects;
	};
	const Case cases[] = {
		{"connect_sides 0, up", a, any, 0, 1, true},
		{"connect_sides 0, -x", a, any, 0, 8, true},
		{"bottom, neighbour above", a, bottom, 0, 1, true},
		{"bottom, neighbour below", a, bottom, 0, 2, false},
		{"bottom, neighbour at +x", a, bottom, 0, 32, false},
		{"back facedir 1, face 8", a, back, 1, 8, true},
		{"back facedir 1, face 4", a, back, 1, 4, false},
		{"back facedir 0, face 4", a, back, 0, 4, true},
		{"only param2 & 3 counts", a, back, 1 + 4 * 3, 8, true},
		{"vertical faces not rotated", a, back, 1, 1, false},
		{"color4dir rotates", a, back4, 3, 32, true},
		{"both list each other", a, a2, 0, 16, true},
		{"the other lists nothing", a, lonely, 0, 16, false},
		{"not listed", a, unlisted, 0, 1, false},
		{"plain node connects nowhere", any, a, 0, 1, false},
		{"undefined id", 4000, a, 0, 1, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(ndef.nodeboxConnects(c.from, c.to, c.to_param2, c.face), c.connects);
		EXPECT_EQ(ndef.nodeboxConnects(TestNode{c.from}, TestNode{c.to, c.to_param2}, c.face),
				c.connects);
	}
}
