#include "world/common/name_id_mapping.h"

#include <istream>
#include <ostream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"

static constexpr u8 NAME_ID_MAPPING_VERSION = 0;

void NameIdMapping::set(content_t id, const std::string &name)
{
	m_id_to_name[id] = name;
	m_name_to_id[name] = id;
}

bool NameIdMapping::getName(content_t id, std::string &result) const
{
	auto i = m_id_to_name.find(id);
	if (i == m_id_to_name.end())
		return false;
	result = i->second;
	return true;
}

bool NameIdMapping::getId(const std::string &name, content_t &result) const
{
	auto i = m_name_to_id.find(name);
	if (i == m_name_to_id.end())
		return false;
	result = i->second;
	return true;
}

void NameIdMapping::eraseName(const std::string &name)
{
	auto i = m_name_to_id.find(name);
	if (i == m_name_to_id.end())
		return;
	m_id_to_name.erase(i->second);
	m_name_to_id.erase(i);
}

void NameIdMapping::clear()
{
	m_id_to_name.clear();
	m_name_to_id.clear();
}

void NameIdMapping::serialize(std::ostream &os) const
{
	if (m_id_to_name.size() > UINT16_MAX)
		throw SerializationError("NameIdMapping: more than 65535 entries");
	writeU8(os, NAME_ID_MAPPING_VERSION);
	writeU16(os, (u16)m_id_to_name.size());
	for (const auto &[id, name] : m_id_to_name) {
		writeU16(os, id);
		os << serializeString16(name);
	}
}

void NameIdMapping::deSerialize(std::istream &is)
{
	if (readU8(is) != NAME_ID_MAPPING_VERSION)
		throw SerializationError("unsupported NameIdMapping version");
	const u16 count = readU16(is);
	clear();
	for (u16 i = 0; i < count; i++) {
		const content_t id = readU16(is);
		set(id, deSerializeString16(is));
	}
}
