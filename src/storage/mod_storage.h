// One mod's key/value data in the world's mod storage, seen through the
// generic metadata interface. Nothing is cached: every call goes to the
// database, so two views of one mod always agree.
#pragma once

#include <string>

#include "world/items/metadata.h"

class ModStorageDatabase;

class ModStorage : public IMetadata
{
public:
	// The database must outlive the view.
	ModStorage(const std::string &mod_name, ModStorageDatabase *database);

	const std::string &getModName() const { return m_mod_name; }

	void clear() override;
	bool contains(const std::string &name) const override;
	// An empty value removes the key; true when something changed.
	bool setString(const std::string &name, std::string_view var) override;
	const StringMap &getStrings(StringMap *place) const override;
	const std::vector<std::string> &getKeys(std::vector<std::string> *place) const override;
	const std::string *getStringRaw(const std::string &name, std::string *place) const override;

private:
	std::string m_mod_name;
	ModStorageDatabase *m_database;
};
