// The server's own Lua state as the host Server::init drives.
#pragma once

#include <memory>

#include "server/core/server_parts.h"

class EmergeThread;
class IEmergeScripting;

std::unique_ptr<ServerScriptHost> make_server_script_host(Server *server);
// The Lua state of one emerge thread of the server, built on the calling
// thread; throws ModError when it cannot be built.
std::unique_ptr<IEmergeScripting> make_emerge_script_host(Server *server,
		EmergeThread *thread);
