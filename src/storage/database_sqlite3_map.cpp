#include "storage/database_sqlite3.h"

#include <sqlite3.h>

#include "base/system/log.h"

MapDatabaseSQLite3::MapDatabaseSQLite3(const std::string &savedir) :
	Database_SQLite3(savedir, "map")
{
}

void MapDatabaseSQLite3::createDatabase()
{
	exec("CREATE TABLE IF NOT EXISTS `blocks` (\n"
			"`x` INTEGER,"
			"`y` INTEGER,"
			"`z` INTEGER,"
			"`data` BLOB NOT NULL,"
			"PRIMARY KEY (`x`, `z`, `y`));\n",
			"Failed to create database table");
}

void MapDatabaseSQLite3::initStatements()
{
	// A file made by an older program keys its rows by the block key in
	// one column `pos`; the current layout has a column `z`.
	sqlite3_stmt *info = nullptr;
	prepareStatement(&info, "PRAGMA table_info(blocks);");
	bool new_format = false;
	try {
		StatementUse use(info);
		while (stepRow(info, "")) {
			if (columnText(info, 1) == "z") {
				new_format = true;
				break;
			}
		}
	} catch (...) {
		sqlite3_finalize(info);
		throw;
	}
	sqlite3_finalize(info);
	m_new_format = new_format;

	infostream << "MapDatabaseSQLite3: split column format = "
			<< (m_new_format ? "yes" : "no") << std::endl;

	if (m_new_format) {
		prepareStatement(&m_stmt_read, "SELECT `data` FROM `blocks` WHERE `x` = ? AND `y` = ? AND `z` = ? LIMIT 1");
		prepareStatement(&m_stmt_write, "REPLACE INTO `blocks` (`x`, `y`, `z`, `data`) VALUES (?, ?, ?, ?)");
		prepareStatement(&m_stmt_delete, "DELETE FROM `blocks` WHERE `x` = ? AND `y` = ? AND `z` = ?");
		prepareStatement(&m_stmt_list, "SELECT `x`, `y`, `z` FROM `blocks`");
	} else {
		prepareStatement(&m_stmt_read, "SELECT `data` FROM `blocks` WHERE `pos` = ? LIMIT 1");
		prepareStatement(&m_stmt_write, "REPLACE INTO `blocks` (`pos`, `data`) VALUES (?, ?)");
		prepareStatement(&m_stmt_delete, "DELETE FROM `blocks` WHERE `pos` = ?");
		prepareStatement(&m_stmt_list, "SELECT `pos` FROM `blocks`");
	}
}

int MapDatabaseSQLite3::bindPos(sqlite3_stmt *stmt, const v3s16 &pos)
{
	if (m_new_format) {
		bindInt(stmt, 1, pos.X);
		bindInt(stmt, 2, pos.Y);
		bindInt(stmt, 3, pos.Z);
		return 4;
	}
	bindInt64(stmt, 1, getBlockAsInteger(pos));
	return 2;
}

bool MapDatabaseSQLite3::saveBlock(const v3s16 &pos, std::string_view data)
{
	verifyDatabase();
	StatementUse use(m_stmt_write);
	const int data_index = bindPos(m_stmt_write, pos);
	bindBlob(m_stmt_write, data_index, data);
	stepDone(m_stmt_write, "Failed to save block");
	return true;
}

void MapDatabaseSQLite3::loadBlock(const v3s16 &pos, std::string *block)
{
	verifyDatabase();
	StatementUse use(m_stmt_read);
	bindPos(m_stmt_read, pos);
	if (!stepRow(m_stmt_read, "Failed to load block")) {
		block->clear();
		return;
	}
	// Into the caller's string, reusing its buffer.
	const char *data = (const char *)sqlite3_column_blob(m_stmt_read, 0);
	if (data)
		block->assign(data, sqlite3_column_bytes(m_stmt_read, 0));
	else
		block->clear();
}

bool MapDatabaseSQLite3::deleteBlock(const v3s16 &pos)
{
	verifyDatabase();
	StatementUse use(m_stmt_delete);
	bindPos(m_stmt_delete, pos);
	const int r = sqlite3_step(m_stmt_delete);
	if (r != SQLITE_DONE) {
		warningstream << "deleteBlock: Failed to delete block " << pos
				<< ": " << sqlite3_errmsg(m_database) << std::endl;
		return false;
	}
	return true;
}

void MapDatabaseSQLite3::listAllLoadableBlocks(std::vector<v3s16> &dst)
{
	verifyDatabase();
	StatementUse use(m_stmt_list);
	while (stepRow(m_stmt_list, "Failed to list blocks")) {
		if (m_new_format) {
			dst.emplace_back((s16)sqlite3_column_int(m_stmt_list, 0),
					(s16)sqlite3_column_int(m_stmt_list, 1),
					(s16)sqlite3_column_int(m_stmt_list, 2));
		} else {
			dst.push_back(getIntegerAsBlock(sqlite3_column_int64(m_stmt_list, 0)));
		}
	}
}
