// The server's side of the player objects (what they ask of it), made once
// the environment exists.
#pragma once

#include <memory>

class IPlayerObjectServer;
class Server;

std::unique_ptr<IPlayerObjectServer> make_player_object_server(Server *server);
