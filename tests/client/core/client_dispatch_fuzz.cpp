// Random (sender, command, payload) triples through the client's dispatch
// with the real handler table, before and after the server's hello: every
// message is counted and either dropped or handled; nothing crashes, and
// only a handler's own read errors may leave, enriched with the message,
// or the end of a session with a server that kept sending more than the
// client allows.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "net/protocol/networkpacket.h"
#include "tests/support/client_fixture.h"
#include "tests/support/fuzz.h"

namespace
{

vxtest::ClientFixture *g_fixture = nullptr;
Client *g_client = nullptr;

void drop_fixture()
{
	delete g_client;
	g_client = nullptr;
	delete g_fixture;
	g_fixture = nullptr;
}

} // namespace

VX_FUZZ_TARGET(client_dispatch)
{
	if (size < 4)
		return 0;
	if (!g_fixture) {
		g_fixture = new vxtest::ClientFixture();
		ClientParts parts;
		parts.command_table = toClientCommandTable;
		g_client = g_fixture->makeClient(std::move(parts)).release();
		// Messages reach only a connected client; some handlers answer.
		g_client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		vxtest::at_fuzz_replay_end(drop_fixture);
		// A fuzzer run ends through exit: the fixture goes before the
		// settings it made lose their owners and the leak check runs.
		std::atexit(drop_fixture);
	}
	// Byte 0: the sender and whether the hello came; bytes 1-2 the command.
	const session_t peer = (data[0] & 1) ? 2 : PEER_ID_SERVER;
	if (data[0] & 2)
		g_client->setServerVersions(29, 46);
	NetworkPacket pkt;
	pkt.putRawPacket(data + 1, (u32)(size - 1), peer);
	const u16 command = pkt.getCommand();
	const u32 before = g_client->getPacketCounts().count(command)
			? g_client->getPacketCounts().at(command) : 0;
	try {
		g_client->ProcessData(&pkt);
	} catch (const ClientSessionError &e) {
		// Only a server that kept sending more than allowed is left.
		if (std::string(e.what()).find("The server sent more data than allowed") ==
				std::string::npos)
			abort();
		return 0;
	} catch (const SerializationError &e) {
		if (std::string(e.what()).find(" @") == std::string::npos) {
			fprintf(stderr, "error without the message's position: %s\n", e.what());
			abort();
		}
	} catch (const PacketError &e) {
		if (std::string(e.what()).find(" @") == std::string::npos) {
			fprintf(stderr, "error without the message's position: %s\n", e.what());
			abort();
		}
	}
	if (g_client->getPacketCounts().at(command) != before + 1)
		abort();
	return 0;
}
