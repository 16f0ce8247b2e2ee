#include "storage/database_leveldb.h"

#include <cstdlib>
#include <leveldb/db.h>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "world/items/inventory.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

constexpr u8 RECORD_VERSION = 1;
constexpr size_t MAX_PRIVILEGES = 65535;

void ensureStatus(const leveldb::Status &status)
{
	if (!status.ok())
		throw DatabaseException("LevelDB error: " + status.ToString());
}

std::unique_ptr<leveldb::DB> openDatabase(const std::string &savedir, const char *name)
{
	leveldb::Options options;
	options.create_if_missing = true;
	leveldb::DB *db = nullptr;
	ensureStatus(leveldb::DB::Open(options, savedir + DIR_DELIM + name, &db));
	return std::unique_ptr<leveldb::DB>(db);
}

std::string positionText(const v3s16 &pos)
{
	return "(" + std::to_string(pos.X) + "," + std::to_string(pos.Y) + "," +
			std::to_string(pos.Z) + ")";
}

std::string blockKey(const v3s16 &pos)
{
	return std::to_string(MapDatabase::getBlockAsInteger(pos));
}

// Calls take(key) for every key in key order. The keys taken before a
// failed walk stay taken; the failure then throws.
template <typename F>
void forEachKey(leveldb::DB &db, F &&take)
{
	std::unique_ptr<leveldb::Iterator> it(db.NewIterator(leveldb::ReadOptions()));
	for (it->SeekToFirst(); it->Valid(); it->Next())
		take(it->key());
	ensureStatus(it->status());
}

void listKeys(leveldb::DB &db, std::vector<std::string> &res)
{
	res.clear();
	forEachKey(db, [&](const leveldb::Slice &key) { res.push_back(key.ToString()); });
}

// False when the key is absent; other failures throw.
bool getValue(leveldb::DB &db, const std::string &key, std::string *value)
{
	const leveldb::Status status = db.Get(leveldb::ReadOptions(), key, value);
	if (status.IsNotFound())
		return false;
	ensureStatus(status);
	return true;
}

} // namespace

/*
	Map blocks
*/

Database_LevelDB::Database_LevelDB(const std::string &savedir) :
	m_database(openDatabase(savedir, "map.db"))
{}

Database_LevelDB::~Database_LevelDB() = default;

bool Database_LevelDB::saveBlock(const v3s16 &pos, std::string_view data)
{
	const leveldb::Status status = m_database->Put(leveldb::WriteOptions(), blockKey(pos),
			leveldb::Slice(data.data(), data.size()));
	if (!status.ok()) {
		warningstream << "saveBlock: LevelDB error saving block " << positionText(pos) << ": "
				<< status.ToString() << std::endl;
		return false;
	}
	return true;
}

void Database_LevelDB::loadBlock(const v3s16 &pos, std::string *block)
{
	if (!getValue(*m_database, blockKey(pos), block))
		block->clear();
}

bool Database_LevelDB::deleteBlock(const v3s16 &pos)
{
	const leveldb::Status status = m_database->Delete(leveldb::WriteOptions(), blockKey(pos));
	if (!status.ok()) {
		warningstream << "deleteBlock: LevelDB error deleting block " << positionText(pos)
				<< ": " << status.ToString() << std::endl;
		return false;
	}
	return true;
}

void Database_LevelDB::listAllLoadableBlocks(std::vector<v3s16> &dst)
{
	forEachKey(*m_database, [&](const leveldb::Slice &key) {
		// A key that is no number reads as 0, as it always has.
		const s64 i = std::strtoll(key.ToString().c_str(), nullptr, 10);
		dst.push_back(getIntegerAsBlock(i));
	});
}

/*
	Players
*/

PlayerDatabaseLevelDB::PlayerDatabaseLevelDB(const std::string &savedir) :
	m_database(openDatabase(savedir, "players.db"))
{}

PlayerDatabaseLevelDB::~PlayerDatabaseLevelDB() = default;

void PlayerDatabaseLevelDB::savePlayer(RemotePlayer *player)
{
	PlayerSAO *sao = player->getPlayerSAO();
	sanity_check(sao);

	std::ostringstream os(std::ios_base::binary);
	writeU8(os, RECORD_VERSION);
	writeU16(os, sao->getHP());
	writeV3F32(os, sao->getBasePosition());
	writeF32(os, sao->getLookPitch());
	writeF32(os, sao->getRotation().Y);
	writeU16(os, sao->getBreath());

	StringMap place;
	const StringMap &attributes = sao->getMeta().getStrings(&place);
	writeU32(os, (u32)attributes.size());
	for (const auto &it : attributes) {
		os << serializeString16(it.first);
		os << serializeString32(it.second);
	}

	player->inventory.serialize(os);

	ensureStatus(m_database->Put(leveldb::WriteOptions(), player->getName(), os.str()));
	player->onSuccessfulSave();
}

bool PlayerDatabaseLevelDB::loadPlayer(RemotePlayer *player, PlayerSAO *sao)
{
	sanity_check(sao);
	std::string raw;
	if (!getValue(*m_database, player->getName(), &raw))
		return false;

	std::istringstream is(raw, std::ios_base::binary);
	if (readU8(is) > RECORD_VERSION)
		return false;

	sao->setHPRaw(readU16(is));
	sao->setBasePosition(readV3F32(is));
	sao->setLookPitch(readF32(is));
	sao->setPlayerYaw(readF32(is));
	sao->setBreath(readU16(is), false);

	const u32 attribute_count = readU32(is);
	SimpleMetadata &meta = sao->getMeta();
	for (u32 i = 0; i < attribute_count; i++) {
		const std::string key = deSerializeString16(is);
		const std::string value = deSerializeString32(is);
		meta.setString(key, value);
	}
	meta.setModified(false);

	try {
		player->inventory.deSerialize(is);
	} catch (SerializationError &e) {
		errorstream << "Failed to deserialize player inventory. player_name="
				<< player->getName() << " " << e.what() << std::endl;
	}
	return true;
}

bool PlayerDatabaseLevelDB::removePlayer(const std::string &name)
{
	return m_database->Delete(leveldb::WriteOptions(), name).ok();
}

void PlayerDatabaseLevelDB::listPlayers(std::vector<std::string> &res)
{
	listKeys(*m_database, res);
}

/*
	Accounts
*/

AuthDatabaseLevelDB::AuthDatabaseLevelDB(const std::string &savedir) :
	m_database(openDatabase(savedir, "auth.db"))
{}

AuthDatabaseLevelDB::~AuthDatabaseLevelDB() = default;

bool AuthDatabaseLevelDB::getAuth(const std::string &name, AuthEntry &res)
{
	std::string raw;
	if (!getValue(*m_database, name, &raw))
		return false;

	std::istringstream is(raw, std::ios_base::binary);
	if (readU8(is) > RECORD_VERSION)
		return false;

	// Read into a copy: a cut value throws and leaves res as it was.
	AuthEntry entry = res;
	entry.id = 1;
	entry.name = name;
	entry.password = deSerializeString16(is);
	const u16 privilege_count = readU16(is);
	entry.privileges.clear();
	entry.privileges.reserve(privilege_count);
	for (u16 i = 0; i < privilege_count; i++)
		entry.privileges.push_back(deSerializeString16(is));
	entry.last_login = readS64(is);
	res = std::move(entry);
	return true;
}

bool AuthDatabaseLevelDB::saveAuth(const AuthEntry &authEntry)
{
	std::ostringstream os(std::ios_base::binary);
	writeU8(os, RECORD_VERSION);
	os << serializeString16(authEntry.password);

	FATAL_ERROR_IF(authEntry.privileges.size() > MAX_PRIVILEGES,
			"Unsupported number of privileges");
	writeU16(os, (u16)authEntry.privileges.size());
	for (const std::string &privilege : authEntry.privileges)
		os << serializeString16(privilege);
	writeS64(os, authEntry.last_login);

	return m_database->Put(leveldb::WriteOptions(), authEntry.name, os.str()).ok();
}

bool AuthDatabaseLevelDB::createAuth(AuthEntry &authEntry)
{
	return saveAuth(authEntry);
}

bool AuthDatabaseLevelDB::deleteAuth(const std::string &name)
{
	return m_database->Delete(leveldb::WriteOptions(), name).ok();
}

void AuthDatabaseLevelDB::listNames(std::vector<std::string> &res)
{
	listKeys(*m_database, res);
}
