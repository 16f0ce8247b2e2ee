#include "storage/database_sqlite3.h"

#include <sqlite3.h>

ModStorageDatabaseSQLite3::ModStorageDatabaseSQLite3(const std::string &savedir) :
	Database_SQLite3(savedir, "mod_storage")
{
}

void ModStorageDatabaseSQLite3::createDatabase()
{
	exec("CREATE TABLE IF NOT EXISTS `entries` (\n"
			"\t`modname` TEXT NOT NULL,\n"
			"\t`key` BLOB NOT NULL,\n"
			"\t`value` BLOB NOT NULL,\n"
			"\tPRIMARY KEY (`modname`, `key`)\n"
			");\n",
			"Failed to create database table");
}

void ModStorageDatabaseSQLite3::initStatements()
{
	prepareStatement(&m_stmt_list_mods, "SELECT DISTINCT `modname` FROM `entries`");
	prepareStatement(&m_stmt_get_all, "SELECT `key`, `value` FROM `entries` WHERE `modname` = ?");
	prepareStatement(&m_stmt_get_keys, "SELECT `key` FROM `entries` WHERE `modname` = ?");
	prepareStatement(&m_stmt_get, "SELECT `value` FROM `entries` WHERE `modname` = ? AND `key` = ? LIMIT 1");
	prepareStatement(&m_stmt_has, "SELECT 1 FROM `entries` WHERE `modname` = ? AND `key` = ? LIMIT 1");
	prepareStatement(&m_stmt_set, "REPLACE INTO `entries` (`modname`, `key`, `value`) VALUES (?, ?, ?)");
	prepareStatement(&m_stmt_remove, "DELETE FROM `entries` WHERE `modname` = ? AND `key` = ?");
	prepareStatement(&m_stmt_remove_all, "DELETE FROM `entries` WHERE `modname` = ?");
}

void ModStorageDatabaseSQLite3::getModEntries(const std::string &modname,
		std::unordered_map<std::string, std::string> *storage)
{
	verifyDatabase();
	StatementUse use(m_stmt_get_all);
	bindText(m_stmt_get_all, 1, modname);
	while (stepRow(m_stmt_get_all, "Failed to get mod entries"))
		(*storage)[columnBlob(m_stmt_get_all, 0)] = columnBlob(m_stmt_get_all, 1);
}

void ModStorageDatabaseSQLite3::getModKeys(const std::string &modname,
		std::vector<std::string> *storage)
{
	verifyDatabase();
	StatementUse use(m_stmt_get_keys);
	bindText(m_stmt_get_keys, 1, modname);
	while (stepRow(m_stmt_get_keys, "Failed to get mod keys"))
		storage->push_back(columnBlob(m_stmt_get_keys, 0));
}

bool ModStorageDatabaseSQLite3::getModEntry(const std::string &modname,
		const std::string &key, std::string *value)
{
	verifyDatabase();
	StatementUse use(m_stmt_get);
	bindText(m_stmt_get, 1, modname);
	bindBlob(m_stmt_get, 2, key);
	if (!stepRow(m_stmt_get, "Failed to get entry"))
		return false;
	*value = columnBlob(m_stmt_get, 0);
	return true;
}

bool ModStorageDatabaseSQLite3::hasModEntry(const std::string &modname, const std::string &key)
{
	verifyDatabase();
	StatementUse use(m_stmt_has);
	bindText(m_stmt_has, 1, modname);
	bindBlob(m_stmt_has, 2, key);
	return stepRow(m_stmt_has, "");
}

bool ModStorageDatabaseSQLite3::setModEntry(const std::string &modname,
		const std::string &key, std::string_view value)
{
	verifyDatabase();
	StatementUse use(m_stmt_set);
	bindText(m_stmt_set, 1, modname);
	bindBlob(m_stmt_set, 2, key);
	bindBlob(m_stmt_set, 3, value);
	stepDone(m_stmt_set, "Failed to set mod entry");
	return true;
}

bool ModStorageDatabaseSQLite3::removeModEntry(const std::string &modname, const std::string &key)
{
	verifyDatabase();
	StatementUse use(m_stmt_remove);
	bindText(m_stmt_remove, 1, modname);
	bindBlob(m_stmt_remove, 2, key);
	stepDone(m_stmt_remove, "");
	return changes() > 0;
}

bool ModStorageDatabaseSQLite3::removeModEntries(const std::string &modname)
{
	verifyDatabase();
	StatementUse use(m_stmt_remove_all);
	bindText(m_stmt_remove_all, 1, modname);
	stepDone(m_stmt_remove_all, "");
	return changes() > 0;
}

void ModStorageDatabaseSQLite3::listMods(std::vector<std::string> *res)
{
	verifyDatabase();
	StatementUse use(m_stmt_list_mods);
	while (stepRow(m_stmt_list_mods, "Failed to list mods"))
		res->push_back(columnText(m_stmt_list_mods, 0));
}
