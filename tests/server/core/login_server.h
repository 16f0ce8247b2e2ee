// A server over its real client table and a new SQLite3 world, with the
// scripted transport and the in-memory authentication handler, for driving
// logins message by message: the tests of the handshake, its fuzz target
// and its benchmark.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto/auth.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "net/protocol/networkpacket.h"
#include "server/core/server.h"
#include "tests/server/core/server_world_files.h"
#include "tests/support/global_settings.h"
#include "tests/support/scripted_login.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

class LoginServer
{
public:
	explicit LoginServer(bool simple_singleplayer = false)
	{
		if (!global_settings_exist())
			settings.emplace();
		m_old_user = porting::path_user;
		porting::path_user = user.path();
		write_server_world_files(user);
		start(simple_singleplayer);
	}
	~LoginServer()
	{
		server.reset();
		porting::path_user = m_old_user;
	}
	LoginServer(const LoginServer &) = delete;
	LoginServer &operator=(const LoginServer &) = delete;

	// A new server over the same folders (media written since is found).
	void start(bool simple_singleplayer)
	{
		server.reset();
		calls.clear();
		ServerParts parts;
		parts.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
			auto c = std::make_unique<ScriptedConnection>(nullptr);
			con = c.get();
			return c;
		};
		parts.make_scripting = [this](Server *) {
			auto host = std::make_unique<FakeScriptHost>(&calls);
			script = host.get();
			return host;
		};
		server = std::make_unique<Server>(user.file("worlds/w"),
				SubgameSpec("testgame", user.file("games/testgame"),
						user.file("games/testgame/mods")),
				simple_singleplayer, bound_local_socket(), true, std::move(parts));
		server->init();
	}

	ClientInterface *clients() { return server->getClients(); }
	ClientState state(session_t id) { return clients()->getClientState(id); }
	RemoteClient *client(session_t id) { return clients()->getClientNoEx(id, CS_Invalid); }

	void arrive(session_t id)
	{
		con::IPeer peer(id);
		server->peerAdded(&peer);
	}
	void leave(session_t id)
	{
		con::IPeer peer(id);
		server->deletingPeer(&peer, false);
	}

	// One message through the receive phase, as the server thread takes
	// it: read errors are logged there, not thrown.
	void send(session_t id, u16 command, const std::string &payload = "")
	{
		con->push(id, command, payload);
		server->Receive(-1.0f);
	}

	// What the peer was sent, from message `from` on.
	std::vector<ScriptedConnection::Sent> sentTo(session_t id, size_t from = 0)
	{
		std::vector<ScriptedConnection::Sent> out;
		for (size_t i = from; i < con->sends.size(); i++)
			if (con->sends[i].peer_id == id)
				out.push_back(con->sends[i]);
		return out;
	}
	std::vector<u16> commandsTo(session_t id, size_t from = 0)
	{
		std::vector<u16> out;
		for (const auto &s : sentTo(id, from))
			out.push_back(s.command);
		return out;
	}
	// The payload of the last message of that command to the peer.
	std::string lastPayload(session_t id, u16 command)
	{
		std::string p;
		for (const auto &s : sentTo(id))
			if (s.command == command)
				p = s.payload;
		return p;
	}

	// INIT; empty when no hello came.
	u32 hello(session_t id, const std::string &name)
	{
		const size_t from = con->sends.size();
		send(id, 0x02, LoginMessages::init(name));
		for (const auto &s : sentTo(id, from))
			if (s.command == 0x02 && s.payload.size() >= 9)
				return ((u8)s.payload[5] << 24) | ((u8)s.payload[6] << 16) |
						((u8)s.payload[7] << 8) | (u8)s.payload[8];
		return 0;
	}

	// A and M of one SRP exchange; the proof keeps what went over the wire.
	void prove(session_t id, SrpProof &proof, u8 based_on = 1)
	{
		const size_t from = con->sends.size();
		send(id, 0x51, LoginMessages::bytesA(proof.a, based_on));
		std::string s_b;
		for (const auto &s : sentTo(id, from))
			if (s.command == 0x60)
				s_b = s.payload;
		send(id, 0x52, LoginMessages::str16(proof.answer(s_b)));
	}

	// FIRST_SRP with a fresh salt and verifier of the password.
	void registerPassword(session_t id, const std::string &name, const std::string &password)
	{
		std::string verifier, salt;
		generate_srp_verifier_and_salt(name, password, &verifier, &salt);
		send(id, 0x50, LoginMessages::firstSrp(salt, verifier, password.empty()));
	}

	// The whole login of a new peer: INIT, the password (registered when
	// the server offers that, else proved), INIT2 and CLIENT_READY. The
	// state reached.
	ClientState join(session_t id, const std::string &name, const std::string &password)
	{
		arrive(id);
		const u32 mechs = hello(id, name);
		if (mechs & AUTH_MECHANISM_FIRST_SRP) {
			registerPassword(id, name, password);
		} else if (mechs != 0) {
			const u8 based_on = (mechs & AUTH_MECHANISM_SRP) ? 1 : 0;
			SrpProof proof(name, password, based_on);
			prove(id, proof, based_on);
		}
		send(id, 0x11, LoginMessages::str16(""));
		send(id, 0x43, LoginMessages::clientReady());
		return state(id);
	}

	// Unless a caller keeps its own global settings (a fuzz replay beside
	// another harness's fixture).
	std::optional<GlobalSettings> settings;
	TempDir user;
	std::vector<std::string> calls;
	FakeScriptHost *script = nullptr;
	ScriptedConnection *con = nullptr;
	std::unique_ptr<Server> server;

private:
	static bool global_settings_exist()
	{
		try {
			return Settings::getLayer(SL_GLOBAL) != nullptr;
		} catch (const BaseException &) {
			return false; // no layer was ever made
		}
	}

	std::string m_old_user;
};

} // namespace vxtest
