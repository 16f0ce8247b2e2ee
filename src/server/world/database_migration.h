// Moving a world's players, accounts or mod storage to another backend:
// read world.zm, take the current backend (a missing key is the "files"
// backend every reader falls back to), refuse a migration to the same
// backend, copy every record, and only then point world.zm at the new
// backend. The old data stays as it was, so a failed migration loses
// nothing; every error is logged and gives false.
#pragma once

#include <functional>
#include <string>

#include "base/system/types.h"

struct DatabaseMigration
{
	std::string world_path;
	// The world.zm key naming the backend.
	std::string key;
	std::string new_backend;
	// What the count counts, for the log: "players", "accounts", "mod entries".
	std::string what;
	// Opens both stores by name and copies; returns the count. May throw.
	std::function<u64(const std::string &old_backend, const std::string &new_backend)> copy;
};

bool migrate_world_database(const DatabaseMigration &migration);
