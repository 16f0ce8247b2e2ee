// Moving a world's data from one storage backend to another. The copy
// helpers move every record of one kind between two open stores; the world
// frame reads world.zm, refuses a missing or unchanged backend, runs the
// copy and then points world.zm's key at the new backend. The source store
// is left as it was, so a failed migration loses nothing.
#pragma once

#include <functional>
#include <string>

#include "base/system/types.h"

class PlayerDatabase;
class AuthDatabase;
class ModStorageDatabase;

// Each returns the number of records copied; a record that the target
// refuses throws BaseException naming it.
u64 copy_players(PlayerDatabase &from, PlayerDatabase &to);
u64 copy_accounts(AuthDatabase &from, AuthDatabase &to);
// Counts the entries; writes in one batch.
u64 copy_mod_storage(ModStorageDatabase &from, ModStorageDatabase &to);

struct WorldBackendMigration
{
	std::string world_path;
	// The world.zm key that names the backend.
	std::string key;
	std::string new_backend;
	// Logged when world.zm lacks the key and there is no default.
	std::string missing_key_text;
	// The backend a world.zm without the key uses; empty: none.
	std::string default_backend;
};

// False, with an error line, when world.zm cannot be read, lacks the key
// (without a default) or
// names the new backend already, and when copy (given the old backend's
// name) returns false; world.zm then stays as it was. After a copy that
// returns true the key is rewritten ("world.zm updated"); when that fails,
// the error line "Failed to update world.zm!" and false: the world still
// uses the old store. Exceptions of copy are not caught.
bool migrate_world_backend(const WorldBackendMigration &migration,
		const std::function<bool(const std::string &old_backend)> &copy);
