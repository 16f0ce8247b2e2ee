// The IP ban list of a world, kept in "ipban.txt" as "IP|name" lines in
// the order the bans were made.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class BanManager
{
public:
	// Reads the file; a missing one is a new list.
	explicit BanManager(const std::string &path);
	// Saves when modified; a file that could not be read is left alone.
	~BanManager();
	BanManager(const BanManager &) = delete;
	BanManager &operator=(const BanManager &) = delete;

	void load();
	// False, with an error line, when the file cannot be written; the list
	// stays modified so that the next save tries again.
	bool save();
	bool isModified();

	bool isIpBanned(const std::string &ip);
	// The name the IP was banned with; "" when not banned.
	std::string getBanName(const std::string &ip);
	// "IP|name" of every entry whose IP or name equals the argument (all
	// of them for ""), joined with ", ".
	std::string getBanDescription(const std::string &ip_or_name);
	// One entry per IP: banning an IP again gives it the new name.
	void add(const std::string &ip, const std::string &name);
	// Every entry whose IP or name equals the argument.
	void remove(const std::string &ip_or_name);

private:
	std::mutex m_mutex;
	std::string m_path;
	std::vector<std::pair<std::string, std::string>> m_entries;
	bool m_modified = false;
	// The file exists but could not be read: it is never replaced.
	bool m_unreadable = false;
};
