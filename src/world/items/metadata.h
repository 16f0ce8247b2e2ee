// Free-form string metadata: the key/value interface that node, item,
// player and mod metadata share, with the reading rule for a value that
// refers to another key ("${key}", followed at most two levels deep), and
// SimpleMetadata, the implementation that keeps every pair in memory.
//
// Keys and values are byte strings. setString never stores an empty value:
// it removes the key instead.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"

typedef std::unordered_map<std::string, std::string> StringMap;

class IMetadata
{
public:
	virtual ~IMetadata() = default;

	virtual void clear() = 0;
	virtual bool contains(const std::string &name) const = 0;
	// True when something changed.
	virtual bool setString(const std::string &name, std::string_view var) = 0;
	// Implementations may fill `place` and return it; keep it alive while
	// using the result.
	virtual const StringMap &getStrings(StringMap *place) const = 0;
	virtual const std::vector<std::string> &getKeys(std::vector<std::string> *place) const = 0;
	// The stored value without resolution, or null when the key is absent.
	virtual const std::string *getStringRaw(const std::string &name,
			std::string *place) const = 0;

	// Same pairs, byte for byte.
	bool operator==(const IMetadata &other) const;
	bool operator!=(const IMetadata &other) const { return !(*this == other); }

	// The value with references resolved; "" for an absent key.
	const std::string &getString(const std::string &name, std::string *place,
			u16 recursion = 0) const;
	// False, leaving str alone, when the key is absent.
	bool getStringToRef(const std::string &name, std::string &str, u16 recursion = 0) const;
	// A value "${key}" stands for the value of key; deprecated, so it
	// warns unless `deprecated` is false.
	const std::string &resolveString(const std::string &str, std::string *place,
			u16 recursion = 0, bool deprecated = true) const;
};

class SimpleMetadata : public virtual IMetadata
{
public:
	void clear() override;
	bool contains(const std::string &name) const override;
	bool setString(const std::string &name, std::string_view var) override;
	const StringMap &getStrings(StringMap *place) const override;
	const std::vector<std::string> &getKeys(std::vector<std::string> *place) const override;
	const std::string *getStringRaw(const std::string &name, std::string *place) const override;

	virtual bool empty() const;
	size_t size() const { return m_strings.size(); }

	// Set by every change; owners that save the metadata clear it.
	bool isModified() const { return m_modified; }
	void setModified(bool v) { m_modified = v; }

protected:
	bool m_modified = false;
	StringMap m_strings;
};
