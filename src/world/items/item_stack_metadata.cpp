#include "world/items/item_stack_metadata.h"

#include <istream>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"

namespace
{

constexpr char DESERIALIZE_START = '\x01';
constexpr char DESERIALIZE_KV_DELIM = '\x02';
constexpr char DESERIALIZE_PAIR_DELIM = '\x03';

const std::string TOOLCAP_KEY = "tool_capabilities";
const std::string WEAR_BAR_KEY = "wear_color";

std::string sanitize_string(std::string_view str)
{
	std::string clean;
	clean.reserve(str.size());
	for (const char c : str) {
		if (c != DESERIALIZE_START && c != DESERIALIZE_KV_DELIM &&
				c != DESERIALIZE_PAIR_DELIM)
			clean.push_back(c);
	}
	return clean;
}

} // namespace

void ItemStackMetadata::clear()
{
	SimpleMetadata::clear();
	updateToolCapabilities();
	updateWearBarParams();
}

bool ItemStackMetadata::setString(const std::string &name, std::string_view var)
{
	const std::string clean_name = sanitize_string(name);
	const std::string clean_var = sanitize_string(var);
	const bool is_toolcaps = clean_name == TOOLCAP_KEY;
	const bool is_wear_bar = clean_name == WEAR_BAR_KEY;
	if (!is_toolcaps && !is_wear_bar)
		return SimpleMetadata::setString(clean_name, clean_var);

	// A value that is not JSON must leave the store as it was: kept, it
	// would make the stack's own item string unreadable.
	std::optional<std::string> old_value;
	if (const std::string *raw = getStringRaw(clean_name, nullptr))
		old_value = *raw;
	const bool old_modified = m_modified;
	const bool result = SimpleMetadata::setString(clean_name, clean_var);
	try {
		if (is_toolcaps)
			updateToolCapabilities();
		else
			updateWearBarParams();
	} catch (const SerializationError &) {
		if (old_value)
			m_strings[clean_name] = std::move(*old_value);
		else
			m_strings.erase(clean_name);
		m_modified = old_modified;
		try {
			is_toolcaps ? updateToolCapabilities() : updateWearBarParams();
		} catch (const SerializationError &) {
			// The old value refers to another key that changed since.
		}
		throw;
	}
	return result;
}

void ItemStackMetadata::serialize(std::ostream &os) const
{
	std::string raw(1, DESERIALIZE_START);
	for (const auto &[key, value] : m_strings) {
		if (key.empty() && value.empty())
			continue;
		raw.append(key);
		raw.push_back(DESERIALIZE_KV_DELIM);
		raw.append(value);
		raw.push_back(DESERIALIZE_PAIR_DELIM);
	}
	os << serializeJsonStringIfNeeded(raw);
}

void ItemStackMetadata::deSerialize(std::istream &is)
{
	const std::string in = deSerializeJsonStringIfNeeded(is);

	m_strings.clear();
	if (!in.empty()) {
		if (in[0] == DESERIALIZE_START) {
			size_t pos = 1;
			while (pos < in.size()) {
				size_t kv = in.find(DESERIALIZE_KV_DELIM, pos);
				if (kv == std::string::npos)
					kv = in.size();
				std::string key = in.substr(pos, kv - pos);
				pos = kv < in.size() ? kv + 1 : kv;
				size_t end = in.find(DESERIALIZE_PAIR_DELIM, pos);
				if (end == std::string::npos)
					end = in.size();
				m_strings[std::move(key)] = in.substr(pos, end - pos);
				pos = end < in.size() ? end + 1 : end;
			}
		} else {
			// The form of old versions: one unnamed value.
			m_strings[""] = in;
		}
	}
	updateToolCapabilities();
	updateWearBarParams();
}

void ItemStackMetadata::setToolCapabilities(const ToolCapabilities &caps)
{
	std::ostringstream os;
	caps.serializeJson(os);
	setString(TOOLCAP_KEY, os.str());
}

void ItemStackMetadata::clearToolCapabilities()
{
	setString(TOOLCAP_KEY, "");
}

void ItemStackMetadata::setWearBarParams(const WearBarParams &params)
{
	std::ostringstream os;
	params.serializeJson(os);
	setString(WEAR_BAR_KEY, os.str());
}

void ItemStackMetadata::clearWearBarParams()
{
	setString(WEAR_BAR_KEY, "");
}

void ItemStackMetadata::updateToolCapabilities()
{
	if (!contains(TOOLCAP_KEY)) {
		m_toolcaps_override.reset();
		return;
	}
	// Dropped first: a value that fails to parse must not leave the
	// override of an older value behind.
	m_toolcaps_override.reset();
	std::string place;
	std::istringstream is(getString(TOOLCAP_KEY, &place));
	ToolCapabilities caps;
	caps.deserializeJson(is);
	m_toolcaps_override = std::move(caps);
}

void ItemStackMetadata::updateWearBarParams()
{
	m_wear_bar_override.reset();
	if (!contains(WEAR_BAR_KEY))
		return;
	std::string place;
	std::istringstream is(getString(WEAR_BAR_KEY, &place));
	m_wear_bar_override = WearBarParams::deserializeJson(is);
}
