// The server's minimap mode list through the client's real dispatcher, in
// payloads written by tests/tools/toclient_writer.py.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "client/core/client.h"
#include "client/mesh/minimap.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "tests/support/hex.h"
#include "tests/support/process.h"

using namespace vxtest;

namespace
{

// The payloads of the encoder's minimap set by case name.
std::map<std::string, std::string> minimap_modes_payloads()
{
	const ProcessResult r = run_process("/usr/bin/python3",
			{source_dir() + "/tests/tools/toclient_writer.py", "minimap-modes"});
	EXPECT_EQ(r.exit_status, 0) << r.err;
	std::map<std::string, std::string> out;
	std::istringstream is(r.out);
	std::string name, hex;
	u16 command, proto;
	while (is >> name >> command >> proto >> hex) {
		EXPECT_EQ(command, TOCLIENT_MINIMAP_MODES);
		out[name] = hex == "-" ? "" : from_hex(hex);
	}
	return out;
}

} // namespace

TEST(ClientMinimapModes, ServerListReplacesTheModes)
{
	const std::map<std::string, std::string> payloads = minimap_modes_payloads();
	struct ModesCase
	{
		const char *name;
		const char *error;
		// The list after the message: type and size of each mode.
		std::vector<std::pair<MinimapType, u16>> modes;
		size_t index;
		MinimapType selected;
	};
	const std::vector<std::pair<MinimapType, u16>> defaults = {{MINIMAP_TYPE_OFF, 0},
			{MINIMAP_TYPE_SURFACE, 256}, {MINIMAP_TYPE_SURFACE, 128},
			{MINIMAP_TYPE_SURFACE, 64}, {MINIMAP_TYPE_RADAR, 512}, {MINIMAP_TYPE_RADAR, 256},
			{MINIMAP_TYPE_RADAR, 128}};
	const ModesCase cases[] = {
		{"none", "", {}, 0, MINIMAP_TYPE_OFF},
		{"four_types_and_beyond", "",
				{{MINIMAP_TYPE_OFF, 0}, {MINIMAP_TYPE_SURFACE, 256}, {MINIMAP_TYPE_RADAR, 128},
						{MINIMAP_TYPE_TEXTURE, 64}},
				2, MINIMAP_TYPE_RADAR},
		{"sizes_and_textures", "", {{MINIMAP_TYPE_SURFACE, 512}, {MINIMAP_TYPE_TEXTURE, 64}},
				0, MINIMAP_TYPE_SURFACE},
		{"index_beyond", "", {{MINIMAP_TYPE_SURFACE, 64}, {MINIMAP_TYPE_RADAR, 64}}, 0,
				MINIMAP_TYPE_OFF},
		{"count_past_payload", "PacketError", defaults, 4, MINIMAP_TYPE_RADAR},
		{"index_cut", "PacketError", defaults, 4, MINIMAP_TYPE_RADAR},
		{"scale_cut", "PacketError", defaults, 4, MINIMAP_TYPE_RADAR},
	};
	ASSERT_EQ(payloads.size(), std::size(cases));
	for (const ModesCase &c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_TRUE(payloads.count(c.name));
		ClientFixture f;
		ClientParts parts;
		parts.command_table = toClientCommandTable;
		auto client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		client->setServerVersions(29, 46);
		Minimap *minimap = client->getMinimap();
		ASSERT_NE(minimap, nullptr) << "made for enable_minimap";
		minimap->setModeIndex(4);

		std::string raw = {(char)(TOCLIENT_MINIMAP_MODES >> 8), (char)TOCLIENT_MINIMAP_MODES};
		raw += payloads.at(c.name);
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		std::string error;
		try {
			client->ProcessData(&pkt);
		} catch (const PacketError &) {
			error = "PacketError";
		}
		EXPECT_EQ(error, c.error);

		std::vector<std::pair<MinimapType, u16>> modes;
		for (const MinimapModeDef &m : minimap->getModes())
			modes.emplace_back(m.type, m.map_size);
		EXPECT_EQ(modes, c.modes);
		EXPECT_EQ(minimap->getModeIndex(), c.index);
		EXPECT_EQ(minimap->getModeDef().type, c.selected);
	}
}

TEST(ClientMinimapModes, LabelsTexturesAndScalesAsSent)
{
	const std::map<std::string, std::string> payloads = minimap_modes_payloads();
	ClientFixture f;
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	for (const char *name : {"four_types_and_beyond", "sizes_and_textures"}) {
		std::string raw = {(char)(TOCLIENT_MINIMAP_MODES >> 8), (char)TOCLIENT_MINIMAP_MODES};
		raw += payloads.at(name);
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		client->ProcessData(&pkt);
		const std::vector<MinimapModeDef> &modes = client->getMinimap()->getModes();
		if (std::string(name) == "four_types_and_beyond") {
			ASSERT_EQ(modes.size(), 4u);
			EXPECT_EQ(modes[0].label, "Minimap hidden");
			EXPECT_EQ(modes[1].label, "Surface");
			EXPECT_EQ(modes[2].label, "Minimap in radar mode, Zoom x4");
			EXPECT_EQ(modes[3].label, "Pic");
			EXPECT_EQ(modes[3].texture, "map.png");
			EXPECT_EQ(modes[3].scale, 1) << "scale 0 of a texture mode";
		} else {
			ASSERT_EQ(modes.size(), 2u);
			EXPECT_EQ(modes[1].texture, std::string(65535, 'x'));
			EXPECT_EQ(modes[1].scale, 2);
		}
	}
}
