#include "storage/database_dummy.h"

#include "world/objects/remoteplayer.h"

bool Database_Dummy::saveBlock(const v3s16 &pos, std::string_view data)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	m_blocks[getBlockAsInteger(pos)] = std::string(data);
	return true;
}

void Database_Dummy::loadBlock(const v3s16 &pos, std::string *block)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	const auto it = m_blocks.find(getBlockAsInteger(pos));
	if (it == m_blocks.end())
		block->clear();
	else
		*block = it->second;
}

bool Database_Dummy::deleteBlock(const v3s16 &pos)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_blocks.erase(getBlockAsInteger(pos)) > 0;
}

void Database_Dummy::listAllLoadableBlocks(std::vector<v3s16> &dst)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	dst.reserve(dst.size() + m_blocks.size());
	for (const auto &block : m_blocks)
		dst.push_back(getIntegerAsBlock(block.first));
}

void Database_Dummy::savePlayer(RemotePlayer *player)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	m_saved_players.insert(player->getName());
}

bool Database_Dummy::loadPlayer(RemotePlayer *player, PlayerSAO *sao)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_saved_players.count(player->getName()) > 0;
}

bool Database_Dummy::removePlayer(const std::string &name)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	m_saved_players.erase(name);
	return true;
}

void Database_Dummy::listPlayers(std::vector<std::string> &res)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	res.insert(res.end(), m_saved_players.begin(), m_saved_players.end());
}

void Database_Dummy::getModEntries(const std::string &modname,
		std::unordered_map<std::string, std::string> *storage)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	const auto mod = m_mod_storage.find(modname);
	if (mod == m_mod_storage.end())
		return;
	for (const auto &pair : mod->second)
		(*storage)[pair.first] = pair.second;
}

void Database_Dummy::getModKeys(const std::string &modname, std::vector<std::string> *storage)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	const auto mod = m_mod_storage.find(modname);
	if (mod == m_mod_storage.end())
		return;
	storage->reserve(storage->size() + mod->second.size());
	for (const auto &pair : mod->second)
		storage->push_back(pair.first);
}

bool Database_Dummy::getModEntry(const std::string &modname,
		const std::string &key, std::string *value)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	const auto mod = m_mod_storage.find(modname);
	if (mod == m_mod_storage.end())
		return false;
	const auto entry = mod->second.find(key);
	if (entry == mod->second.end())
		return false;
	*value = entry->second;
	return true;
}

bool Database_Dummy::hasModEntry(const std::string &modname, const std::string &key)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	const auto mod = m_mod_storage.find(modname);
	return mod != m_mod_storage.end() && mod->second.count(key) > 0;
}

bool Database_Dummy::setModEntry(const std::string &modname,
		const std::string &key, std::string_view value)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	m_mod_storage[modname][key] = std::string(value);
	return true;
}

bool Database_Dummy::removeModEntry(const std::string &modname, const std::string &key)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	const auto mod = m_mod_storage.find(modname);
	return mod != m_mod_storage.end() && mod->second.erase(key) > 0;
}

bool Database_Dummy::removeModEntries(const std::string &modname)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	const auto mod = m_mod_storage.find(modname);
	if (mod == m_mod_storage.end() || mod->second.empty())
		return false;
	mod->second.clear();
	return true;
}

void Database_Dummy::listMods(std::vector<std::string> *res)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	res->reserve(res->size() + m_mod_storage.size());
	for (const auto &mod : m_mod_storage)
		res->push_back(mod.first);
}

bool AuthDatabaseDummy::getAuth(const std::string &name, AuthEntry &res)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	const auto it = m_accounts.find(name);
	if (it == m_accounts.end())
		return false;
	res = it->second;
	return true;
}

bool AuthDatabaseDummy::saveAuth(const AuthEntry &authEntry)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	const auto it = m_accounts.find(authEntry.name);
	if (it == m_accounts.end())
		return false;
	const u64 id = it->second.id;
	it->second = authEntry;
	it->second.id = id;
	return true;
}

bool AuthDatabaseDummy::createAuth(AuthEntry &authEntry)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	if (m_accounts.count(authEntry.name) > 0)
		return false;
	authEntry.id = m_next_id++;
	m_accounts.emplace(authEntry.name, authEntry);
	return true;
}

bool AuthDatabaseDummy::deleteAuth(const std::string &name)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_accounts.erase(name) > 0;
}

void AuthDatabaseDummy::listNames(std::vector<std::string> &res)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	res.reserve(res.size() + m_accounts.size());
	for (const auto &account : m_accounts)
		res.push_back(account.first);
}
