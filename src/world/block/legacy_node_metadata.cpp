#include "world/block/legacy_node_metadata.h"

#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "world/block/nodemetadata.h"
#include "world/block/nodetimer.h"
#include "world/items/inventory.h"

namespace
{

const char *const FUNCTION_TEXT = "void content_nodemeta_deserialize_legacy(std::istream &, "
		"NodeMetadataList *, NodeTimerList *, IItemDefManager *)";

enum LegacyKind : u16
{
	LEGACY_GENERIC = 1,
	LEGACY_SIGN = 14,
	LEGACY_CHEST = 15,
	LEGACY_FURNACE = 16,
	LEGACY_LOCKED_CHEST = 17,
};

// The oldest form that this reader knows is 1.
constexpr u16 LEGACY_MAX_VERSION = 1;

const char *const CHEST_FORMSPEC =
		"size[8,9]list[current_name;main;0,0;8,4;]list[current_player;main;0,5;8,4;]";
const char *const FURNACE_FORMSPEC =
		"size[8,9]list[current_name;fuel;2,3;1,1;]list[current_name;src;2,1;1,1;]"
		"list[current_name;dst;5,1;2,2;]list[current_player;main;0,5;8,4;]";

// Chests once numbered their list "0".
void rename_chest_list(Inventory *inv)
{
	if (inv->getList("main"))
		return;
	if (InventoryList *list = inv->getList("0"))
		list->setName("main");
}

// A whole number after white space, or 0 once one cannot be read.
int read_legacy_int(std::istream &is)
{
	int v = 0;
	if (!(is >> v))
		return 0;
	return v;
}

std::string tenths(int v)
{
	return ftos((f32)v / 10.0f);
}

void convert_generic(std::istream &is, NodeMetadata *meta)
{
	meta->getInventory()->deSerialize(is);
	deSerializeString32(is); // not used
	deSerializeString16(is); // not used
	meta->setString("infotext", deSerializeString16(is));
	meta->setString("formspec", deSerializeString16(is));
	readU8(is); // not used
	readU8(is);
	readU8(is);
	const s32 count = readS32(is);
	for (s32 i = 0; i < count; i++) {
		const std::string name = deSerializeString16(is);
		const std::string value = deSerializeString32(is);
		meta->setString(name, value);
	}
}

void convert_sign(std::istream &is, NodeMetadata *meta)
{
	meta->setString("text", deSerializeString16(is));
	std::string place;
	meta->setString("infotext", "\"" + meta->getString("text", &place) + "\"");
	meta->setString("formspec", "field[text;;${text}]");
}

void convert_chest(std::istream &is, NodeMetadata *meta)
{
	meta->getInventory()->deSerialize(is);
	rename_chest_list(meta->getInventory());
	meta->setString("formspec", CHEST_FORMSPEC);
}

void convert_furnace(std::istream &is, NodeMetadata *meta)
{
	meta->getInventory()->deSerialize(is);
	const int fuel_totaltime = read_legacy_int(is);
	const int fuel_time = read_legacy_int(is);
	read_legacy_int(is); // not used
	const int src_time = read_legacy_int(is);
	meta->setString("fuel_totaltime", tenths(fuel_totaltime));
	meta->setString("fuel_time", tenths(fuel_time));
	meta->setString("src_time", tenths(src_time));
	meta->setString("formspec", FURNACE_FORMSPEC);
}

void convert_locked_chest(std::istream &is, NodeMetadata *meta)
{
	meta->setString("owner", deSerializeString16(is));
	meta->getInventory()->deSerialize(is);
	rename_chest_list(meta->getInventory());
	meta->setString("formspec", CHEST_FORMSPEC);
}

} // namespace

void content_nodemeta_deserialize_legacy(std::istream &is, NodeMetadataList *meta,
		NodeTimerList *timers, IItemDefManager *item_def_mgr)
{
	meta->clear();
	timers->clear();

	const u16 version = readU16(is);
	if (version > LEGACY_MAX_VERSION) {
		infostream << FUNCTION_TEXT << ": version " << version << " not supported"
				<< std::endl;
		throw SerializationError(FUNCTION_TEXT);
	}

	const u16 count = readU16(is);
	for (u16 i = 0; i < count; i++) {
		const u16 packed = readU16(is);
		const v3s16 p(packed & 15, (packed >> 4) & 15, packed >> 8);

		if (meta->get(p)) {
			warningstream << FUNCTION_TEXT << ": already set data at position("
					<< p.X << "," << p.Y << "," << p.Z << "): Ignoring." << std::endl;
			readU16(is);
			deSerializeString16(is);
			continue;
		}

		auto data = std::make_unique<NodeMetadata>(item_def_mgr);
		const u16 kind = readU16(is);
		// A body is read on its own, so it can never run into the next entry.
		std::istringstream body(deSerializeString16(is), std::ios::binary);
		data->clear();

		switch (kind) {
		case LEGACY_GENERIC:
			convert_generic(body, data.get());
			break;
		case LEGACY_SIGN:
			convert_sign(body, data.get());
			break;
		case LEGACY_CHEST:
			convert_chest(body, data.get());
			break;
		case LEGACY_FURNACE:
			convert_furnace(body, data.get());
			break;
		case LEGACY_LOCKED_CHEST:
			convert_locked_chest(body, data.get());
			break;
		default:
			throw SerializationError("Unknown legacy node metadata");
		}

		meta->set(p, data.release());

		if (kind == LEGACY_FURNACE) {
			timers->remove(p);
			timers->insert(NodeTimer(1.0f, 0.0f, p));
		}
	}
}
