// The two-way table between node content ids and node names. Content ids
// are handed out afresh by every run of the program; names are what
// persists. Every map block on disk carries one of these for the ids used
// inside it, and the node definition manager keeps one for all registered
// nodes.
#pragma once

#include <iosfwd>
#include <string>
#include <unordered_map>

#include "world/common/content_ids.h"

class NameIdMapping
{
public:
	// Stores the pair in both directions, replacing an existing value in
	// each. A pair this replaces stays in the other direction: callers set
	// fresh pairs.
	void set(content_t id, const std::string &name);

	bool getName(content_t id, std::string &result) const;
	bool getId(const std::string &name, content_t &result) const;

	// Removes the name and the id it maps to; an absent name is ignored.
	void eraseName(const std::string &name);

	void clear();
	size_t size() const { return m_id_to_name.size(); }

	// Version 0: u16 count, then per entry the id and a u16-length name, in
	// no defined order. Throws SerializationError for more than 65535
	// entries or a name that does not fit.
	void serialize(std::ostream &os) const;
	// Replaces the contents. An unknown version throws SerializationError
	// before anything changes; an error later keeps the entries read.
	// A later entry with an id or name seen before wins in that direction.
	void deSerialize(std::istream &is);

private:
	std::unordered_map<content_t, std::string> m_id_to_name;
	std::unordered_map<std::string, content_t> m_name_to_id;
};
