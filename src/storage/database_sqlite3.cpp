#include "storage/database_sqlite3.h"

#include <climits>
#include <sqlite3.h>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"

namespace
{

// How long a lock wait lasts before it is worth a line at each level.
constexpr s64 BUSY_INFO_MS = 100;
constexpr s64 BUSY_WARNING_MS = 250;

// `sqlite_synchronous` where the configuration has no value: SQLite's FULL.
constexpr u16 DEFAULT_SYNCHRONOUS = 2;

// How often SQLite syncs the file to disk; read once per opened file. The
// getter clamps any value to 0..65535.
u16 synchronousSetting()
{
	u16 value = DEFAULT_SYNCHRONOUS;
	if (g_settings)
		g_settings->getU16NoEx("sqlite_synchronous", value);
	return value;
}

// A damaged or foreign file is worth naming: the operator has to find it.
bool isFileFault(int rc)
{
	const int primary = rc & 0xFF;
	return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

static_assert(SQLITE_OK == 0, "sqlite3_vrfy's default expects SQLITE_OK");

Database_SQLite3::Database_SQLite3(const std::string &savedir, const std::string &dbname) :
	m_savedir(savedir), m_dbname(dbname)
{
}

Database_SQLite3::~Database_SQLite3()
{
	if (!m_database)
		return;
	// Every statement of the connection, the backend's and BEGIN/COMMIT
	// alike, must go before the connection can close.
	while (sqlite3_stmt *stmt = sqlite3_next_stmt(m_database, nullptr))
		sqlite3_finalize(stmt);
	if (sqlite3_close(m_database) != SQLITE_OK) {
		errorstream << "Failed to close database: "
				<< sqlite3_errmsg(m_database) << std::endl;
	}
}

std::string Database_SQLite3::getFilePath() const
{
	return m_savedir + DIR_DELIM + m_dbname + ".sqlite";
}

void Database_SQLite3::sqlite3_vrfy(int s, std::string_view message, int expected) const
{
	if (s == expected)
		return;
	std::string text(message);
	if (!text.empty())
		text += ": ";
	text += sqlite3_errmsg(m_database);
	if (isFileFault(s))
		text += " (" + getFilePath() + ")";
	throw DatabaseException(text);
}

void Database_SQLite3::verifyDatabase()
{
	if (m_initialized)
		return;
	if (!m_database)
		openDatabase();
	prepareStatement(&m_stmt_begin, "BEGIN;");
	prepareStatement(&m_stmt_end, "COMMIT;");
	initStatements();
	m_initialized = true;
}

void Database_SQLite3::openDatabase()
{
	const std::string path = getFilePath();

	if (!fs::CreateAllDirs(m_savedir)) {
		errorstream << "Database_SQLite3: Failed to create directory \""
				<< m_savedir << "\"" << std::endl;
		throw FileNotGoodException("Failed to create database save directory");
	}

	const bool needs_create = !fs::PathExists(path);

	const int r = sqlite3_open_v2(path.c_str(), &m_database,
			SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE, nullptr);
	if (r != SQLITE_OK) {
		// A failed open still allocates a handle for its message.
		const std::string text = "Failed to open SQLite3 database file " + path +
				": " + sqlite3_errmsg(m_database);
		sqlite3_close(m_database);
		m_database = nullptr;
		throw DatabaseException(text);
	}

	try {
		configureDatabase(needs_create);
	} catch (...) {
		// Start from the beginning next time, and leave no table-less
		// file behind that would pass for an existing database.
		sqlite3_close(m_database);
		m_database = nullptr;
		if (needs_create) {
			fs::DeleteSingleFileOrEmptyDirectory(path);
			fs::DeleteSingleFileOrEmptyDirectory(path + "-journal");
		}
		throw;
	}
}

void Database_SQLite3::configureDatabase(bool needs_create)
{
	sqlite3_vrfy(sqlite3_busy_handler(m_database, Database_SQLite3::busyHandler, &m_busy_times),
			"Failed to set SQLite3 busy handler");

	// SQLite reads a file only on the first statement; read its schema now
	// so that a file that is not a database, or a damaged one, is reported
	// here with its name and before anything could be written to it.
	const int r = sqlite3_exec(m_database, "SELECT count(*) FROM sqlite_master;",
			nullptr, nullptr, nullptr);
	if (r != SQLITE_OK) {
		throw DatabaseException("Failed to open SQLite3 database file " +
				getFilePath() + ": " + sqlite3_errmsg(m_database));
	}

	if (needs_create)
		createDatabase();

	const std::string synchronous = "PRAGMA synchronous = " + std::to_string(synchronousSetting());
	exec(synchronous.c_str(), "Failed to set SQLite3 synchronous mode");
	exec("PRAGMA foreign_keys = ON", "Failed to enable SQLite3 foreign key support");
}

void Database_SQLite3::beginSave()
{
	verifyDatabase();
	StatementUse use(m_stmt_begin);
	sqlite3_vrfy(sqlite3_step(m_stmt_begin), "Failed to start SQLite3 transaction", SQLITE_DONE);
}

void Database_SQLite3::endSave()
{
	verifyDatabase();
	std::string text;
	{
		StatementUse use(m_stmt_end);
		const int r = sqlite3_step(m_stmt_end);
		if (r == SQLITE_DONE)
			return;
		text = std::string("Failed to commit SQLite3 transaction: ") +
				sqlite3_errmsg(m_database);
		if (isFileFault(r))
			text += " (" + getFilePath() + ")";
	}
	{
		// A commit the disk refused may leave the transaction open; the
		// next beginSave must start clean, and the caller still has what
		// it wrote.
		rollbackSave();
		throw DatabaseException(text);
	}
}

void Database_SQLite3::rollbackSave() noexcept
{
	// SQLite ends some transactions by itself on errors such as a full disk.
	if (!m_database || sqlite3_get_autocommit(m_database))
		return;
	if (sqlite3_exec(m_database, "ROLLBACK;", nullptr, nullptr, nullptr) != SQLITE_OK) {
		errorstream << "Failed to roll back SQLite3 transaction: "
				<< sqlite3_errmsg(m_database) << std::endl;
	}
}

int Database_SQLite3::busyHandler(void *data, int count)
{
	SQLiteBusyTimes &times = *static_cast<SQLiteBusyTimes *>(data);
	const s64 now = (s64)(times.clock ? times.clock() : porting::getTimeMs());

	s64 elapsed = 0;
	if (count == 0) {
		times.start = now;
	} else {
		elapsed = now - times.start;
		const s64 elapsed_before = times.previous - times.start;
		// At most one line a call, each level once a wait.
		if (elapsed >= BUSY_INFO_MS) {
			if (elapsed_before < BUSY_INFO_MS) {
				infostream << "SQLite3 database has been locked for "
						<< elapsed << " ms." << std::endl;
			} else if (elapsed >= BUSY_WARNING_MS && elapsed_before < BUSY_WARNING_MS) {
				warningstream << "SQLite3 database has been locked for "
						<< elapsed << " ms; this causes lag." << std::endl;
			} else if (elapsed >= BUSY_GIVE_UP_MS && elapsed_before < BUSY_GIVE_UP_MS) {
				errorstream << "SQLite3 database has been locked for "
						<< elapsed << " ms - giving up!" << std::endl;
			}
		}
	}
	times.previous = now;
	return elapsed < BUSY_GIVE_UP_MS ? 1 : 0;
}

void Database_SQLite3::prepareStatement(sqlite3_stmt **stmt, const char *query)
{
	if (*stmt) {
		sqlite3_finalize(*stmt);
		*stmt = nullptr;
	}
	sqlite3_vrfy(sqlite3_prepare_v2(m_database, query, -1, stmt, nullptr),
			std::string("Failed to prepare query \"") + query + "\"");
}

void Database_SQLite3::exec(const char *sql, std::string_view message)
{
	sqlite3_vrfy(sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr), message);
}

void Database_SQLite3::bindInt(sqlite3_stmt *stmt, int index, int value)
{
	sqlite3_vrfy(sqlite3_bind_int(stmt, index, value), "");
}

void Database_SQLite3::bindInt64(sqlite3_stmt *stmt, int index, s64 value)
{
	sqlite3_vrfy(sqlite3_bind_int64(stmt, index, value), "");
}

void Database_SQLite3::bindDouble(sqlite3_stmt *stmt, int index, double value)
{
	sqlite3_vrfy(sqlite3_bind_double(stmt, index, value), "");
}

namespace
{

// SQLite takes lengths as int; a longer value would wrap.
int checkedLength(std::string_view bytes)
{
	if (bytes.size() > (size_t)INT_MAX) {
		throw DatabaseException("Value of " + std::to_string(bytes.size()) +
				" bytes is too large to store");
	}
	return (int)bytes.size();
}

// A null pointer would bind SQL NULL instead of an empty value.
const char *nonNull(std::string_view bytes)
{
	return bytes.data() ? bytes.data() : "";
}

} // namespace

void Database_SQLite3::bindText(sqlite3_stmt *stmt, int index, std::string_view text)
{
	const int length = checkedLength(text);
	sqlite3_vrfy(sqlite3_bind_text(stmt, index, nonNull(text), length, SQLITE_STATIC), "");
}

void Database_SQLite3::bindBlob(sqlite3_stmt *stmt, int index, std::string_view blob)
{
	const int length = checkedLength(blob);
	sqlite3_vrfy(sqlite3_bind_blob(stmt, index, nonNull(blob), length, SQLITE_STATIC), "");
}

bool Database_SQLite3::stepRow(sqlite3_stmt *stmt, std::string_view message)
{
	const int r = sqlite3_step(stmt);
	if (r == SQLITE_ROW)
		return true;
	sqlite3_vrfy(r, message, SQLITE_DONE);
	return false;
}

void Database_SQLite3::stepDone(sqlite3_stmt *stmt, std::string_view message)
{
	sqlite3_vrfy(sqlite3_step(stmt), message, SQLITE_DONE);
}

int Database_SQLite3::changes() const
{
	return sqlite3_changes(m_database);
}

std::string Database_SQLite3::columnText(sqlite3_stmt *stmt, int column)
{
	// Read with its byte count: text written with one may hold NUL bytes.
	const unsigned char *text = sqlite3_column_text(stmt, column);
	if (!text)
		return std::string();
	return std::string((const char *)text, sqlite3_column_bytes(stmt, column));
}

std::string Database_SQLite3::columnBlob(sqlite3_stmt *stmt, int column)
{
	const void *blob = sqlite3_column_blob(stmt, column);
	if (!blob)
		return std::string();
	return std::string((const char *)blob, sqlite3_column_bytes(stmt, column));
}

Database_SQLite3::StatementUse::~StatementUse()
{
	sqlite3_reset(m_stmt);
}

Database_SQLite3::Transaction::Transaction(Database_SQLite3 &db) : m_db(db)
{
	m_db.beginSave();
}

Database_SQLite3::Transaction::~Transaction()
{
	if (m_open)
		m_db.rollbackSave();
}

void Database_SQLite3::Transaction::commit()
{
	m_db.endSave();
	m_open = false;
}

void Database_SQLite3::Transaction::rollback()
{
	m_db.rollbackSave();
	m_open = false;
}
