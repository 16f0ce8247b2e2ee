#include "storage/mod_storage_journal.h"

#include <algorithm>
#include <exception>

JournalledModStorage::JournalledModStorage(std::unique_ptr<ModStorageDatabase> backend) :
	m_backend(std::move(backend))
{
}

template <typename Write>
void JournalledModStorage::forward(Write &&write)
{
	try {
		write();
	} catch (const std::exception &) {
		// Kept here; the refused commit that follows is what gets logged.
		m_backend_lost_writes = true;
	}
}

void JournalledModStorage::replay()
{
	for (const std::string &mod : m_cleared_mods)
		m_backend->removeModEntries(mod);
	for (const auto &[where, value] : m_entries) {
		if (value)
			m_backend->setModEntry(where.first, where.second, *value);
		else
			m_backend->removeModEntry(where.first, where.second);
	}
}

void JournalledModStorage::beginSave()
{
	m_backend->beginSave();
	if (!m_backend_lost_writes)
		return;
	// A replay that fails half-way is done whole in the next batch.
	replay();
	m_backend_lost_writes = false;
}

void JournalledModStorage::endSave()
{
	try {
		m_backend->endSave();
	} catch (...) {
		m_backend_lost_writes = true;
		throw;
	}
	if (m_backend_lost_writes)
		return;
	m_cleared_mods.clear();
	m_entries.clear();
}

bool JournalledModStorage::keepsMod(const std::string &modname) const
{
	if (m_cleared_mods.count(modname))
		return true;
	auto it = m_entries.lower_bound({modname, std::string()});
	return it != m_entries.end() && it->first.first == modname;
}

const std::optional<std::string> *JournalledModStorage::keptState(const std::string &modname,
		const std::string &key) const
{
	auto it = m_entries.find({modname, key});
	if (it != m_entries.end())
		return &it->second;
	static const std::optional<std::string> removed;
	return m_cleared_mods.count(modname) ? &removed : nullptr;
}

std::map<std::string, std::string> JournalledModStorage::currentEntries(
		const std::string &modname)
{
	std::map<std::string, std::string> out;
	if (!m_cleared_mods.count(modname)) {
		std::unordered_map<std::string, std::string> stored;
		m_backend->getModEntries(modname, &stored);
		out.insert(stored.begin(), stored.end());
	}
	for (auto it = m_entries.lower_bound({modname, std::string()});
			it != m_entries.end() && it->first.first == modname; ++it) {
		if (it->second)
			out[it->first.second] = *it->second;
		else
			out.erase(it->first.second);
	}
	return out;
}

void JournalledModStorage::getModEntries(const std::string &modname,
		std::unordered_map<std::string, std::string> *storage)
{
	if (!keepsMod(modname)) {
		m_backend->getModEntries(modname, storage);
		return;
	}
	for (auto &[key, value] : currentEntries(modname))
		(*storage)[key] = std::move(value);
}

void JournalledModStorage::getModKeys(const std::string &modname,
		std::vector<std::string> *storage)
{
	if (!keepsMod(modname)) {
		m_backend->getModKeys(modname, storage);
		return;
	}
	for (auto &entry : currentEntries(modname))
		storage->push_back(entry.first);
}

bool JournalledModStorage::hasModEntry(const std::string &modname, const std::string &key)
{
	if (const std::optional<std::string> *kept = keptState(modname, key))
		return kept->has_value();
	return m_backend->hasModEntry(modname, key);
}

bool JournalledModStorage::getModEntry(const std::string &modname, const std::string &key,
		std::string *value)
{
	if (const std::optional<std::string> *kept = keptState(modname, key)) {
		if (!*kept)
			return false;
		*value = **kept;
		return true;
	}
	return m_backend->getModEntry(modname, key, value);
}

bool JournalledModStorage::setModEntry(const std::string &modname, const std::string &key,
		std::string_view value)
{
	m_entries[{modname, key}] = std::string(value);
	forward([&] { m_backend->setModEntry(modname, key, value); });
	return true;
}

bool JournalledModStorage::removeModEntry(const std::string &modname, const std::string &key)
{
	const bool had = hasModEntry(modname, key);
	m_entries[{modname, key}] = std::nullopt;
	forward([&] { m_backend->removeModEntry(modname, key); });
	return had;
}

bool JournalledModStorage::removeModEntries(const std::string &modname)
{
	std::vector<std::string> keys;
	getModKeys(modname, &keys);
	m_cleared_mods.insert(modname);
	// What was written before goes with the rest of the mod's entries.
	auto it = m_entries.lower_bound({modname, std::string()});
	while (it != m_entries.end() && it->first.first == modname)
		it = m_entries.erase(it);
	forward([&] { m_backend->removeModEntries(modname); });
	return !keys.empty();
}

void JournalledModStorage::listMods(std::vector<std::string> *res)
{
	if (m_entries.empty() && m_cleared_mods.empty()) {
		m_backend->listMods(res);
		return;
	}
	std::vector<std::string> stored;
	m_backend->listMods(&stored);
	std::set<std::string> mods;
	for (std::string &mod : stored) {
		if (!m_cleared_mods.count(mod))
			mods.insert(std::move(mod));
	}
	for (const auto &[where, value] : m_entries) {
		if (value)
			mods.insert(where.first);
	}
	res->insert(res->end(), mods.begin(), mods.end());
}
