// The byte forms of the definition records, checked against hand-written
// vectors (every f32 taken from Python's struct.pack('>f', ...)), and the
// exact errors their readers give for unsupported or cut-off input.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "tests/support/tile_animations.h"
#include "world/common/pointedthing.h"
#include "world/common/sound_spec.h"
#include "world/common/tileanimation.h"
#include "world/items/itemdef.h"
#include "world/items/tool.h"
#include "world/nodes/nodedef.h"

using vxtest::hex;
using vxtest::unhex;

namespace
{

struct ByteCase
{
	const char *what;
	std::function<void(std::ostream &)> write;
	const char *expected;
	// The record holds more than the table shows; compare the start only.
	bool prefix = false;
};

std::string zeros(int n)
{
	std::string s;
	for (int i = 0; i < n; i++)
		s += i ? " 00" : "00";
	return s;
}

ContentFeatures bouncy_node()
{
	ContentFeatures f;
	f.groups = {{"bouncy", -30}};
	return f;
}

} // namespace

TEST(DefinitionRecords, WriteTheDocumentedBytes)
{
	const std::string connected_empty = "06 04 " + zeros(30);
	const ByteCase cases[] = {
		{"default sound", [](std::ostream &os) { SoundSpec().serializeSimple(os, 44); },
			"00 00 3F 80 00 00 3F 80 00 00 00 00 00 00"},
		{"sound: gain, pitch, fade order",
			[](std::ostream &os) { SoundSpec("dig", 0.5f, true, 0.1f, 1.25f, 3.0f).serializeSimple(os, 44); },
			"00 03 64 69 67 3F 00 00 00 3F A0 00 00 3D CC CC CD"},
		{"pointed nothing", [](std::ostream &os) { PointedThing().serialize(os); }, "00 00"},
		{"pointed node", [](std::ostream &os) {
				PointedThing pt(v3s16(1, -2, 3), v3s16(1, -1, 3), v3s16(7, 7, 7),
						v3f(1, 2, 3), v3f(0, 1, 0), 4, 99.0f, POINTABLE);
				pt.serialize(os);
			}, "00 01 00 01 FF FE 00 03 00 01 FF FF 00 03"},
		{"pointed object 513", [](std::ostream &os) {
				PointedThing(513, v3f(), v3f(), v3f(), 0, POINTABLE).serialize(os);
			}, "00 02 02 01"},
		{"pointabilities", [](std::ostream &os) {
				Pointabilities p;
				p.nodes["a"] = POINTABLE_BLOCKING;
				p.serialize(os);
			}, "00 00 00 00 01 00 01 61 02 00 00 00 00 00 00 00 00 00 00 00 00"},
		{"regular node box", [](std::ostream &os) { NodeBox().serialize(os, 44); }, "06 00"},
		{"empty connected node box", [](std::ostream &os) {
				NodeBox box;
				box.type = NODEBOX_CONNECTED;
				box.connected = std::make_shared<NodeBoxConnected>();
				box.serialize(os, 44);
			}, connected_empty.c_str()},
		{"wallmounted node box", [](std::ostream &os) {
				NodeBox box;
				box.type = NODEBOX_WALLMOUNTED;
				box.serialize(os, 44);
			}, "06 02 "
			"C0 A0 00 00 40 8C 00 00 C0 A0 00 00 40 A0 00 00 40 A0 00 00 40 A0 00 00 "
			"C0 A0 00 00 C0 A0 00 00 C0 A0 00 00 40 A0 00 00 C0 8C 00 00 40 A0 00 00 "
			"C0 A0 00 00 C0 A0 00 00 C0 A0 00 00 C0 8C 00 00 40 A0 00 00 40 A0 00 00"},
		{"default tile", [](std::ostream &os) { TileDef().serialize(os, 44); }, "06 00 00 00 00 07"},
		{"tile with colour, scale and align style", [](std::ostream &os) {
				TileDef t;
				t.name = "a";
				t.has_color = true;
				t.color = video::SColor(0x80010203);
				t.scale = 4;
				t.align_style = ALIGN_STYLE_WORLD;
				t.serialize(os, 44);
			}, "06 00 01 61 00 00 3F 01 02 03 04 01"},
		{"tile animation length always absolute", [](std::ostream &os) {
				TileDef t;
				t.animation = vxtest::vertical_frames(16, 16, -2.0f);
				t.serialize(os, 44);
			}, "06 00 00 01 00 10 00 10 40 00 00 00 00 07"},
		{"vertical frames, protocol 39", [](std::ostream &os) { vxtest::vertical_frames(16, 16, -2.0f).serialize(os, 39); },
			"01 00 10 00 10 40 00 00 00"},
		{"vertical frames, protocol 40", [](std::ostream &os) { vxtest::vertical_frames(16, 16, -2.0f).serialize(os, 40); },
			"01 00 10 00 10 C0 00 00 00"},
		{"sheet", [](std::ostream &os) {
				vxtest::sheet_2d(4, 2, 0.1f).serialize(os, 44);
			}, "02 04 02 3D CC CC CD"},
		{"bouncy -30 at protocol 41", [](std::ostream &os) { bouncy_node().serialize(os, 41); },
			"0D 00 00 00 01 00 06 62 6F 75 6E 63 79 FF E2", true},
		{"bouncy -30 at protocol 40", [](std::ostream &os) { bouncy_node().serialize(os, 40); },
			"0D 00 00 00 01 00 06 62 6F 75 6E 63 79 00 1E", true},
		{"tool capabilities, protocol 37", [](std::ostream &os) { ToolCapabilities().serialize(os, 37); },
			"04 3F B3 33 33 00 01 00 00 00 00 00 00 00 00"},
		{"tool capabilities, protocol 38", [](std::ostream &os) {
				ToolCapabilities caps;
				caps.punch_attack_uses = 70000;
				caps.damage_groups["fleshy"] = -2;
				caps.groupcaps["cracky"].times = {{-1, 0.5f}};
				caps.serialize(os, 38);
			}, "05 3F B3 33 33 00 01 00 00 00 01 00 06 63 72 61 63 6B 79 00 14 00 01 "
			"00 00 00 01 FF FF 3F 00 00 00 00 00 00 01 00 06 66 6C 65 73 68 79 FF FE FF FF"},
		{"wear bar", [](std::ostream &os) {
				WearBarParams({{0.0f, video::SColor(0xFFFF0000)}, {1.0f, video::SColor(0xFF00FF00)}},
						WearBarParams::BLEND_MODE_LINEAR).serialize(os);
			}, "01 01 00 02 00 00 00 00 FF FF 00 00 3F 80 00 00 FF 00 FF 00"},
	};
	for (const ByteCase &c : cases) {
		SCOPED_TRACE(c.what);
		std::ostringstream os(std::ios::binary);
		c.write(os);
		std::string got = os.str();
		const std::string expected = unhex(c.expected);
		if (c.prefix)
			got = got.substr(0, expected.size());
		EXPECT_EQ(hex(got), hex(expected));
	}
}

TEST(DefinitionRecords, ReadersRejectWithTheirOwnMessages)
{
	struct ErrorCase
	{
		const char *bytes;
		std::function<void(std::istream &)> read;
		const char *message;
	};
	const ErrorCase cases[] = {
		{"01 00", [](std::istream &is) { PointedThing().deSerialize(is); }, "unsupported PointedThing version"},
		{"00 03", [](std::istream &is) { PointedThing().deSerialize(is); }, "unsupported PointedThingType"},
		{"00 01 00 01 FF", [](std::istream &is) { PointedThing().deSerialize(is); }, "EOF"},
		{"01", [](std::istream &is) { Pointabilities().deSerialize(is); }, "unsupported Pointabilities version"},
		// A forged count of four billion entries must end at the data.
		{"00 FF FF FF FF 00 01 61", [](std::istream &is) { Pointabilities().deSerialize(is); }, "EOF"},
		{"00 03 61", [](std::istream &is) { SoundSpec().deSerializeSimple(is, 44); }, "deSerializeString16: truncated"},
		{"00 01 61 3F 80", [](std::istream &is) { SoundSpec().deSerializeSimple(is, 44); }, "EOF"},
		{"01 00 10", [](std::istream &is) { TileAnimationParams().deSerialize(is, 44); }, "EOF"},
		{"05 00", [](std::istream &is) { NodeBox().deSerialize(is); }, "unsupported NodeBox version"},
		{"06 01 00 02 00", [](std::istream &is) { NodeBox().deSerialize(is); }, "EOF"},
		{"05 00 00", [](std::istream &is) { TileDef().deSerialize(is, 44); }, "unsupported TileDef version"},
		{"0C", [](std::istream &is) { ContentFeatures().deSerialize(is, 44); }, "unsupported ContentFeatures version"},
		{"03", [](std::istream &is) { ToolCapabilities().deSerialize(is); }, "unsupported ToolCapabilities version"},
		{"02 00 00 01", [](std::istream &is) { WearBarParams::deserialize(is); }, "unsupported WearBarParams version"},
		{"01 02 00 01", [](std::istream &is) { WearBarParams::deserialize(is); }, "invalid blend mode"},
		{"01 00 00 00", [](std::istream &is) { WearBarParams::deserialize(is); }, "no stops"},
		{"01 00 00 01 3F C0 00 00 FF FF FF FF", [](std::istream &is) { WearBarParams::deserialize(is); }, "key out of range"},
		{"05 00", [](std::istream &is) { ItemDefinition().deSerialize(is, 44); }, "unsupported ItemDefinition version"},
		{"01 00 00 00 00", [](std::istream &is) { createItemDefManager()->deSerialize(is, 44); }, "unsupported ItemDefManager version"},
	};
	for (const ErrorCase &c : cases) {
		SCOPED_TRACE(c.bytes);
		std::istringstream is(unhex(c.bytes), std::ios::binary);
		try {
			c.read(is);
			ADD_FAILURE() << "no exception";
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), c.message);
		}
	}
}

TEST(DefinitionRecords, SoundReadKeepsWhatTheFormDoesNotCarry)
{
	SoundSpec spec("old", 0.2f, true, 0.0f, 1.0f, 2.0f);
	spec.use_local_fallback = false;
	std::istringstream is(unhex("00 03 64 69 67 3F 00 00 00 3F A0 00 00 3D CC CC CD"));
	spec.deSerializeSimple(is, 44);
	EXPECT_EQ(spec.name, "dig");
	EXPECT_EQ(spec.gain, 0.5f);
	EXPECT_EQ(spec.pitch, 1.25f);
	EXPECT_EQ(spec.fade, 0.1f);
	EXPECT_TRUE(spec.loop);
	EXPECT_EQ(spec.start_time, 2.0f);
	EXPECT_FALSE(spec.use_local_fallback);

	std::ostringstream os;
	EXPECT_THROW(SoundSpec(std::string(65536, 'x')).serializeSimple(os, 44), SerializationError);
}
