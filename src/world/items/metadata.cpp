#include "world/items/metadata.h"

#include "base/system/log.h"
#include "base/text/string.h"

namespace
{

// References are followed this many levels deep at most.
constexpr u16 MAX_RESOLVE_DEPTH = 2;

} // namespace

bool IMetadata::operator==(const IMetadata &other) const
{
	StringMap this_place, other_place;
	const StringMap &mine = getStrings(&this_place);
	const StringMap &theirs = other.getStrings(&other_place);
	if (mine.size() != theirs.size())
		return false;
	for (const auto &pair : mine) {
		const auto it = theirs.find(pair.first);
		if (it == theirs.end() || it->second != pair.second)
			return false;
	}
	return true;
}

const std::string &IMetadata::getString(const std::string &name, std::string *place,
		u16 recursion) const
{
	static const std::string empty_string;
	const std::string *raw = getStringRaw(name, place);
	if (!raw)
		return empty_string;
	return resolveString(*raw, place, recursion, true);
}

bool IMetadata::getStringToRef(const std::string &name, std::string &str, u16 recursion) const
{
	const std::string *raw = getStringRaw(name, &str);
	if (!raw)
		return false;
	const std::string &resolved = resolveString(*raw, &str, recursion, true);
	if (&resolved != &str)
		str = resolved;
	return true;
}

const std::string &IMetadata::resolveString(const std::string &str, std::string *place,
		u16 recursion, bool deprecated) const
{
	static const std::string empty_string;
	if (recursion >= MAX_RESOLVE_DEPTH)
		return str;
	if (str.size() < 2 || str.compare(0, 2, "${") != 0 || str.back() != '}')
		return str;
	if (deprecated) {
		warningstream << "Deprecated use of recursive resolution syntax in metadata: ";
		safe_print_string(warningstream, str);
		warningstream << std::endl;
	}
	const std::string key = str.substr(2, str.size() - 3);
	const std::string *value = getStringRaw(key, place);
	if (!value)
		return empty_string;
	return resolveString(*value, place, recursion + 1, true);
}

void SimpleMetadata::clear()
{
	m_strings.clear();
	m_modified = true;
}

bool SimpleMetadata::contains(const std::string &name) const
{
	return m_strings.find(name) != m_strings.end();
}

bool SimpleMetadata::setString(const std::string &name, std::string_view var)
{
	if (var.empty()) {
		if (m_strings.erase(name) == 0)
			return false;
	} else {
		const auto it = m_strings.find(name);
		if (it != m_strings.end() && it->second == var)
			return false;
		m_strings[name] = std::string(var);
	}
	m_modified = true;
	return true;
}

const StringMap &SimpleMetadata::getStrings(StringMap *place) const
{
	return m_strings;
}

const std::vector<std::string> &SimpleMetadata::getKeys(std::vector<std::string> *place) const
{
	place->clear();
	place->reserve(m_strings.size());
	for (const auto &pair : m_strings)
		place->push_back(pair.first);
	return *place;
}

const std::string *SimpleMetadata::getStringRaw(const std::string &name, std::string *place) const
{
	const auto it = m_strings.find(name);
	return it == m_strings.end() ? nullptr : &it->second;
}

bool SimpleMetadata::empty() const
{
	return m_strings.empty();
}
