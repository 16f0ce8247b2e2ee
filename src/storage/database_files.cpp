#include "storage/database_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <json/json.h>
#include <limits>
#include <sstream>

#include "base/encoding/json.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "world/items/inventory.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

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
	Player files
*/

namespace
{

constexpr const char *PLAYER_STORE = "PlayerDatabaseFiles";
constexpr const char *PLAYER_ARGS_END = "PlayerArgsEnd";
constexpr int PLAYER_FILE_CANDIDATES = 1000;
constexpr u16 DEFAULT_PLAYER_HP = 20;
constexpr int PLAYER_FILE_VERSION = 1;

// Candidate 0 is the name itself, candidate i the name followed by i - 1.
std::string playerFilePath(const std::string &savedir, const std::string &name, int candidate)
{
	std::string path = savedir + DIR_DELIM + name;
	if (candidate > 0)
		path += std::to_string(candidate - 1);
	return path;
}

// The arguments section; throws SerializationError when it has no end.
void readPlayerArgs(Settings &args, std::istream &is, const std::string &playername)
{
	if (!args.parseConfigLines(is))
		throw SerializationError(std::string(PLAYER_ARGS_END) + " of player " + playername +
				" not found!");
}

// The name stored in a player file, read without the rest of the record;
// the same exceptions as a whole read.
std::string readStoredName(std::istream &is, const std::string &playername)
{
	Settings args(PLAYER_ARGS_END);
	readPlayerArgs(args, is, playername);
	return args.get("name");
}

// A decimal number read as atoi reads it, limited to u16.
u16 readU16Setting(const std::string &text)
{
	const long long v = std::strtoll(text.c_str(), nullptr, 10);
	return (u16)std::clamp<long long>(v, 0, std::numeric_limits<u16>::max());
}

bool openForReading(std::filebuf &buf, const std::string &path, bool log_error)
{
	return fs::OpenStream(buf, path.c_str(), std::ios_base::in | std::ios_base::binary,
			log_error, false);
}

} // namespace

PlayerDatabaseFiles::PlayerDatabaseFiles(const std::string &savedir) : m_savedir(savedir)
{
	fs::CreateDir(m_savedir);
}

void PlayerDatabaseFiles::serialize(RemotePlayer *p, std::ostream &os)
{
	PlayerSAO *sao = p->getPlayerSAO();
	sanity_check(sao);

	Settings args(PLAYER_ARGS_END);
	args.setS32("version", PLAYER_FILE_VERSION);
	args.set("name", p->getName());
	args.setU16("hp", sao->getHP());
	args.setV3F("position", sao->getBasePosition());
	args.setFloat("pitch", sao->getLookPitch());
	args.setFloat("yaw", sao->getRotation().Y);
	args.setU16("breath", sao->getBreath());

	const SimpleMetadata &meta = sao->getMeta();
	StringMap place;
	const StringMap &attributes = meta.getStrings(&place);
	Json::Value json;
	for (const auto &it : attributes)
		json[it.first] = it.second;
	args.set("extended_attributes", fastWriteJson(json));

	args.writeLines(os);
	p->inventory.serialize(os);
}

void PlayerDatabaseFiles::deSerialize(RemotePlayer *p, std::istream &is,
		const std::string &playername, PlayerSAO *sao)
{
	Settings args(PLAYER_ARGS_END);
	readPlayerArgs(args, is, playername);

	// Read records are saved again in the current form.
	p->setDirty(true);
	p->setName(args.get("name"));

	if (sao) {
		std::string value;
		sao->setHPRaw(args.getNoEx("hp", value) ? readU16Setting(value) : DEFAULT_PLAYER_HP);
		if (args.getNoEx("position", value))
			sao->setBasePosition(str_to_v3f(value).value_or(v3f(0, 0, 0)));
		if (args.getNoEx("pitch", value))
			sao->setLookPitch((f32)std::atof(value.c_str()));
		if (args.getNoEx("yaw", value))
			sao->setPlayerYaw((f32)std::atof(value.c_str()));
		if (args.getNoEx("breath", value))
			sao->setBreath(readU16Setting(value), false);
		if (args.getNoEx("extended_attributes", value)) {
			Json::CharReaderBuilder builder;
			builder.settings_["collectComments"] = false;
			std::istringstream json_is(value);
			Json::Value attributes;
			std::string errors;
			Json::parseFromStream(builder, json_is, &attributes, &errors);
			SimpleMetadata &meta = sao->getMeta();
			if (attributes.isObject()) {
				for (const std::string &key : attributes.getMemberNames()) {
					const Json::Value &member = attributes[key];
					// Only values that read as text; nested ones were never
					// written by a store.
					if (!member.isObject() && !member.isArray())
						meta.setString(key, member.asString());
				}
			}
			meta.setModified(false);
		}
	}

	try {
		p->inventory.deSerialize(is);
	} catch (SerializationError &e) {
		errorstream << "Failed to deserialize player inventory. player_name=" << playername
				<< " " << e.what() << std::endl;
	}

	// Records from before the craft preview list kept the preview in the
	// result slot.
	if (!p->inventory.getList("craftpreview") && p->inventory.getList("craftresult")) {
		p->inventory.addList("craftpreview", 1);
		std::string value;
		const bool result_is_preview =
				!args.getNoEx("craftresult_is_preview", value) || is_yes(value);
		if (result_is_preview)
			p->inventory.getList("craftresult")->changeItem(0, ItemStack());
	}
}

void PlayerDatabaseFiles::savePlayer(RemotePlayer *player)
{
	fs::CreateDir(m_savedir);
	const std::string &name = player->getName();
	if (!check_store_file_name(PLAYER_STORE, name))
		return;

	std::string path;
	for (int i = 0; i < PLAYER_FILE_CANDIDATES; i++) {
		const std::string candidate = playerFilePath(m_savedir, name, i);
		if (!fs::PathExists(candidate)) {
			path = candidate;
			break;
		}
		std::filebuf buf;
		if (!openForReading(buf, candidate, true))
			return;
		std::istream is(&buf);
		if (readStoredName(is, candidate) == name) {
			path = candidate;
			break;
		}
	}
	if (path.empty()) {
		errorstream << "Didn't find free file for player " << name << std::endl;
		return;
	}

	std::ostringstream ss(std::ios_base::binary);
	serialize(player, ss);
	if (!fs::safeWriteToFile(path, ss.str())) {
		// The record stays modified, so the next save tries again.
		errorstream << "Failed to write " << path << std::endl;
		return;
	}
	player->onSuccessfulSave();
}

std::string PlayerDatabaseFiles::findPlayerFile(const std::string &name)
{
	if (!check_store_file_name(PLAYER_STORE, name))
		return "";
	for (int i = 0; i < PLAYER_FILE_CANDIDATES; i++) {
		const std::string path = playerFilePath(m_savedir, name, i);
		std::filebuf buf;
		// Files are numbered without gaps, so a missing one ends the search.
		if (!openForReading(buf, path, false))
			break;
		std::istream is(&buf);
		if (readStoredName(is, path) == name)
			return path;
	}
	return "";
}

bool PlayerDatabaseFiles::loadPlayer(RemotePlayer *player, PlayerSAO *sao)
{
	// Only the matching file reaches the record and its object, so a
	// search never leaves another player's values behind.
	const std::string path = findPlayerFile(player->getName());
	std::filebuf buf;
	if (path.empty() || !openForReading(buf, path, true)) {
		infostream << "Player file for player " << player->getName() << " not found"
				<< std::endl;
		return false;
	}
	std::istream is(&buf);
	deSerialize(player, is, path, sao);
	return true;
}

bool PlayerDatabaseFiles::removePlayer(const std::string &name)
{
	const std::string path = findPlayerFile(name);
	if (path.empty())
		return false;
	fs::DeleteSingleFileOrEmptyDirectory(path, true);
	return true;
}

void PlayerDatabaseFiles::listPlayers(std::vector<std::string> &res)
{
	for (const fs::DirListNode &node : fs::GetDirListing(m_savedir)) {
		if (node.dir)
			continue;
		const std::string path = m_savedir + DIR_DELIM + node.name;
		std::filebuf buf;
		if (!openForReading(buf, path, true))
			continue;
		std::istream is(&buf);
		res.push_back(readStoredName(is, ""));
	}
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
