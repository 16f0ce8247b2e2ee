// The server's side of the player objects (what they ask of it), made once
// the environment exists.
#pragma once

#include <memory>

class IPlayerObjectServer;
class NetworkPacket;
class PlayerSAO;
class RemotePlayer;
class Server;
class ServerEnvironment;

std::unique_ptr<IPlayerObjectServer> make_player_object_server(Server *server);

// The sender's player and its object; a warning naming the handler when
// either is missing.
PlayerSAO *sender_object(ServerEnvironment *env, NetworkPacket *pkt, const char *handler,
		RemotePlayer **player_out);
