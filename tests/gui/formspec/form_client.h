// A real client for form tests that need one (item definitions, models),
// over the widget fixture's settings: a temporary user folder, the share
// folder at the source tree for the built-in client scripts, and a
// connection without sockets.
#pragma once

#include <memory>
#include <string>

#include "base/system/porting.h"
#include "client/core/client.h"
#include "net/transport/socket.h"
#include "tests/support/client_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"

namespace formtest
{

struct FormClients
{
	FormClients() : game(vxtest::TestGameDef::CLIENT)
	{
		sockets_init();
		saved_user = porting::path_user;
		porting::path_user = user.path();
		saved_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
	}
	~FormClients()
	{
		porting::path_user = saved_user;
		porting::path_share = saved_share;
	}
	std::unique_ptr<Client> makeClient(ClientParts parts = {})
	{
		parts.command_table = table.entries;
		parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
			return std::unique_ptr<con::IConnection>(std::make_unique<vxtest::ScriptedWire>());
		};
		parts.clock_ms = [] { return u64(1000); };
		return std::make_unique<Client>("singleplayer", "", game.idef(), game.ndef(), std::move(parts));
	}
	vxtest::TempDir user;
	vxtest::TestGameDef game;
	vxtest::RecordingTable table;
	std::string saved_user, saved_share;
};

} // namespace formtest
