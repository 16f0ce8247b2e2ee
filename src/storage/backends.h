// Opens the storage backends by the names a world's configuration gives
// (`world.zm`): "backend" and "readonly_backend" for the map,
// "player_backend", "auth_backend" and "mod_storage_backend". The server
// map, the server environment, the server's mod storage, the client's own
// mod storage and the database migrations all open their databases here.
//
// Each SQLite3 and LevelDB backend names its own file or folder inside the
// given folder; the "files" player store uses its "players" folder. An
// unknown name throws BaseException "Database backend "<name>" unknown or
// not supported".
#pragma once

#include <memory>
#include <string>
#include <vector>

class MapDatabase;
class PlayerDatabase;
class AuthDatabase;
class ModStorageDatabase;

// The names a map backend may have: "sqlite3", "dummy", "leveldb".
const std::vector<std::string> &getMapDatabaseBackends();

// Verified (opened) at once, so that a damaged file is reported when the
// world loads. `key` is the configuration key the name came from, for
// messages.
std::unique_ptr<MapDatabase> createMapDatabase(const std::string &backend,
		const std::string &savedir, const std::string &key = "backend");

// These open on their first operation.
std::unique_ptr<PlayerDatabase> createPlayerDatabase(const std::string &backend,
		const std::string &savedir);
std::unique_ptr<AuthDatabase> createAuthDatabase(const std::string &backend,
		const std::string &savedir);
std::unique_ptr<ModStorageDatabase> createModStorageDatabase(const std::string &backend,
		const std::string &savedir);
