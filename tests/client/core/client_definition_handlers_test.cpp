// Node and item definitions through the client's real dispatcher: one set
// of a game's size, compressed by Python's zlib (older servers) and by the
// zstd command (newer ones), decodes to what the server holds; broken,
// oversized and late definitions end the session with a clear error.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

// Compressed by implementations other than ours.
std::string python_zlib(const std::string &data)
{
	TempDir dir;
	dir.write("in", data);
	const ProcessResult r = run_process("/usr/bin/python3",
			{"-c",
					"import sys, zlib\n"
					"sys.stdout.buffer.write(zlib.compress(open(sys.argv[1], 'rb').read()))\n",
					dir.file("in")});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

std::string zstd_tool(const std::string &data)
{
	TempDir dir;
	dir.write("in", data);
	const ProcessResult r = run_process("/usr/bin/zstd", {"-q", "-c", dir.file("in")});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

std::string compressed_for(const std::string &plain, u16 proto)
{
	return proto >= 48 ? zstd_tool(plain) : python_zlib(plain);
}

std::string long_string(const std::string &s)
{
	std::string out;
	const u32 n = (u32)s.size();
	for (int shift = 24; shift >= 0; shift -= 8)
		out.push_back((char)(n >> shift));
	return out + s;
}

// A game's worth of definitions on the server's side: nodes of every
// kind of field a record carries, items of every type, and aliases.
struct ServerDefinitions
{
	ServerDefinitions(int node_count, int item_count)
	{
		const NodeDrawType drawtypes[] = {NDT_NORMAL, NDT_AIRLIKE, NDT_LIQUID, NDT_GLASSLIKE,
				NDT_ALLFACES, NDT_TORCHLIKE, NDT_PLANTLIKE, NDT_NODEBOX, NDT_MESH};
		for (int i = 0; i < node_count; i++) {
			ContentFeatures f;
			f.name = "defs:node_" + std::to_string(i);
			f.drawtype = drawtypes[i % (sizeof(drawtypes) / sizeof(drawtypes[0]))];
			f.groups["cracky"] = i % 4;
			f.groups["level"] = i % 3 + 1;
			f.light_source = i % 15;
			f.walkable = i % 2 == 0;
			f.climbable = i % 7 == 0;
			f.paramtype = i % 5 == 0 ? CPT_LIGHT : CPT_NONE;
			f.mesh = f.drawtype == NDT_MESH ? "model_" + std::to_string(i) + ".obj" : "";
			for (int t = 0; t < 6; t++)
				f.tiledef[t].name = "defs_" + std::to_string(i) + "_" + std::to_string(t) + ".png";
			f.post_effect_color = video::SColor(i % 256, 10, 20, 30);
			ndef->set(f.name, std::move(f));
		}
		const ItemType types[] = {ITEM_NODE, ITEM_CRAFT, ITEM_TOOL};
		for (int i = 0; i < item_count; i++) {
			ItemDefinition def;
			def.type = types[i % 3];
			def.name = "defs:item_" + std::to_string(i);
			def.description = "Item number " + std::to_string(i) + " \xe2\x9c\x93";
			def.inventory_image.name = "item_" + std::to_string(i) + ".png";
			def.stack_max = (u16)(1 + i % 99);
			def.groups["flammable"] = i % 3;
			idef->registerItem(def);
			if (i % 10 == 0)
				idef->registerAlias("old_item_" + std::to_string(i), def.name);
		}
	}

	std::string nodes(u16 proto) const
	{
		std::ostringstream os(std::ios::binary);
		ndef->serialize(os, proto);
		return os.str();
	}
	std::string items(u16 proto) const
	{
		std::ostringstream os(std::ios::binary);
		idef->serialize(os, proto);
		return os.str();
	}

	std::unique_ptr<NodeDefManager> ndef = createNodeDefManager();
	std::unique_ptr<IWritableItemDefManager> idef = createItemDefManager();
};

// A record as the client uses it. Groups are a hash map whose order on the
// wire follows insertion, so they are compared as a sorted map and the
// rest as bytes.
std::pair<std::map<std::string, int>, std::string> comparable_node(const ContentFeatures &f,
		u16 proto)
{
	std::ostringstream os(std::ios::binary);
	f.serialize(os, proto);
	std::istringstream is(os.str(), std::ios::binary);
	ContentFeatures copy;
	copy.deSerialize(is, proto);
	std::map<std::string, int> groups(copy.groups.begin(), copy.groups.end());
	copy.groups.clear();
	std::ostringstream rest(std::ios::binary);
	copy.serialize(rest, proto);
	return {groups, rest.str()};
}

std::pair<std::map<std::string, int>, std::string> comparable_item(const ItemDefinition &def,
		u16 proto)
{
	ItemDefinition copy = def;
	std::map<std::string, int> groups(copy.groups.begin(), copy.groups.end());
	copy.groups.clear();
	std::ostringstream rest(std::ios::binary);
	copy.serialize(rest, proto);
	return {groups, rest.str()};
}

class DefinitionFixture
{
public:
	explicit DefinitionFixture(u16 proto, unsigned mesh_workers = 0) : proto(proto)
	{
		ClientParts parts;
		parts.command_table = toClientCommandTable;
		parts.mesh_workers = mesh_workers;
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		client->setServerVersions(29, proto);
	}

	void send(u16 cmd, const std::string &payload)
	{
		std::string raw = {(char)(cmd >> 8), (char)cmd};
		raw += payload;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		client->ProcessData(&pkt);
	}

	u16 proto;
	ClientFixture f;
	std::unique_ptr<Client> client;
};

} // namespace

TEST(ClientDefinitionHandlers, OneSetAtBothCompressionsDecodesToTheServersRecords)
{
	const ServerDefinitions server(500, 400);
	// What each protocol's client decoded, in the form of protocol 48.
	std::vector<std::pair<std::map<std::string, int>, std::string>> decoded[2];
	int run = 0;
	for (u16 proto : {47, 48}) {
		SCOPED_TRACE(proto);
		DefinitionFixture d(proto);
		EXPECT_FALSE(d.client->nodedefReceived());
		EXPECT_FALSE(d.client->itemdefReceived());
		d.send(TOCLIENT_ITEMDEF, long_string(compressed_for(server.items(proto), proto)));
		d.send(TOCLIENT_NODEDEF, long_string(compressed_for(server.nodes(proto), proto)));
		EXPECT_TRUE(d.client->nodedefReceived());
		EXPECT_TRUE(d.client->itemdefReceived());

		const NodeDefManager *ndef = d.client->getNodeDefManager();
		for (int i = 0; i < 500; i++) {
			const std::string name = "defs:node_" + std::to_string(i);
			const content_t server_id = server.ndef->getId(name);
			content_t client_id = CONTENT_IGNORE;
			ASSERT_TRUE(ndef->getId(name, client_id)) << name;
			EXPECT_EQ(client_id, server_id) << name;
			const auto received = comparable_node(ndef->get(client_id), proto);
			EXPECT_EQ(received, comparable_node(server.ndef->get(server_id), proto)) << name;
			decoded[run].push_back(comparable_node(ndef->get(client_id), 48));
		}

		IItemDefManager *idef = d.client->getItemDefManager();
		for (int i = 0; i < 400; i++) {
			const std::string name = "defs:item_" + std::to_string(i);
			const auto received = comparable_item(idef->get(name), proto);
			EXPECT_EQ(received, comparable_item(server.idef->get(name), proto)) << name;
			decoded[run].push_back(comparable_item(idef->get(name), 48));
		}
		EXPECT_EQ(idef->get("defs:item_7").description, "Item number 7 \xe2\x9c\x93");
		EXPECT_EQ(idef->get("old_item_30").name, "defs:item_30");
		run++;
	}
	// The same set, whichever way it travelled.
	EXPECT_EQ(decoded[0], decoded[1]);
}

TEST(ClientDefinitionHandlers, BrokenDefinitionsAreSerializationErrors)
{
	const ServerDefinitions server(20, 10);
	struct BrokenDefinitionCase
	{
		const char *what;
		u16 proto;
		u16 command;
		std::string payload;
	};
	const std::string nodes47 = python_zlib(server.nodes(47));
	const std::string items48 = zstd_tool(server.items(48));
	std::string count_beyond = server.nodes(48);
	// The record count right after the version byte, far past the data.
	count_beyond[1] = (char)0x7f;
	const BrokenDefinitionCase cases[] = {
		{"zlib cut short", 47, TOCLIENT_NODEDEF,
				long_string(nodes47.substr(0, nodes47.size() / 2))},
		{"zstd cut short", 48, TOCLIENT_ITEMDEF,
				long_string(items48.substr(0, items48.size() - 9))},
		{"not zlib at all", 47, TOCLIENT_ITEMDEF, long_string("definitely not deflate")},
		{"zlib where zstd is due", 48, TOCLIENT_NODEDEF, long_string(nodes47)},
		{"count beyond the data", 48, TOCLIENT_NODEDEF,
				long_string(zstd_tool(count_beyond))},
		{"plain data cut", 47, TOCLIENT_ITEMDEF,
				long_string(python_zlib(server.items(47).substr(0, 40)))},
		{"zlib bomb past 64 MiB", 47, TOCLIENT_NODEDEF,
				long_string(python_zlib(std::string((64u << 20) + 1, '\0')))},
		{"zstd bomb past 64 MiB", 48, TOCLIENT_ITEMDEF,
				long_string(zstd_tool(std::string((64u << 20) + 1, '\0')))},
	};
	for (const BrokenDefinitionCase &c : cases) {
		SCOPED_TRACE(c.what);
		DefinitionFixture d(c.proto);
		std::string error;
		try {
			d.send(c.command, c.payload);
		} catch (const SerializationError &e) {
			error = e.what();
		}
		EXPECT_FALSE(error.empty());
		// A bomb is stopped by the limit, not by what its zeros would mean.
		if (std::string(c.what).find("bomb") != std::string::npos)
			EXPECT_NE(error.find("limit"), std::string::npos) << error;
		EXPECT_FALSE(d.client->nodedefReceived());
		EXPECT_FALSE(d.client->itemdefReceived());
	}

	// Missing the long string altogether is a short message.
	DefinitionFixture d(48);
	EXPECT_THROW(d.send(TOCLIENT_NODEDEF, std::string("\0\0", 2)), PacketError);
}

TEST(ClientDefinitionHandlers, BrokenDefinitionsEndTheStepWithTheMessageNamed)
{
	// Through the wire this time: the step reports what failed.
	ClientFixture f;
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 48);
	f.wire->deliver(TOCLIENT_NODEDEF, long_string("\x28\xb5\x2f\xfd garbage"));
	try {
		client->step(0.1f);
		FAIL() << "the step went on";
	} catch (const ClientSessionError &e) {
		EXPECT_NE(std::string(e.what()).find("NODEDEF"), std::string::npos) << e.what();
	}
	EXPECT_FALSE(client->nodedefReceived());
}

TEST(ClientDefinitionHandlers, DefinitionsWhileMeshWorkersRunEndTheSession)
{
	const ServerDefinitions server(5, 5);
	for (u16 command : {TOCLIENT_NODEDEF, TOCLIENT_ITEMDEF}) {
		SCOPED_TRACE(command);
		DefinitionFixture d(48, 1);
		d.client->getMeshUpdateManager().start();
		ASSERT_TRUE(d.client->getMeshUpdateManager().isRunning());
		const std::string plain =
				command == TOCLIENT_NODEDEF ? server.nodes(48) : server.items(48);
		EXPECT_NO_THROW(d.send(command, long_string(zstd_tool(plain))));
		EXPECT_TRUE(d.client->accessDenied());
		const std::string reason = d.client->accessDeniedReason();
		EXPECT_NE(reason.find(command == TOCLIENT_NODEDEF ? "TOCLIENT_NODEDEF"
														  : "TOCLIENT_ITEMDEF"),
				std::string::npos)
				<< reason;
		EXPECT_TRUE(d.f.wire->disconnected);
		// The definitions in use stay as they were.
		EXPECT_FALSE(d.client->nodedefReceived());
		EXPECT_FALSE(d.client->itemdefReceived());
		content_t id;
		EXPECT_FALSE(d.client->getNodeDefManager()->getId("defs:node_1", id));
		d.client->getMeshUpdateManager().stop();
		d.client->getMeshUpdateManager().wait();
	}
}
