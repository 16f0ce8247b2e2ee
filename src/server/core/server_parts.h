// The collaborators the server is built over that other parts of the
// server supply: the client records, the Lua state and the emerge queue's
// length, plus the clock the server thread paces itself by. A missing
// collaborator makes the step that needs it fail with "... not available
// yet"; tests hand in small stand-ins.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/system/types.h"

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
	virtual bool can_bypass_userlimit(const std::string & /*name*/, const std::string & /*ip*/)
	{
		return false;
	}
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
	// Handlers that have not landed yet: called in their place when set,
	// so the dispatch around them can be driven from outside.
	std::function<void(NetworkPacket *)> pending_handler;
	// Default: the plain in-memory backend.
	std::function<std::unique_ptr<class MetricsBackend>()> make_metrics;
	// Default: the monotonic clock and a real sleep.
	std::function<u64()> clock_us;
	std::function<void(u32)> sleep_ms;
};
