#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "net/protocol/networkpacket.h"

namespace
{

typedef std::vector<u8> Bytes;

Bytes payload_of(NetworkPacket &pkt)
{
	Buffer<u8> raw = pkt.oldForgePacket();
	return Bytes(raw.data() + 2, raw.data() + raw.getSize());
}

NetworkPacket from_payload(u16 command, const Bytes &payload)
{
	Bytes raw = {(u8)(command >> 8), (u8)command};
	raw.insert(raw.end(), payload.begin(), payload.end());
	NetworkPacket pkt;
	pkt.putRawPacket(raw.data(), (u32)raw.size(), 3);
	return pkt;
}

std::string error_of(const std::function<void()> &f)
{
	try {
		f();
	} catch (const PacketError &e) {
		return e.what();
	}
	return "(no error)";
}

} // namespace

TEST(NetworkPacket, EveryFieldTypeHasItsBytes)
{
	struct Case
	{
		const char *name;
		std::function<void(NetworkPacket &)> write;
		Bytes bytes;
		std::function<bool(NetworkPacket &)> read_back;
	} cases[] = {
		{"u8", [](NetworkPacket &p) { p << (u8)0xAB; }, {0xAB},
			[](NetworkPacket &p) { u8 v; p >> v; return v == 0xAB; }},
		{"bool", [](NetworkPacket &p) { p << true << false; }, {1, 0},
			[](NetworkPacket &p) { bool a, b; p >> a >> b; return a && !b; }},
		{"u16", [](NetworkPacket &p) { p << (u16)0x1234; }, {0x12, 0x34},
			[](NetworkPacket &p) { u16 v; p >> v; return v == 0x1234; }},
		{"s16", [](NetworkPacket &p) { p << (s16)-2; }, {0xFF, 0xFE},
			[](NetworkPacket &p) { s16 v; p >> v; return v == -2; }},
		{"u32", [](NetworkPacket &p) { p << (u32)0xDEADBEEF; }, {0xDE, 0xAD, 0xBE, 0xEF},
			[](NetworkPacket &p) { u32 v; p >> v; return v == 0xDEADBEEF; }},
		{"s32", [](NetworkPacket &p) { p << (s32)-1; }, {0xFF, 0xFF, 0xFF, 0xFF},
			[](NetworkPacket &p) { s32 v; p >> v; return v == -1; }},
		{"u64", [](NetworkPacket &p) { p << (u64)0x0102030405060708ULL; },
			{1, 2, 3, 4, 5, 6, 7, 8},
			[](NetworkPacket &p) { u64 v; p >> v; return v == 0x0102030405060708ULL; }},
		{"f32", [](NetworkPacket &p) { p << 1.5f; }, {0x3F, 0xC0, 0, 0},
			[](NetworkPacket &p) { float v; p >> v; return v == 1.5f; }},
		{"v2f", [](NetworkPacket &p) { p << v2f(1.0f, -2.0f); },
			{0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0},
			[](NetworkPacket &p) { v2f v; p >> v; return v.X == 1.0f && v.Y == -2.0f; }},
		{"v3f", [](NetworkPacket &p) { p << v3f(0.0f, 1.0f, 2.0f); },
			{0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0x40, 0, 0, 0},
			[](NetworkPacket &p) { v3f v; p >> v; return v.X == 0 && v.Y == 1 && v.Z == 2; }},
		{"v3s16", [](NetworkPacket &p) { p << v3s16(1, -1, 256); },
			{0, 1, 0xFF, 0xFF, 1, 0},
			[](NetworkPacket &p) { v3s16 v; p >> v; return v.X == 1 && v.Y == -1 && v.Z == 256; }},
		{"v2s32", [](NetworkPacket &p) { p << v2s32(-2, 0x10000); },
			{0xFF, 0xFF, 0xFF, 0xFE, 0, 1, 0, 0},
			[](NetworkPacket &p) { v2s32 v; p >> v; return v.X == -2 && v.Y == 0x10000; }},
		{"v3s32", [](NetworkPacket &p) { p << v3s32(1, 2, 3); },
			{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
			[](NetworkPacket &p) { v3s32 v; p >> v; return v.X == 1 && v.Y == 2 && v.Z == 3; }},
		{"SColor", [](NetworkPacket &p) { p << video::SColor(0x80, 0x10, 0x20, 0x30); },
			{0x80, 0x10, 0x20, 0x30},
			[](NetworkPacket &p) { video::SColor c; p >> c; return c.color == 0x80102030; }},
		{"string", [](NetworkPacket &p) { p << "abc"; }, {0, 3, 'a', 'b', 'c'},
			[](NetworkPacket &p) { std::string s; p >> s; return s == "abc"; }},
		{"empty string", [](NetworkPacket &p) { p << std::string(); }, {0, 0},
			[](NetworkPacket &p) { std::string s = "x"; p >> s; return s.empty(); }},
		{"long string", [](NetworkPacket &p) { p.putLongString("hi"); }, {0, 0, 0, 2, 'h', 'i'},
			[](NetworkPacket &p) { return p.readLongString() == "hi"; }},
		{"wide string BMP", [](NetworkPacket &p) { p << L"A\u00e9"; }, {0, 2, 0, 'A', 0, 0xE9},
			[](NetworkPacket &p) { std::wstring s; p >> s; return s == L"A\u00e9"; }},
		// A character beyond the basic plane travels as a surrogate pair.
		{"wide string U+20B9A", [](NetworkPacket &p) { p << std::wstring(1, (wchar_t)0x20B9A); },
			{0, 2, 0xD8, 0x42, 0xDF, 0x9A},
			[](NetworkPacket &p) { std::wstring s; p >> s; return s == std::wstring(1, (wchar_t)0x20B9A); }},
		// Text that is not Unicode travels as the replacement character.
		{"wide string lone surrogate", [](NetworkPacket &p) { p << std::wstring(1, (wchar_t)0xD800); },
			{0, 1, 0xFF, 0xFD},
			[](NetworkPacket &p) { std::wstring s; p >> s; return s == L"\uFFFD"; }},
		{"raw", [](NetworkPacket &p) { p.putRawString("xyz", 3); }, {'x', 'y', 'z'},
			[](NetworkPacket &p) { char b[3]; p.readRawString(b, 3); return std::string(b, 3) == "xyz"; }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		NetworkPacket out(0x1234, 16);
		c.write(out);
		EXPECT_EQ(payload_of(out), c.bytes);
		EXPECT_EQ(out.getSize(), c.bytes.size());

		NetworkPacket in = from_payload(0x1234, c.bytes);
		EXPECT_TRUE(c.read_back(in));
		EXPECT_EQ(in.getRemainingBytes(), 0u);
	}
}

TEST(NetworkPacket, RawFormOfTheWideStringExample)
{
	NetworkPacket pkt(123, 0);
	pkt << std::wstring(1, (wchar_t)0x20B9A);
	Buffer<u8> raw = pkt.oldForgePacket();
	EXPECT_EQ(Bytes(raw.data(), raw.data() + raw.getSize()),
			(Bytes{0x00, 0x7B, 0x00, 0x02, 0xD8, 0x42, 0xDF, 0x9A}));
}

TEST(NetworkPacket, OldForgePacket)
{
	NetworkPacket none(0, 0);
	none << (u8)1;
	EXPECT_EQ(none.oldForgePacket().getSize(), 0u);
	NetworkPacket five(5, 0);
	Buffer<u8> raw = five.oldForgePacket();
	EXPECT_EQ(Bytes(raw.data(), raw.data() + raw.getSize()), (Bytes{0x00, 0x05}));
}

TEST(NetworkPacket, StringLimits)
{
	NetworkPacket pkt(1, 0);
	pkt << std::string(65535, 'a');
	EXPECT_EQ(pkt.getSize(), 65537u);
	EXPECT_EQ(payload_of(pkt)[0], 0xFF);
	EXPECT_EQ(payload_of(pkt)[1], 0xFF);

	// A refused write changes nothing.
	const u32 size = pkt.getSize();
	EXPECT_EQ(error_of([&] { pkt << std::string(65536, 'a'); }), "String too long");
	std::wstring wide(65535, L'w');
	wide.back() = (wchar_t)0x1F600; // two units: 65,536 in all
	EXPECT_EQ(error_of([&] { pkt << wide; }), "String too long");
	EXPECT_EQ(pkt.getSize(), size);
	EXPECT_EQ(pkt.getRemainingBytes(), 0u);

	NetworkPacket w(1, 0);
	w << std::wstring(65535, L'w');
	EXPECT_EQ(w.getSize(), 2u + 2 * 65535);
}

TEST(NetworkPacket, LongStringOfExactly64MiB)
{
	const std::string big(0x4000000, 'z');
	NetworkPacket pkt(9, 0);
	pkt.putLongString(big);
	EXPECT_EQ(pkt.getSize(), 4u + 0x4000000);
	EXPECT_EQ(error_of([&] { pkt.putLongString(std::string(0x4000001, 'z')); }),
			"String too long");
	EXPECT_EQ(pkt.getSize(), 4u + 0x4000000);

	Buffer<u8> raw = pkt.oldForgePacket();
	NetworkPacket in;
	in.putRawPacket(raw.data(), (u32)raw.getSize(), 0);
	EXPECT_EQ(in.readLongString(), big);
}

TEST(NetworkPacket, LongStringCountRefusedBeforeTheBody)
{
	// 67,108,865 claimed, nothing behind it: the count itself is refused.
	NetworkPacket pkt = from_payload(9, {0x04, 0x00, 0x00, 0x01});
	EXPECT_EQ(error_of([&] { pkt.readLongString(); }), "String too long");
}

TEST(NetworkPacket, ReadsOutsideThePacket)
{
	struct Case
	{
		const char *name;
		Bytes payload;
		std::function<void(NetworkPacket &)> read;
		const char *error;
		u32 offset_after;
	} cases[] = {
		{"u32 with 3 bytes left", {9, 1, 2, 3},
			[](NetworkPacket &p) { u8 a; u32 b; p >> a >> b; },
			"Reading outside packet: cmd=7 offset=1 size=4", 1},
		{"string body past the end", {0, 5, 'a', 'b'},
			[](NetworkPacket &p) { std::string s; p >> s; },
			"Reading outside packet: cmd=7 offset=2 size=4", 2},
		{"string count past the end", {0},
			[](NetworkPacket &p) { std::string s; p >> s; },
			"Reading outside packet: cmd=7 offset=0 size=1", 0},
		{"long string body past the end", {0, 0, 0, 3, 'a'},
			[](NetworkPacket &p) { p.readLongString(); },
			"Reading outside packet: cmd=7 offset=4 size=5", 4},
		// Two units claimed, three bytes there.
		{"odd wide string", {0, 2, 0, 'a', 0},
			[](NetworkPacket &p) { std::wstring s; p >> s; },
			"Reading outside packet: cmd=7 offset=2 size=5", 2},
		{"raw bytes", {1, 2},
			[](NetworkPacket &p) { char b[3]; p.readRawString(b, 3); },
			"Reading outside packet: cmd=7 offset=0 size=2", 0},
		{"v3f", Bytes(11, 0),
			[](NetworkPacket &p) { v3f v; p >> v; },
			"Reading outside packet: cmd=7 offset=0 size=11", 0},
		{"empty payload", {},
			[](NetworkPacket &p) { bool b; p >> b; },
			"Reading outside packet: cmd=7 offset=0 size=0", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		NetworkPacket pkt = from_payload(7, c.payload);
		EXPECT_EQ(error_of([&] { c.read(pkt); }), c.error);
		EXPECT_EQ(pkt.getRemainingBytes(), c.payload.size() - c.offset_after);
	}
}

TEST(NetworkPacket, OffsetOverflowIsOutside)
{
	NetworkPacket pkt = from_payload(7, {1, 2, 3});
	EXPECT_EQ(error_of([&] { pkt.checkReadOffset(0xFFFFFFFF, 2); }),
			"Reading outside packet: cmd=7 offset=4294967295 size=3");
	EXPECT_EQ(error_of([&] { pkt.checkReadOffset(1, 0xFFFFFFFF); }),
			"Reading outside packet: cmd=7 offset=1 size=3");
	EXPECT_NO_THROW(pkt.checkReadOffset(3, 0));
}

TEST(NetworkPacket, BoolTakesAnyNonZeroByte)
{
	NetworkPacket pkt = from_payload(1, {2, 0});
	bool a = false, b = true;
	pkt >> a >> b;
	EXPECT_TRUE(a);
	EXPECT_FALSE(b);
}

TEST(NetworkPacket, PutRawPacketAndRemaining)
{
	const u8 raw[] = {0x01, 0x02, 0, 0, 0, 7, 'r', 'e', 's', 't'};
	NetworkPacket pkt;
	pkt.putRawPacket(raw, sizeof(raw), 42);
	EXPECT_EQ(pkt.getCommand(), 0x0102);
	EXPECT_EQ(pkt.getPeerId(), 42);
	EXPECT_EQ(pkt.getSize(), 8u);
	u32 v;
	pkt >> v;
	EXPECT_EQ(v, 7u);
	EXPECT_EQ(pkt.getRemainingNoCopy(), "rest");
	char b[4];
	pkt.readRawString(b, 4);
	EXPECT_TRUE(pkt.getRemainingNoCopy().empty());
	EXPECT_EQ(pkt.getRemainingBytes(), 0u);
}

TEST(NetworkPacket, ClearEmptiesEverything)
{
	NetworkPacket pkt(77, 100, 9);
	pkt << (u32)1 << "text";
	pkt.clear();
	EXPECT_EQ(pkt.getSize(), 0u);
	EXPECT_EQ(pkt.getCommand(), 0);
	EXPECT_EQ(pkt.getPeerId(), 0);
	EXPECT_EQ(pkt.getRemainingBytes(), 0u);
	EXPECT_EQ(error_of([&] { u8 v; pkt >> v; }), "Reading outside packet: cmd=0 offset=0 size=0");
}

TEST(NetworkPacket, WriteInsideThePayloadOverwrites)
{
	// Writers work at the shared offset: after reading the first field a
	// write replaces the second one instead of appending.
	NetworkPacket pkt = from_payload(1, {0, 1, 0, 2});
	u16 first;
	pkt >> first;
	pkt << (u16)0xBEEF;
	EXPECT_EQ(payload_of(pkt), (Bytes{0, 1, 0xBE, 0xEF}));
	pkt << (u8)5;
	EXPECT_EQ(payload_of(pkt), (Bytes{0, 1, 0xBE, 0xEF, 5}));
}
