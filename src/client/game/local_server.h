// The bodies of the helper threads that start and stop a game's own server
// while the main thread keeps the window alive.
#pragma once

#include <string>

class FileCache;
class Server;

// Starts the constructed server (an initialisation failure throws before
// anything is copied), then puts every announced media file into the
// client's cache under its lower-case hexadecimal SHA-1, so the join
// transfers none of them. A file whose bytes no longer match its digest,
// that vanished or cannot be read or written is logged and not counted.
// Returns the number of files copied.
size_t start_local_server(Server &server, FileCache &media_cache);

// Deletes the server (its whole shutdown: players told, world saved) and
// clears the pointer; with no server it only clears the pointer.
void stop_local_server(Server *&server);
