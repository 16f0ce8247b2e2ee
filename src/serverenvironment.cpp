#include "serverenvironment.h"

std::vector<std::string> ServerEnvironment::getPlayerDatabaseBackends()
{
	return {"sqlite3", "dummy", "leveldb", "files"};
}

std::vector<std::string> ServerEnvironment::getAuthDatabaseBackends()
{
	return {"sqlite3", "dummy", "files", "leveldb"};
}
