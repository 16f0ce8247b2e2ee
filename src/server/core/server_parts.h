// The collaborators the server is built over that other parts of the
// server supply: the client records, the Lua state and the emerge queue's
// length, plus the clock the server thread paces itself by. A missing
// collaborator makes the step that needs it fail with "... not available
// yet"; tests hand in small stand-ins.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/system/types.h"

class ChatInterface;
class ClientInterface;
class NetworkPacket;
class Server;
class ServerEnvironment;
class ServerScripting;
class UDPSocket;
struct ModSpec;

namespace con
{
class IConnection;
class PeerHandler;
} // namespace con

// What Server::init asks of the server's Lua state, in the order it asks.
class ServerScriptHost
{
public:
	virtual ~ServerScriptHost() = default;
	virtual void loadBuiltin() = 0;
	virtual void loadMods(const std::vector<ModSpec> &mods) = 0;
	virtual void saveGlobals() = 0;
	virtual void initializeEnvironment(ServerEnvironment *env) = 0;
	virtual void initAsync() = 0;

	// Player events of the join and leave; no game answers them until the
	// Lua state is there.
	virtual void on_newplayer(class ServerActiveObject *) {}
	virtual void on_leaveplayer(class ServerActiveObject *, bool /*timeout*/) {}
	// The game's shutdown callbacks; throws ModError.
	virtual void on_shutdown() {}
	virtual bool can_bypass_userlimit(const std::string & /*name*/, const std::string & /*ip*/)
	{
		return false;
	}
	// The login's authentication handler and callbacks. Without a game's
	// handler there is none: hasAuthHandler() is false and logins are
	// refused (the server logs that it has no handler).
	virtual bool hasAuthHandler() { return false; }
	// The stored password text and last login time; false for no record.
	virtual bool getAuth(const std::string & /*name*/, std::string * /*password*/,
			s64 * /*last_login*/)
	{
		return false;
	}
	virtual bool createAuth(const std::string & /*name*/, const std::string & /*password*/)
	{
		return false;
	}
	virtual bool setPassword(const std::string & /*name*/, const std::string & /*password*/)
	{
		return false;
	}
	// True with the reason when the game refuses the player before login.
	virtual bool on_prejoinplayer(const std::string & /*name*/, const std::string & /*ip*/,
			std::string * /*reason*/)
	{
		return false;
	}
	virtual void on_authplayer(const std::string & /*name*/, const std::string & /*ip*/,
			bool /*success*/)
	{}
	virtual void on_joinplayer(class ServerActiveObject *, s64 /*last_login*/) {}
	virtual void on_dynamic_media_added(u32 /*token*/, const std::string & /*name*/) {}
	// Form fields a player sent: for the form of the node at p, or for a
	// form shown to the player (its own inventory form for an empty name).
	// Without a game nobody hears them.
	virtual void node_on_receive_fields(v3s16 /*p*/, const std::string & /*formname*/,
			const std::map<std::string, std::string> & /*fields*/,
			class ServerActiveObject * /*sender*/)
	{}
	virtual void on_playerReceiveFields(class ServerActiveObject * /*player*/,
			const std::string & /*formname*/,
			const std::map<std::string, std::string> & /*fields*/)
	{}

	// The state the environment calls the game's callbacks in; null for
	// stand-ins that have none.
	virtual ServerScripting *getScripting() { return nullptr; }
};

struct ServerParts
{
	// Default: the reliable UDP transport over the socket.
	std::function<std::unique_ptr<con::IConnection>(UDPSocket &&, con::PeerHandler *)>
			make_connection;
	std::function<std::unique_ptr<ClientInterface>(std::shared_ptr<con::IConnection>)>
			make_clients;
	std::function<std::unique_ptr<ServerScriptHost>(Server *)> make_scripting;
	// Queued emerge entries; the server thread yields to busy emerge
	// threads by it. Without it the thread never yields.
	std::function<size_t()> emerge_queue_size;
	// Tests: called in place of the handler of every in-game message when
	// set, so the dispatch around the handlers can be driven from outside.
	std::function<void(NetworkPacket *)> ingame_handler;
	// Default: the plain in-memory backend.
	std::function<std::unique_ptr<class MetricsBackend>()> make_metrics;
	// Default: the monotonic clock and a real sleep.
	std::function<u64()> clock_us;
	std::function<void(u32)> sleep_ms;
	// The admin chat of a terminal front end; none when null. Not owned:
	// it must outlive the server.
	ChatInterface *admin_chat = nullptr;
};
