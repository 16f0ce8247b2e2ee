// Mod storage that loses no write to a disk that refuses it. A
// transactional backend rolls a failed batch back (SQLite may do so by
// itself at the failing write), and mods read through to the backend, so
// without this every write since the last good commit would be gone,
// silently, while the game went on as if it were stored; and a write the
// backend refused would end the mod's callback with an error.
//
// The writes since the last good commit are kept here, one final state
// per key, and reads see them over what the backend holds. After a
// refused write or commit the next batch begins by writing them all again;
// a commit that goes through with nothing refused forgets them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "storage/database.h"

class JournalledModStorage : public ModStorageDatabase
{
public:
	explicit JournalledModStorage(std::unique_ptr<ModStorageDatabase> backend);

	// Writes the kept entries again when the backend may have lost them;
	// an exception leaves them kept for the batch after.
	void beginSave() override;
	// A refused commit passes its exception on; the entries stay kept.
	void endSave() override;
	bool initialized() const override { return m_backend->initialized(); }
	void verifyDatabase() override { m_backend->verifyDatabase(); }

	void getModEntries(const std::string &modname,
			std::unordered_map<std::string, std::string> *storage) override;
	void getModKeys(const std::string &modname, std::vector<std::string> *storage) override;
	bool hasModEntry(const std::string &modname, const std::string &key) override;
	bool getModEntry(const std::string &modname, const std::string &key,
			std::string *value) override;
	// A write the backend refuses is kept all the same: true.
	bool setModEntry(const std::string &modname, const std::string &key,
			std::string_view value) override;
	bool removeModEntry(const std::string &modname, const std::string &key) override;
	bool removeModEntries(const std::string &modname) override;
	void listMods(std::vector<std::string> *res) override;

	// Keys (and whole-mod removals) written since the last good commit.
	size_t uncommittedCount() const { return m_entries.size() + m_cleared_mods.size(); }
	// Since when the backend may lack some of them.
	bool backendLostWrites() const { return m_backend_lost_writes; }

private:
	using EntryKey = std::pair<std::string, std::string>;
	// The kept state of the key: set (value), removed (none) or not kept
	// (null, the backend knows).
	const std::optional<std::string> *keptState(const std::string &modname,
			const std::string &key) const;
	// The mod's entries as the backend holds them with the kept writes
	// over them.
	std::map<std::string, std::string> currentEntries(const std::string &modname);
	bool keepsMod(const std::string &modname) const;
	// Runs a write of the backend; one it refuses is written again in the
	// next batch.
	template <typename Write>
	void forward(Write &&write);
	void replay();

	std::unique_ptr<ModStorageDatabase> m_backend;
	// Mods whose entries were all removed; applied before m_entries.
	std::set<std::string> m_cleared_mods;
	std::map<EntryKey, std::optional<std::string>> m_entries;
	bool m_backend_lost_writes = false;
};
