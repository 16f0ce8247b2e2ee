#include "world/items/inventory_manager.h"

#include <istream>
#include <ostream>
#include <sstream>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"

bool InventoryLocation::operator==(const InventoryLocation &other) const
{
	if (type != other.type)
		return false;
	switch (type) {
	case UNDEFINED:
		return false;
	case CURRENT_PLAYER:
		return true;
	case PLAYER:
	case DETACHED:
		return name == other.name;
	case NODEMETA:
		return p == other.p;
	}
	return false;
}

void InventoryLocation::serialize(std::ostream &os) const
{
	switch (type) {
	case UNDEFINED:
		os << "undefined";
		return;
	case CURRENT_PLAYER:
		os << "current_player";
		return;
	case PLAYER:
		os << "player:" << name;
		return;
	case NODEMETA:
		os << "nodemeta:" << p.X << ',' << p.Y << ',' << p.Z;
		return;
	case DETACHED:
		os << "detached:" << name;
		return;
	}
	FATAL_ERROR("Unhandled inventory location type");
}

std::string InventoryLocation::dump() const
{
	std::ostringstream os(std::ios::binary);
	serialize(os);
	return os.str();
}

void InventoryLocation::deSerialize(std::istream &is)
{
	std::string kind;
	std::getline(is, kind, ':');
	if (kind == "undefined") {
		setUndefined();
	} else if (kind == "current_player") {
		setCurrentPlayer();
	} else if (kind == "player" || kind == "detached") {
		std::string rest;
		std::getline(is, rest, '\n');
		if (kind == "player")
			setPlayer(rest);
		else
			setDetached(rest);
	} else if (kind == "nodemeta") {
		std::string rest;
		std::getline(is, rest, '\n');
		const std::vector<std::string> parts = str_split(rest, ',');
		s16 coords[3] = {0, 0, 0};
		for (size_t i = 0; i < 3 && i < parts.size(); i++)
			coords[i] = (s16)leading_s32(parts[i]);
		setNodeMeta(v3s16(coords[0], coords[1], coords[2]));
	} else {
		infostream << "Unknown InventoryLocation type=\"" << kind << "\"" << std::endl;
		throw SerializationError("Unknown InventoryLocation type");
	}
}

void InventoryLocation::deSerialize(const std::string &s)
{
	std::istringstream is(s, std::ios::binary);
	deSerialize(is);
}
