#include "storage/backends.h"

#include <algorithm>

#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "storage/database_dummy.h"
#include "storage/database_files.h"
#include "storage/database_leveldb.h"
#include "storage/database_sqlite3.h"

namespace
{

[[noreturn]] void throwUnknown(const std::string &backend)
{
	const std::string text = "Database backend \"" + backend + "\" unknown or not supported";
	errorstream << text << std::endl;
	throw BaseException(text);
}

} // namespace

const std::vector<std::string> &getMapDatabaseBackends()
{
	static const std::vector<std::string> names = {"sqlite3", "dummy", "leveldb"};
	return names;
}

std::unique_ptr<MapDatabase> createMapDatabase(const std::string &backend,
		const std::string &savedir, const std::string &key)
{
	const auto &names = getMapDatabaseBackends();
	if (std::find(names.begin(), names.end(), backend) == names.end())
		throwUnknown(backend);

	infostream << "Creating map database with backend \"" << backend << "\" (" << key << ")"
			<< std::endl;
	std::unique_ptr<MapDatabase> db;
	if (backend == "sqlite3")
		db = std::make_unique<MapDatabaseSQLite3>(savedir);
	else if (backend == "dummy")
		db = std::make_unique<Database_Dummy>();
	else
		db = std::make_unique<Database_LevelDB>(savedir);
	db->verifyDatabase();
	return db;
}

std::unique_ptr<PlayerDatabase> createPlayerDatabase(const std::string &backend,
		const std::string &savedir)
{
	if (backend == "sqlite3")
		return std::make_unique<PlayerDatabaseSQLite3>(savedir);
	if (backend == "dummy")
		return std::make_unique<Database_Dummy>();
	if (backend == "leveldb")
		return std::make_unique<PlayerDatabaseLevelDB>(savedir);
	if (backend == "files")
		return std::make_unique<PlayerDatabaseFiles>(savedir + DIR_DELIM + "players");
	throwUnknown(backend);
}

std::unique_ptr<AuthDatabase> createAuthDatabase(const std::string &backend,
		const std::string &savedir)
{
	if (backend == "sqlite3")
		return std::make_unique<AuthDatabaseSQLite3>(savedir);
	if (backend == "dummy")
		return std::make_unique<AuthDatabaseDummy>();
	if (backend == "leveldb")
		return std::make_unique<AuthDatabaseLevelDB>(savedir);
	if (backend == "files")
		return std::make_unique<AuthDatabaseFiles>(savedir);
	throwUnknown(backend);
}

std::unique_ptr<ModStorageDatabase> createModStorageDatabase(const std::string &backend,
		const std::string &savedir)
{
	if (backend == "sqlite3")
		return std::make_unique<ModStorageDatabaseSQLite3>(savedir);
	if (backend == "dummy")
		return std::make_unique<Database_Dummy>();
	if (backend == "files")
		return std::make_unique<ModStorageDatabaseFiles>(savedir);
	throwUnknown(backend);
}
