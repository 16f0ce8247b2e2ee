#include "server/clients/banmanager.h"

#include <fstream>
#include <sstream>

#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/text/string.h"

BanManager::BanManager(const std::string &path) : m_path(path)
{
	load();
}

BanManager::~BanManager()
{
	if (isModified())
		save();
}

void BanManager::load()
{
	std::lock_guard<std::mutex> lock(m_mutex);
	if (!fs::PathExists(m_path)) {
		infostream << "BanManager: creating " << m_path << std::endl;
		m_unreadable = false;
		return;
	}
	std::ifstream is(m_path, std::ios::binary);
	if (!is.good() || fs::IsDir(m_path)) {
		errorstream << "BanManager: failed loading from " << m_path << std::endl;
		m_unreadable = true;
		return;
	}
	infostream << "BanManager: loading from " << m_path << std::endl;
	m_entries.clear();
	std::string line;
	while (std::getline(is, line)) {
		const std::string text = trim(line);
		if (text.empty())
			continue;
		const size_t bar = text.find('|');
		std::string ip = bar == std::string::npos ? text : text.substr(0, bar);
		std::string name = bar == std::string::npos ? "" : text.substr(bar + 1);
		bool replaced = false;
		for (auto &entry : m_entries)
			if (entry.first == ip) {
				entry.second = name;
				replaced = true;
			}
		if (!replaced)
			m_entries.emplace_back(std::move(ip), std::move(name));
	}
	if (is.bad()) {
		errorstream << "BanManager: failed loading from " << m_path << std::endl;
		m_entries.clear();
		m_unreadable = true;
		return;
	}
	m_unreadable = false;
	m_modified = false;
}

bool BanManager::save()
{
	std::lock_guard<std::mutex> lock(m_mutex);
	if (m_unreadable) {
		errorstream << "BanManager: failed saving to " << m_path << std::endl;
		infostream << "BanManager: the file could not be read, so it is not replaced"
				<< std::endl;
		return false;
	}
	infostream << "BanManager: saving to " << m_path << std::endl;
	std::string text;
	for (const auto &[ip, name] : m_entries)
		text += ip + "|" + name + "\n";
	if (!fs::safeWriteToFile(m_path, text)) {
		errorstream << "BanManager: failed saving to " << m_path << std::endl;
		return false;
	}
	m_modified = false;
	return true;
}

bool BanManager::isModified()
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_modified;
}

bool BanManager::isIpBanned(const std::string &ip)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	for (const auto &entry : m_entries)
		if (entry.first == ip)
			return true;
	return false;
}

std::string BanManager::getBanName(const std::string &ip)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	for (const auto &entry : m_entries)
		if (entry.first == ip)
			return entry.second;
	return "";
}

std::string BanManager::getBanDescription(const std::string &ip_or_name)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	std::string s;
	for (const auto &[ip, name] : m_entries) {
		if (!ip_or_name.empty() && ip != ip_or_name && name != ip_or_name)
			continue;
		if (!s.empty())
			s += ", ";
		s += ip + "|" + name;
	}
	return s;
}

void BanManager::add(const std::string &ip, const std::string &name)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	m_modified = true;
	for (auto &entry : m_entries)
		if (entry.first == ip) {
			entry.second = name;
			return;
		}
	m_entries.emplace_back(ip, name);
}

void BanManager::remove(const std::string &ip_or_name)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	const size_t before = m_entries.size();
	std::erase_if(m_entries, [&](const auto &entry) {
		return entry.first == ip_or_name || entry.second == ip_or_name;
	});
	if (m_entries.size() != before)
		m_modified = true;
}
