#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "world/objects/object_properties.h"

using vxtest::hex;
using vxtest::serialized;

namespace
{

ObjectProperties read_into(ObjectProperties p, const std::string &bytes)
{
	std::istringstream is(bytes, std::ios::binary);
	p.deSerialize(is);
	return p;
}

// Every field away from its default, the later groups included.
ObjectProperties unusual()
{
	ObjectProperties p;
	p.textures = {"a.png", "", "b.png^[invert:rgb"};
	p.colors = {video::SColor(0x80112233), video::SColor(0xFFFFFFFF)};
	p.collisionbox = aabb3f(-1, -2, -3, 1, 2, 3);
	p.selectionbox = aabb3f(-0.25f, 0, -0.25f, 0.25f, 2, 0.25f);
	p.visual = OBJECTVISUAL_MESH;
	p.mesh = "character.b3d";
	p.damage_texture_modifier = "^[colorize:red";
	p.nametag = "Bob";
	p.infotext = "a\nb";
	p.wield_item = "default:sword 1 2";
	p.visual_size = v3f(2, 3, 4);
	p.nametag_color = video::SColor(0xFF00FF00);
	p.nametag_bgcolor = video::SColor(0x40102030);
	p.spritediv = v2s16(4, -2);
	p.initial_sprite_basepos = v2s16(1, 3);
	p.stepheight = 6;
	p.automatic_rotate = 0.5f;
	p.automatic_face_movement_dir_offset = 90;
	p.automatic_face_movement_max_rotation_per_sec = 360;
	p.eye_height = 1.47f;
	p.zoom_fov = 15;
	p.nametag_fontsize = 18;
	p.node = MapNode(300, 7, 9);
	p.hp_max = 20;
	p.breath_max = 11;
	p.glow = -3;
	p.pointable = POINTABLE_BLOCKING;
	p.physical = true;
	p.collide_with_objects = false;
	p.rotate_selectionbox = true;
	p.is_visible = false;
	p.makes_footstep_sound = true;
	p.automatic_face_movement_dir = true;
	p.backface_culling = false;
	p.use_texture_alpha = true;
	p.shaded = false;
	p.show_on_minimap = true;
	p.nametag_scale_z = true;
	p.step_up_mode = STEPUP_RIGID;
	return p;
}

// Bytes after the required part of a set: the optional groups.
size_t tail_size(const ObjectProperties &p)
{
	return 2 + p.damage_texture_modifier.size() + 1 + 1 + 4 + 1 + 4 + 4 + 1 + 1;
}

} // namespace

TEST(ObjectProperties, RoundTripsEveryTransmittedField)
{
	for (const ObjectProperties &p : {ObjectProperties(), unusual()}) {
		EXPECT_EQ(read_into(ObjectProperties(), serialized(p)), p);
	}
	// A set read into one with other values overwrites all of them.
	EXPECT_EQ(read_into(unusual(), serialized(ObjectProperties())), ObjectProperties());
}

TEST(ObjectProperties, DefaultFormStartsAndEndsAsExpected)
{
	const std::string bytes = serialized(ObjectProperties());
	// Version, hp_max 1, not physical, the reserved float.
	EXPECT_EQ(hex(bytes.substr(0, 8)), "04 00 01 00 00 00 00 00");
	// No background colour, no rotation, node ignore, no font size, no z
	// scaling, legacy stepping.
	EXPECT_EQ(hex(bytes.substr(bytes.size() - 15)),
			"00 01 01 01 00 00 7F 00 00 FF FF FF FF 00 00");
}

TEST(ObjectProperties, NametagBackgroundDistinguishesAbsentFromTransparent)
{
	const struct
	{
		std::optional<video::SColor> color;
		const char *bytes;
		std::optional<video::SColor> read_back;
	} cases[] = {
		{std::nullopt, "00 01 01 01", std::nullopt},
		{video::SColor(0x00FF8040), "00 00 00 00", video::SColor(0)},
		{video::SColor(0x00000000), "00 00 00 00", video::SColor(0)},
		{video::SColor(0x01010101), "01 01 01 01", video::SColor(0x01010101)},
	};
	for (const auto &c : cases) {
		ObjectProperties p;
		p.nametag_bgcolor = c.color;
		const std::string bytes = serialized(p);
		EXPECT_EQ(hex(bytes.substr(bytes.size() - 15, 4)), c.bytes);
		EXPECT_EQ(read_into(unusual(), bytes).nametag_bgcolor, c.read_back);
	}
}

TEST(ObjectProperties, OlderShorterFormsKeepTheLaterFields)
{
	const ObjectProperties source = unusual();
	const std::string full = serialized(source);
	const size_t required = full.size() - tail_size(source);
	const size_t group_a = 2 + source.damage_texture_modifier.size() + 1;

	// Each cut ends after one more optional group.
	const struct
	{
		const char *what;
		size_t length;
		std::function<bool(const ObjectProperties &)> read_from_source;
		std::function<bool(const ObjectProperties &)> still_default;
	} cuts[] = {
		{"required only", required,
				[&](auto &p) { return p.hp_max == 20 && p.use_texture_alpha; },
				[](auto &p) { return p.damage_texture_modifier == "^[brighten" && p.shaded; }},
		{"with the texture modifier", required + group_a,
				[](auto &p) { return !p.shaded; },
				[](auto &p) { return !p.show_on_minimap && !p.nametag_bgcolor; }},
		{"with the minimap and background", required + group_a + 5,
				[](auto &p) { return p.show_on_minimap && p.nametag_bgcolor; },
				[](auto &p) { return !p.rotate_selectionbox; }},
		{"with the rotation flag", required + group_a + 6,
				[](auto &p) { return p.rotate_selectionbox; },
				[](auto &p) { return p.node == MapNode(CONTENT_IGNORE); }},
		{"with the node", required + group_a + 10,
				[](auto &p) { return p.node == MapNode(300, 7, 9); },
				[](auto &p) { return !p.nametag_fontsize && !p.nametag_scale_z; }},
		{"with the font size", required + group_a + 15,
				[](auto &p) { return p.nametag_fontsize == 18u && p.nametag_scale_z; },
				[](auto &p) { return p.step_up_mode == STEPUP_LEGACY; }},
	};
	for (const auto &c : cuts) {
		SCOPED_TRACE(c.what);
		const ObjectProperties p = read_into(ObjectProperties(), full.substr(0, c.length));
		EXPECT_TRUE(c.read_from_source(p));
		EXPECT_TRUE(c.still_default(p));
	}
	EXPECT_EQ(read_into(ObjectProperties(), full).step_up_mode, STEPUP_RIGID);
}

TEST(ObjectProperties, BadInputFailsWithTheRecordsMessages)
{
	const std::string good = serialized(unusual());
	const size_t required = good.size() - tail_size(unusual());
	const struct
	{
		const char *what;
		std::string bytes;
		const char *message;
	} cases[] = {
		{"empty", "", "EOF"},
		{"version 3", "\x03" + good.substr(1), "unsupported ObjectProperties version"},
		{"version 5", "\x05" + good.substr(1), "unsupported ObjectProperties version"},
		{"cut in the boxes", good.substr(0, 20), "EOF"},
		{"cut before the last required byte", good.substr(0, required - 1), "EOF"},
		// A group is all or nothing once it has begun.
		{"half a node group", good.substr(0, good.size() - 8), "EOF"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ObjectProperties p;
		try {
			read_into(p, c.bytes);
			ADD_FAILURE() << "no error";
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), c.message);
		}
	}
}

TEST(ObjectProperties, UnknownVisualNamesAndPointabilitiesAreReplaced)
{
	std::string bytes = serialized(ObjectProperties());
	// The visual's name follows the version, hp, physical, reserved, two
	// boxes and pointable: 1 + 2 + 1 + 4 + 48 + 1 bytes.
	const size_t pointable_at = 56, visual_at = 57;
	ASSERT_EQ(bytes.substr(visual_at, 8), vxtest::bytes({0, 6}) + "sprite");
	bytes[visual_at + 2] = 'S';
	bytes[pointable_at] = 7;

	vxtest::LogCapture info(LL_INFO);
	const ObjectProperties p = read_into(ObjectProperties(), bytes);
	EXPECT_EQ(p.visual, OBJECTVISUAL_UNKNOWN);
	EXPECT_EQ(p.pointable, POINTABLE);
	EXPECT_EQ(info.lines(), std::vector<std::string>{
			"ObjectProperties::deSerialize(): visual \"Sprite\" not supported"});
}

TEST(ObjectProperties, ValidateEmptiesTextsTooLongToSend)
{
	ObjectProperties p;
	EXPECT_TRUE(p.validate());

	p.textures = {"a.png", std::string(70000, 'x'), "c.png"};
	p.infotext = std::string(65536, 'i');
	p.nametag = std::string(65535, 'n'); // the longest that fits
	vxtest::LogCapture warnings(LL_WARNING);
	EXPECT_FALSE(p.validate());
	EXPECT_EQ(p.textures, (std::vector<std::string>{"a.png", "", "c.png"}));
	EXPECT_TRUE(p.infotext.empty());
	EXPECT_EQ(p.nametag.size(), 65535u);
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"ObjectProperties::validate(): texture 2 has excessive length, clearing it.",
			"ObjectProperties::validate(): infotext has excessive length, clearing it.",
	}));
	EXPECT_NO_THROW(serialized(p));
}

TEST(ObjectProperties, TooLongTextsAndListsCannotBeWritten)
{
	ObjectProperties p;
	p.wield_item = std::string(70000, 'w');
	EXPECT_THROW(serialized(p), SerializationError);

	// A count that does not fit its u16 would send a form the reader
	// misparses.
	ObjectProperties many;
	many.textures.assign(65536, "a.png");
	EXPECT_THROW(serialized(many), SerializationError);
	many.textures.resize(65535);
	std::istringstream is(serialized(many), std::ios::binary);
	ObjectProperties back;
	back.deSerialize(is);
	EXPECT_EQ(back.textures.size(), 65535u);
	many = ObjectProperties();
	many.colors.assign(65536, video::SColor(0xFF000000));
	EXPECT_THROW(serialized(many), SerializationError);
}

TEST(ObjectProperties, StaticSaveIsComparedThoughNeverSent)
{
	ObjectProperties a, b;
	b.static_save = false;
	EXPECT_NE(a, b);
	EXPECT_EQ(serialized(a), serialized(b));

	ObjectProperties nan;
	nan.stepheight = NAN;
	EXPECT_NE(nan, nan);
}
