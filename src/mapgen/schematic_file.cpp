// Schematic files and the Lua text form of a schematic.
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "mapgen/schematic.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr char ZMS_SIGNATURE[4] = {'Z', 'M', 'S', 'M'};
constexpr u16 ZMS_VERSION = 4;
// The bulk node form the file's node data uses: two-byte contents, one
// byte each of param1 and param2.
constexpr int ZMS_BULK_VERSION = 28;
constexpr u32 ZMS_BYTES_PER_NODE = 4;

} // namespace

bool Schematic::deserializeFromZms(std::istream *is)
{
	char signature[4];
	is->read(signature, 4);
	if (is->gcount() != 4)
		throw SerializationError("EOF");
	if (std::memcmp(signature, ZMS_SIGNATURE, 4) != 0) {
		errorstream << "deserializeFromZms: invalid schematic file" << std::endl;
		return false;
	}

	const u16 version = readU16(*is);
	if (version > ZMS_VERSION) {
		errorstream << "deserializeFromZms: unsupported schematic file version"
				<< std::endl;
		return false;
	}

	v3s16 new_size;
	new_size.X = readS16(*is);
	new_size.Y = readS16(*is);
	new_size.Z = readS16(*is);
	// A file names its own size: a few bytes must not make us allocate or
	// inflate gigabytes, nor reach an allocation with a negative count.
	if (new_size.X < 1 || new_size.Y < 1 || new_size.Z < 1) {
		throw SerializationError("deserializeFromZms: schematic size (" +
				std::to_string(new_size.X) + ", " + std::to_string(new_size.Y) + ", " +
				std::to_string(new_size.Z) + ") is not at least 1 on every axis");
	}
	const u64 count = (u64)new_size.X * (u64)new_size.Y * (u64)new_size.Z;
	if (count > SCHEMATIC_MAX_NODES) {
		throw SerializationError("deserializeFromZms: schematic of " +
				std::to_string(count) + " nodes is bigger than the " +
				std::to_string(SCHEMATIC_MAX_NODES) + "-node limit");
	}

	auto new_slices = std::make_unique<u8[]>(new_size.Y);
	if (version >= 3) {
		is->read(reinterpret_cast<char *>(new_slices.get()), new_size.Y);
		if (is->gcount() != new_size.Y)
			throw SerializationError("EOF");
	} else {
		std::memset(new_slices.get(), 0xFF, new_size.Y);
	}

	const u16 name_count = readU16(*is);
	std::vector<std::string> names;
	names.reserve(name_count);
	bool have_ignore = false;
	u16 ignore_index = 0;
	for (u16 i = 0; i < name_count; i++) {
		std::string name = deSerializeString16(*is);
		if (name == "ignore") {
			name = "air";
			have_ignore = true;
			ignore_index = i;
		}
		names.push_back(std::move(name));
	}

	const u32 n = (u32)count;
	const u64 node_bytes = (u64)n * ZMS_BYTES_PER_NODE;
	std::ostringstream inflated(std::ios::binary);
	// One byte past the node data tells a stream that holds more.
	decompressZlib(*is, inflated, node_bytes + 1);
	// Moved, not copied: a big schematic's node data is hundreds of MB.
	std::string bulk = std::move(inflated).str();
	if (bulk.size() != node_bytes) {
		throw SerializationError("deserializeFromZms: node data of " +
				std::string(bulk.size() > node_bytes ? "more" : "fewer") + " than the " +
				std::to_string(node_bytes) + " bytes of " + std::to_string(n) + " nodes");
	}
	auto new_data = std::make_unique<MapNode[]>(n);
	std::istringstream bulk_is(std::move(bulk), std::ios::binary);
	MapNode::deSerializeBulk(bulk_is, ZMS_BULK_VERSION, new_data.get(), n, 2, 2);

	if (version <= 1) {
		for (u32 i = 0; i < n; i++) {
			if (new_data[i].param1 == 0)
				new_data[i].param1 = 0xFF;
			if (have_ignore && new_data[i].getContent() == ignore_index)
				new_data[i].param1 = 0;
		}
	}
	if (version <= 3) {
		for (s16 y = 0; y < new_size.Y; y++)
			new_slices[y] >>= 1;
		for (u32 i = 0; i < n; i++)
			new_data[i].param1 >>= 1;
	}

	// Everything read: only now does the schematic change.
	NodeResolver::reset(false);
	m_node_names = std::move(names);
	m_list_sizes.push_back(m_node_names.size());
	size = new_size;
	yslice_prob = std::move(new_slices);
	data = std::move(new_data);
	return true;
}

bool Schematic::serializeToZms(std::ostream *os) const
{
	os->write(ZMS_SIGNATURE, 4);
	writeU16(*os, ZMS_VERSION);
	writeS16(*os, size.X);
	writeS16(*os, size.Y);
	writeS16(*os, size.Z);
	os->write(reinterpret_cast<const char *>(yslice_prob.get()), size.Y);

	writeU16(*os, (u16)m_node_names.size());
	for (const std::string &name : m_node_names)
		*os << serializeString16(name);

	const Buffer<u8> bulk = MapNode::serializeBulk(ZMS_BULK_VERSION, data.get(),
			nodeCount(), 2, 2, false);
	compressZlib(bulk.data(), bulk.getSize(), *os);
	return true;
}

bool Schematic::serializeToLua(std::ostream *os, bool use_comments, u32 indent_spaces) const
{
	const bool resolved = isResolveDone();
	FATAL_ERROR_IF(resolved && !m_ndef, "serializeToLua: NodeDefManager is required");

	const u32 count = nodeCount();
	if (!resolved) {
		for (u32 i = 0; i < count; i++) {
			if (data[i].getContent() >= m_node_names.size()) {
				errorstream << "serializeToLua: schematic \"" << name << "\": node " << i
						<< " has no palette name" << std::endl;
				return false;
			}
		}
	}

	const std::string indent = indent_spaces > 0 ? std::string(indent_spaces, ' ') : "\t";
	std::ostringstream out;
	out << "schematic = {\n";
	out << indent << "size = {x=" << (u16)size.X << ", y=" << (u16)size.Y
			<< ", z=" << (u16)size.Z << "},\n";

	out << indent << "yslice_prob = {\n";
	for (u16 y = 0; y < (u16)size.Y; y++) {
		out << indent << indent << "{ypos=" << y
				<< ", prob=" << (u16)(yslice_prob[y] & 0x7F) * 2 << "},\n";
	}
	out << indent << "},\n";

	out << indent << "data = {\n";
	u32 i = 0;
	for (u16 z = 0; z < (u16)size.Z; z++)
	for (u16 y = 0; y < (u16)size.Y; y++) {
		if (use_comments) {
			out << "\n" << indent << indent << "-- z=" << z << ", y=" << y << "\n";
		}
		for (u16 x = 0; x < (u16)size.X; x++, i++) {
			const MapNode &n = data[i];
			const std::string &node_name = resolved ? m_ndef->get(n.getContent()).name
					: m_node_names[n.getContent()];
			out << indent << indent << "{name=\"" << node_name
					<< "\", prob=" << (u16)(n.param1 & 0x7F) * 2
					<< ", param2=" << (u16)n.param2;
			if (n.param1 & SCHEMATIC_FORCE_PLACE)
				out << ", force_place=true";
			out << "},\n";
		}
	}
	out << indent << "},\n";
	out << "}\n";
	*os << out.str();
	return true;
}

bool Schematic::loadSchematicFromFile(const std::string &filename,
		const NodeDefManager *ndef,
		std::unordered_map<std::string, std::string> *replace_names)
{
	std::ifstream is(filename, std::ios::binary);
	if (!is.good())
		return false;

	if (!m_ndef)
		m_ndef = ndef;

	try {
		if (!deserializeFromZms(&is))
			return false;
	} catch (const SerializationError &e) {
		// The file is the scripts' and mods' own: they need to know which.
		throw SerializationError("schematic file \"" + filename + "\": " + e.what());
	}

	name = filename;

	if (replace_names) {
		for (std::string &node_name : m_node_names) {
			auto it = replace_names->find(node_name);
			if (it != replace_names->end())
				node_name = it->second;
		}
	}

	if (m_ndef)
		m_ndef->pendNodeResolve(this);
	return true;
}

bool Schematic::saveSchematicToFile(const std::string &filename, const NodeDefManager *ndef)
{
	std::unique_ptr<Schematic> condensed;
	const Schematic *source = this;
	if (isResolveDone()) {
		if (!m_ndef)
			m_ndef = ndef;
		if (!m_ndef)
			return false;
		condensed.reset(static_cast<Schematic *>(clone()));
		condensed->condenseContentIds();
		source = condensed.get();
	}

	std::ostringstream os(std::ios::binary);
	source->serializeToZms(&os);
	condensed.reset();
	return fs::safeWriteToFile(filename, os.str());
}
