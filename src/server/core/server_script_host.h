// The server's own Lua state as the host Server::init drives.
#pragma once

#include <memory>

#include "server/core/server_parts.h"

std::unique_ptr<ServerScriptHost> make_server_script_host(Server *server);
