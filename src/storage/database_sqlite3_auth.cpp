#include "storage/database_sqlite3.h"

#include <sqlite3.h>

#include "base/system/exceptions.h"

AuthDatabaseSQLite3::AuthDatabaseSQLite3(const std::string &savedir) :
	Database_SQLite3(savedir, "auth")
{
}

void AuthDatabaseSQLite3::createDatabase()
{
	exec("CREATE TABLE IF NOT EXISTS `auth` ("
			"`id` INTEGER PRIMARY KEY AUTOINCREMENT,"
			"`name` TEXT UNIQUE NOT NULL,"
			"`password` TEXT NOT NULL,"
			"`last_login` INTEGER NOT NULL DEFAULT 0);",
			"Failed to create auth table");
	exec("CREATE TABLE IF NOT EXISTS `user_privileges` ("
			"`id` INTEGER,"
			"`privilege` TEXT,"
			"PRIMARY KEY (id, privilege)"
			"CONSTRAINT fk_id FOREIGN KEY (id) REFERENCES auth (id) ON DELETE CASCADE);",
			"Failed to create auth privileges table");
}

void AuthDatabaseSQLite3::initStatements()
{
	prepareStatement(&m_stmt_read, "SELECT id, name, password, last_login FROM auth WHERE name = ?");
	prepareStatement(&m_stmt_write, "UPDATE auth set name = ?, password = ?, last_login = ? WHERE id = ?");
	prepareStatement(&m_stmt_create, "INSERT INTO auth (name, password, last_login) VALUES (?, ?, ?)");
	prepareStatement(&m_stmt_delete, "DELETE FROM auth WHERE name = ?");
	prepareStatement(&m_stmt_list_names, "SELECT name FROM auth ORDER BY name DESC");
	prepareStatement(&m_stmt_read_privs, "SELECT privilege FROM user_privileges WHERE id = ?");
	prepareStatement(&m_stmt_write_privs, "INSERT OR IGNORE INTO user_privileges (id, privilege) VALUES (?, ?)");
	prepareStatement(&m_stmt_delete_privs, "DELETE FROM user_privileges WHERE id = ?");
	prepareStatement(&m_stmt_last_insert_rowid, "SELECT last_insert_rowid()");
}

bool AuthDatabaseSQLite3::getAuth(const std::string &name, AuthEntry &res)
{
	verifyDatabase();

	// Filled apart so that res stays untouched unless everything was read.
	AuthEntry found;
	{
		StatementUse use(m_stmt_read);
		bindText(m_stmt_read, 1, name);
		if (!stepRow(m_stmt_read, "Failed to get auth"))
			return false;
		// All 64 bits: a shorter read would point at another account.
		found.id = (u64)sqlite3_column_int64(m_stmt_read, 0);
		found.name = columnText(m_stmt_read, 1);
		found.password = columnText(m_stmt_read, 2);
		found.last_login = sqlite3_column_int64(m_stmt_read, 3);
	}
	{
		StatementUse use(m_stmt_read_privs);
		bindInt64(m_stmt_read_privs, 1, (s64)found.id);
		while (stepRow(m_stmt_read_privs, ""))
			found.privileges.push_back(columnText(m_stmt_read_privs, 0));
	}

	res.id = found.id;
	res.name = std::move(found.name);
	res.password = std::move(found.password);
	res.last_login = found.last_login;
	res.privileges.insert(res.privileges.end(),
			std::make_move_iterator(found.privileges.begin()),
			std::make_move_iterator(found.privileges.end()));
	return true;
}

bool AuthDatabaseSQLite3::saveAuth(const AuthEntry &authEntry)
{
	Transaction transaction(*this);
	{
		StatementUse use(m_stmt_write);
		bindText(m_stmt_write, 1, authEntry.name);
		bindText(m_stmt_write, 2, authEntry.password);
		bindInt64(m_stmt_write, 3, authEntry.last_login);
		bindInt64(m_stmt_write, 4, (s64)authEntry.id);
		stepDone(m_stmt_write, "");
	}
	// An id without an account: say so rather than write privileges
	// that belong to nobody.
	if (changes() == 0) {
		transaction.rollback();
		return false;
	}
	writePrivileges(authEntry);
	transaction.commit();
	return true;
}

bool AuthDatabaseSQLite3::createAuth(AuthEntry &authEntry)
{
	Transaction transaction(*this);
	{
		StatementUse use(m_stmt_create);
		bindText(m_stmt_create, 1, authEntry.name);
		bindText(m_stmt_create, 2, authEntry.password);
		bindInt64(m_stmt_create, 3, authEntry.last_login);
		stepDone(m_stmt_create, "");
	}
	AuthEntry created = authEntry;
	{
		StatementUse use(m_stmt_last_insert_rowid);
		if (!stepRow(m_stmt_last_insert_rowid, ""))
			throw DatabaseException("Failed to read the id of the new account");
		created.id = (u64)sqlite3_column_int64(m_stmt_last_insert_rowid, 0);
	}
	writePrivileges(created);
	transaction.commit();
	// Only once the account is really there.
	authEntry.id = created.id;
	return true;
}

bool AuthDatabaseSQLite3::deleteAuth(const std::string &name)
{
	verifyDatabase();
	StatementUse use(m_stmt_delete);
	bindText(m_stmt_delete, 1, name);
	stepDone(m_stmt_delete, "");
	return changes() > 0;
}

void AuthDatabaseSQLite3::listNames(std::vector<std::string> &res)
{
	verifyDatabase();
	StatementUse use(m_stmt_list_names);
	while (stepRow(m_stmt_list_names, "Failed to list names"))
		res.push_back(columnText(m_stmt_list_names, 0));
}

void AuthDatabaseSQLite3::writePrivileges(const AuthEntry &authEntry)
{
	{
		StatementUse use(m_stmt_delete_privs);
		bindInt64(m_stmt_delete_privs, 1, (s64)authEntry.id);
		stepDone(m_stmt_delete_privs, "");
	}
	for (const std::string &privilege : authEntry.privileges) {
		StatementUse use(m_stmt_write_privs);
		bindInt64(m_stmt_write_privs, 1, (s64)authEntry.id);
		bindText(m_stmt_write_privs, 2, privilege);
		stepDone(m_stmt_write_privs, "");
	}
}
