#include "database/database_files.h"

#include <cstdlib>
#include <fstream>
#include <json/json.h>
#include <sstream>

#include "exceptions.h"
#include "filesys.h"
#include "log.h"
#include "util/json.h"
#include "util/string.h"

namespace
{

// A name as error lines show it: one line, unprintable bytes spelled out.
std::string printable_name(const std::string &name)
{
	std::ostringstream os;
	safe_print_string(os, name);
	std::string shown = os.str();
	str_replace(shown, "\n", "\\n");
	return shown;
}

} // namespace

bool check_store_file_name(const char *store, const std::string &name)
{
	const char *problem = nullptr;
	if (name.empty())
		problem = "is empty";
	else if (name == "." || name == "..")
		problem = "names a folder";
	else if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
		problem = "holds \"/\", \"\\\" or a zero byte";
	if (!problem)
		return true;
	errorstream << store << ": refusing name \"" << printable_name(name) << "\": it "
			<< problem << std::endl;
	return false;
}

/*
	auth.txt
*/

namespace
{

constexpr const char *AUTH_FILE_NAME = "auth.txt";

// The field of the entry that auth.txt cannot hold, or null.
const char *unwritableAuthField(const AuthEntry &entry)
{
	const std::string_view field_breaks(":\n");
	if (entry.name.find_first_of(field_breaks) != std::string::npos)
		return "name";
	if (entry.password.find_first_of(field_breaks) != std::string::npos)
		return "password";
	for (const std::string &privilege : entry.privileges) {
		if (privilege.find_first_of(":\n,") != std::string::npos)
			return "privileges";
	}
	return nullptr;
}

} // namespace

AuthDatabaseFiles::AuthDatabaseFiles(const std::string &savedir) : m_savedir(savedir)
{
	readAuthFile();
}

bool AuthDatabaseFiles::getAuth(const std::string &name, AuthEntry &res)
{
	const auto it = m_auth_list.find(name);
	if (it == m_auth_list.end())
		return false;
	res = it->second;
	return true;
}

bool AuthDatabaseFiles::saveAuth(const AuthEntry &authEntry)
{
	if (const char *field = unwritableAuthField(authEntry)) {
		errorstream << "AuthDatabaseFiles: cannot save account \"" << printable_name(authEntry.name)
				<< "\": its field \"" << field << "\" holds a \":\", \",\" or line feed, which "
				<< AUTH_FILE_NAME << " cannot store" << std::endl;
		return false;
	}
	m_auth_list[authEntry.name] = authEntry;
	return writeAuthFile();
}

bool AuthDatabaseFiles::createAuth(AuthEntry &authEntry)
{
	return saveAuth(authEntry);
}

bool AuthDatabaseFiles::deleteAuth(const std::string &name)
{
	if (m_auth_list.erase(name) == 0)
		return false;
	return writeAuthFile();
}

void AuthDatabaseFiles::listNames(std::vector<std::string> &res)
{
	res.clear();
	res.reserve(m_auth_list.size());
	for (const auto &it : m_auth_list)
		res.push_back(it.first);
}

void AuthDatabaseFiles::reload()
{
	readAuthFile();
}

bool AuthDatabaseFiles::readAuthFile()
{
	const std::string path = m_savedir + DIR_DELIM + AUTH_FILE_NAME;
	std::filebuf buf;
	if (!fs::OpenStream(buf, path.c_str(), std::ios_base::in | std::ios_base::binary,
				false, false))
		return false;
	std::istream file(&buf);

	m_auth_list.clear();
	std::string line;
	while (std::getline(file, line)) {
		const std::vector<std::string> parts = str_split(line, ':');
		if (parts.size() < 3)
			continue;
		AuthEntry entry;
		entry.id = 1;
		entry.name = parts[0];
		entry.password = parts[1];
		entry.privileges = str_split(parts[2], ',');
		// All 64 bits: a login after 2038 must not read back as 2038.
		entry.last_login = parts.size() > 3 ? std::strtoll(parts[3].c_str(), nullptr, 10) : 0;
		m_auth_list[entry.name] = std::move(entry);
	}
	return true;
}

bool AuthDatabaseFiles::writeAuthFile()
{
	std::ostringstream output(std::ios_base::binary);
	for (const auto &it : m_auth_list) {
		const AuthEntry &entry = it.second;
		output << entry.name << ":" << entry.password << ":";
		for (size_t i = 0; i < entry.privileges.size(); i++) {
			if (i > 0)
				output << ",";
			output << entry.privileges[i];
		}
		output << ":" << entry.last_login << '\n';
	}
	const std::string path = m_savedir + DIR_DELIM + AUTH_FILE_NAME;
	if (!fs::safeWriteToFile(path, output.str())) {
		infostream << "Failed to write " << path << std::endl;
		return false;
	}
	return true;
}

/*
	Mod storage files
*/

namespace
{

constexpr const char *MOD_STORE = "ModStorageDatabaseFiles";

// A document is an object whose members all read as strings; anything else
// would make every later read or write of the mod fail half-way.
bool isStorageDocument(const Json::Value &doc)
{
	if (!doc.isObject())
		return false;
	for (const Json::Value &member : doc) {
		if (member.isObject() || member.isArray())
			return false;
	}
	return true;
}

} // namespace

ModStorageDatabaseFiles::ModStorageDatabaseFiles(const std::string &savedir) :
	m_storage_dir(savedir + DIR_DELIM + "mod_storage")
{}

ModStorageDatabaseFiles::~ModStorageDatabaseFiles() = default;

Json::Value *ModStorageDatabaseFiles::getOrCreateJson(const std::string &modname)
{
	const auto found = m_mod_storage.find(modname);
	if (found != m_mod_storage.end())
		return found->second.get();

	if (!check_store_file_name(MOD_STORE, modname))
		return nullptr;

	auto doc = std::make_unique<Json::Value>(Json::objectValue);
	const std::string path = m_storage_dir + DIR_DELIM + modname;
	if (fs::PathExists(path)) {
		std::filebuf buf;
		std::string errors = "cannot open the file";
		bool ok = false;
		if (fs::OpenStream(buf, path.c_str(), std::ios_base::in | std::ios_base::binary,
					true, false)) {
			std::istream is(&buf);
			Json::CharReaderBuilder builder;
			builder.settings_["collectComments"] = false;
			ok = Json::parseFromStream(builder, is, doc.get(), &errors);
			if (ok && !isStorageDocument(*doc)) {
				ok = false;
				errors = "not an object of string values";
			}
		}
		if (!ok) {
			// The reader's text spans lines; a log entry is one.
			str_replace(errors, "\n", " ");
			errorstream << MOD_STORE << "[" << modname << "]: failed to decode data: "
					<< trim(errors) << std::endl;
			return nullptr;
		}
	}
	Json::Value *result = doc.get();
	m_mod_storage[modname] = std::move(doc);
	return result;
}

void ModStorageDatabaseFiles::getModEntries(const std::string &modname,
		std::unordered_map<std::string, std::string> *storage)
{
	const Json::Value *doc = getOrCreateJson(modname);
	if (!doc)
		return;
	for (const std::string &key : doc->getMemberNames())
		(*storage)[key] = (*doc)[key].asString();
}

void ModStorageDatabaseFiles::getModKeys(const std::string &modname,
		std::vector<std::string> *storage)
{
	const Json::Value *doc = getOrCreateJson(modname);
	if (!doc)
		return;
	const std::vector<std::string> keys = doc->getMemberNames();
	storage->insert(storage->end(), keys.begin(), keys.end());
}

bool ModStorageDatabaseFiles::hasModEntry(const std::string &modname, const std::string &key)
{
	const Json::Value *doc = getOrCreateJson(modname);
	return doc && doc->isMember(key);
}

bool ModStorageDatabaseFiles::getModEntry(const std::string &modname,
		const std::string &key, std::string *value)
{
	const Json::Value *doc = getOrCreateJson(modname);
	if (!doc)
		return false;
	const Json::Value *member = doc->find(key.data(), key.data() + key.size());
	if (!member)
		return false;
	*value = member->asString();
	return true;
}

bool ModStorageDatabaseFiles::setModEntry(const std::string &modname,
		const std::string &key, std::string_view value)
{
	Json::Value *doc = getOrCreateJson(modname);
	if (!doc)
		return false;
	(*doc)[key] = Json::Value(value.data(), value.data() + value.size());
	m_modified.insert(modname);
	return true;
}

bool ModStorageDatabaseFiles::removeModEntry(const std::string &modname,
		const std::string &key)
{
	Json::Value *doc = getOrCreateJson(modname);
	if (!doc)
		return false;
	Json::Value removed;
	if (!doc->removeMember(key, &removed))
		return false;
	m_modified.insert(modname);
	return true;
}

bool ModStorageDatabaseFiles::removeModEntries(const std::string &modname)
{
	Json::Value *doc = getOrCreateJson(modname);
	if (!doc || doc->empty())
		return false;
	*doc = Json::Value(Json::objectValue);
	m_modified.insert(modname);
	return true;
}

void ModStorageDatabaseFiles::listMods(std::vector<std::string> *res)
{
	for (const auto &it : m_mod_storage)
		res->push_back(it.first);
	for (const fs::DirListNode &node : fs::GetDirListing(m_storage_dir)) {
		if (!node.dir && m_mod_storage.find(node.name) == m_mod_storage.end())
			res->push_back(node.name);
	}
}

void ModStorageDatabaseFiles::endSave()
{
	if (m_modified.empty())
		return;

	if (!fs::CreateAllDirs(m_storage_dir)) {
		errorstream << MOD_STORE << ": Unable to save. '" << m_storage_dir
				<< "' cannot be created." << std::endl;
		return;
	}
	if (!fs::IsDir(m_storage_dir)) {
		errorstream << MOD_STORE << ": Unable to save. '" << m_storage_dir
				<< "' is not a directory." << std::endl;
		return;
	}

	for (auto it = m_modified.begin(); it != m_modified.end();) {
		const std::string &modname = *it;
		const std::string path = m_storage_dir + DIR_DELIM + modname;
		if (fs::safeWriteToFile(path, fastWriteJson(*m_mod_storage[modname]))) {
			it = m_modified.erase(it);
		} else {
			errorstream << MOD_STORE << "[" << modname << "]: failed to write file."
					<< std::endl;
			++it;
		}
	}
}
