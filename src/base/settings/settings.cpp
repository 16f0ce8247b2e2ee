#include "base/settings/settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"

SettingsHierarchy g_hierarchy;
Settings *g_settings = nullptr;
std::string g_settings_path;

/*
	SettingsHierarchy
*/

SettingsHierarchy::SettingsHierarchy(Settings *fallback)
{
	m_layers.push_back(fallback);
}

Settings *SettingsHierarchy::getLayer(int layer) const
{
	std::lock_guard<std::mutex> lock(m_mutex);
	if (layer < 0 || layer >= (int)m_layers.size())
		throw BaseException("Invalid settings layer");
	return m_layers[layer];
}

Settings *SettingsHierarchy::getParent(int layer) const
{
	std::lock_guard<std::mutex> lock(m_mutex);
	for (int i = std::min(layer, (int)m_layers.size()) - 1; i >= 0; --i) {
		if (m_layers[i])
			return m_layers[i];
	}
	return nullptr;
}

void SettingsHierarchy::onLayerCreated(int layer, Settings *obj)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	if (layer < 0)
		throw BaseException("Invalid settings layer");
	if ((int)m_layers.size() <= layer)
		m_layers.resize(layer + 1, nullptr);
	if (m_layers[layer])
		throw BaseException("Setting layer " + std::to_string(layer) + " already exists");
	m_layers[layer] = obj;
	if (this == &g_hierarchy && layer == SL_GLOBAL)
		g_settings = obj;
}

void SettingsHierarchy::onLayerRemoved(int layer)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	if (layer >= 0 && layer < (int)m_layers.size())
		m_layers[layer] = nullptr;
	if (this == &g_hierarchy && layer == SL_GLOBAL)
		g_settings = nullptr;
}

/*
	Settings: construction and layers
*/

Settings *Settings::createLayer(SettingsLayer sl, std::string_view end_tag)
{
	return new Settings(end_tag, &g_hierarchy, (int)sl);
}

Settings *Settings::getLayer(SettingsLayer sl)
{
	return g_hierarchy.getLayer((int)sl);
}

Settings::Settings(std::string_view end_tag) : m_end_tag(end_tag)
{
}

Settings::Settings(std::string_view end_tag, SettingsHierarchy *h, int settings_layer) :
	m_end_tag(end_tag), m_hierarchy(h), m_settingslayer(settings_layer)
{
	if (m_hierarchy)
		m_hierarchy->onLayerCreated(m_settingslayer, this);
}

Settings::~Settings()
{
	SettingEntries doomed;
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		if (m_hierarchy)
			m_hierarchy->onLayerRemoved(m_settingslayer);
		doomed.swap(m_settings);
	}
	// Groups go with the entries, outside the lock.
}

void Settings::copyEntriesFrom(const Settings &other)
{
	for (const auto &[name, entry] : other.m_settings) {
		if (!entry.is_group) {
			m_settings[name] = entry;
			continue;
		}
		// A group belongs to one store only: the copy gets its own.
		auto group = std::make_shared<Settings>(entry.group->m_end_tag);
		{
			std::lock_guard<std::mutex> lock(entry.group->m_mutex);
			group->copyEntriesFrom(*entry.group);
		}
		m_settings[name] = SettingsEntry(std::move(group));
	}
}

Settings &Settings::operator=(const Settings &other)
{
	if (&other == this)
		return *this;
	FATAL_ERROR_IF(m_hierarchy || other.m_hierarchy,
			"Cannot copy or overwrite Settings object that belongs to a hierarchy");

	SettingEntries doomed;
	{
		std::scoped_lock lock(m_mutex, other.m_mutex);
		doomed.swap(m_settings);
		copyEntriesFrom(other);
	}
	{
		std::scoped_lock lock(m_callback_mutex, other.m_callback_mutex);
		m_callbacks = other.m_callbacks;
	}
	return *this;
}

/*
	Lookup
*/

template <typename F>
bool Settings::findEntry(const std::string &name, F &&use) const
{
	const Settings *store = this;
	while (store) {
		{
			std::lock_guard<std::mutex> lock(store->m_mutex);
			auto it = store->m_settings.find(name);
			if (it != store->m_settings.end()) {
				use(it->second);
				return true;
			}
		}
		store = store->m_hierarchy ?
				store->m_hierarchy->getParent(store->m_settingslayer) : nullptr;
	}
	return false;
}

SettingsEntry Settings::getEntry(const std::string &name) const
{
	SettingsEntry result;
	if (!findEntry(name, [&](const SettingsEntry &e) { result = e; }))
		throw SettingNotFoundException("Setting [" + name + "] not found.");
	return result;
}

std::string Settings::getValueText(const std::string &name) const
{
	std::string value;
	bool is_group = false;
	if (!findEntry(name, [&](const SettingsEntry &e) {
			is_group = e.is_group;
			if (!is_group)
				value = e.value;
		}))
		throw SettingNotFoundException("Setting [" + name + "] not found.");
	if (is_group)
		throw SettingNotFoundException("Setting [" + name + "] is a group.");
	return value;
}

std::string Settings::get(const std::string &name) const
{
	return getValueText(name);
}

std::shared_ptr<Settings> Settings::getGroup(const std::string &name) const
{
	std::shared_ptr<Settings> group;
	bool is_group = false;
	if (!findEntry(name, [&](const SettingsEntry &e) {
			is_group = e.is_group;
			group = e.group;
		}))
		throw SettingNotFoundException("Setting [" + name + "] not found.");
	if (!is_group)
		throw SettingNotFoundException("Setting [" + name + "] is not a group.");
	return group;
}

bool Settings::exists(const std::string &name) const
{
	return findEntry(name, [](const SettingsEntry &) {});
}

bool Settings::existsLocal(const std::string &name) const
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_settings.find(name) != m_settings.end();
}

std::vector<std::string> Settings::getNames() const
{
	std::lock_guard<std::mutex> lock(m_mutex);
	std::vector<std::string> names;
	names.reserve(m_settings.size());
	for (const auto &kv : m_settings)
		names.push_back(kv.first);
	return names;
}

/*
	Typed getters
*/

bool Settings::getBool(const std::string &name) const
{
	return is_yes(get(name));
}

u16 Settings::getU16(const std::string &name) const
{
	const int value = atoi(get(name).c_str());
	if (value <= 0)
		return 0;
	if (value >= 65535)
		return 65535;
	return (u16)value;
}

s16 Settings::getS16(const std::string &name) const
{
	const int value = atoi(get(name).c_str());
	if (value < -32767)
		return -32768;
	if (value >= 32767)
		return 32767;
	return (s16)value;
}

u32 Settings::getU32(const std::string &name) const
{
	return (u32)atoi(get(name).c_str());
}

s32 Settings::getS32(const std::string &name) const
{
	return atoi(get(name).c_str());
}

u64 Settings::getU64(const std::string &name) const
{
	u64 value = 0;
	std::istringstream is(get(name));
	is >> value;
	return value;
}

float Settings::getFloat(const std::string &name) const
{
	return (float)atof(get(name).c_str());
}

float Settings::getFloat(const std::string &name, float min, float max) const
{
	const float value = getFloat(name);
	if (value < min)
		return min;
	if (value > max)
		return max;
	return value;
}

std::optional<v3f> Settings::getV3F(const std::string &name) const
{
	return str_to_v3f(get(name));
}

bool Settings::getFlag(const std::string &name) const
{
	std::string value;
	return getNoEx(name, value) && is_yes(value);
}

/*
	Getters without exception
*/

namespace
{
// The getter's result, or false (val untouched) for a missing name.
template <typename T, typename Getter>
bool get_no_ex(T &val, Getter &&getter)
{
	try {
		val = getter();
		return true;
	} catch (const SettingNotFoundException &) {
		return false;
	}
}
} // namespace

bool Settings::getNoEx(const std::string &name, std::string &val) const
{
	return get_no_ex(val, [&] { return get(name); });
}

bool Settings::getGroupNoEx(const std::string &name, std::shared_ptr<Settings> &val) const
{
	return get_no_ex(val, [&] { return getGroup(name); });
}

bool Settings::getFloatNoEx(const std::string &name, float &val) const
{
	return get_no_ex(val, [&] { return getFloat(name); });
}

bool Settings::getU16NoEx(const std::string &name, u16 &val) const
{
	return get_no_ex(val, [&] { return getU16(name); });
}

bool Settings::getS16NoEx(const std::string &name, s16 &val) const
{
	return get_no_ex(val, [&] { return getS16(name); });
}

bool Settings::getV3FNoEx(const std::string &name, std::optional<v3f> &val) const
{
	return get_no_ex(val, [&] { return getV3F(name); });
}

/*
	Writes
*/

bool Settings::checkNameValid(std::string_view name)
{
	for (char c : name) {
		if (c == '"' || c == '#' || c == '=' || c == '{' || c == '}' ||
				isspace((unsigned char)c))
			return false;
	}
	return true;
}

bool Settings::checkValueValid(std::string_view value)
{
	// Three double quotes at a line start would open or close a multi-line
	// value in the settings text.
	if (value.substr(0, 3) == "\"\"\"")
		return false;
	return value.find("\n\"\"\"") == std::string_view::npos;
}

bool Settings::setEntry(const std::string &name, const void *data, bool set_group)
{
	if (!checkNameValid(name)) {
		errorstream << "Invalid setting name \"" << name << "\"" << std::endl;
		return false;
	}

	SettingsEntry entry;
	if (set_group) {
		const Settings &source = *(const Settings *)data;
		auto group = std::make_shared<Settings>("}");
		{
			std::lock_guard<std::mutex> lock(source.m_mutex);
			group->copyEntriesFrom(source);
		}
		entry = SettingsEntry(std::move(group));
	} else {
		const std::string &value = *(const std::string *)data;
		if (!checkValueValid(value)) {
			errorstream << "Invalid character sequence '\"\"\"' found in setting value!"
					<< std::endl;
			return false;
		}
		entry = SettingsEntry(value);
	}

	{
		std::lock_guard<std::mutex> lock(m_mutex);
		// The replaced entry (and a group it held) moves out and is freed
		// after the lock is released.
		std::swap(m_settings[name], entry);
	}
	return true;
}

bool Settings::set(const std::string &name, const std::string &value)
{
	if (!setEntry(name, &value, false))
		return false;
	doCallbacks(name);
	return true;
}

bool Settings::setBool(const std::string &name, bool value)
{
	return set(name, value ? "true" : "false");
}

bool Settings::setS16(const std::string &name, s16 value)
{
	return set(name, std::to_string((int)value));
}

bool Settings::setU16(const std::string &name, u16 value)
{
	return set(name, std::to_string(value));
}

bool Settings::setS32(const std::string &name, s32 value)
{
	return set(name, std::to_string(value));
}

bool Settings::setU64(const std::string &name, u64 value)
{
	std::ostringstream os;
	os << value;
	return set(name, os.str());
}

bool Settings::setFloat(const std::string &name, float value)
{
	return set(name, ftos(value));
}

bool Settings::setV3F(const std::string &name, v3f value)
{
	std::ostringstream os;
	os << "(" << value.X << "," << value.Y << "," << value.Z << ")";
	return set(name, os.str());
}

bool Settings::setGroup(const std::string &name, const Settings &group)
{
	return setEntry(name, &group, true);
}

bool Settings::setDefault(const std::string &name, const std::string &value)
{
	FATAL_ERROR_IF(m_hierarchy != &g_hierarchy, "setDefault is only valid on global settings");
	Settings *defaults = getLayer(SL_BUILTIN);
	sanity_check(defaults);
	return defaults->set(name, value);
}

bool Settings::remove(const std::string &name)
{
	SettingsEntry removed;
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		auto it = m_settings.find(name);
		if (it == m_settings.end())
			return false;
		removed = std::move(it->second);
		m_settings.erase(it);
	}
	doCallbacks(name);
	return true;
}

void Settings::removeSecureSettings()
{
	for (const std::string &name : getNames()) {
		if (name.compare(0, 7, "secure.") != 0)
			continue;
		errorstream << "Secure setting " << name << " isn't allowed, so was ignored."
				<< std::endl;
		remove(name);
	}
}

/*
	Change callbacks
*/

void Settings::registerChangedCallback(const std::string &name,
		ChangedCallbackFn cbf, void *userdata)
{
	std::lock_guard<std::mutex> lock(m_callback_mutex);
	m_callbacks[name].emplace_back(cbf, userdata);
}

size_t Settings::deregisterAllChangedCallbacks(const void *userdata)
{
	std::lock_guard<std::mutex> lock(m_callback_mutex);
	size_t count = 0;
	for (auto &kv : m_callbacks) {
		CallbackList &list = kv.second;
		const size_t before = list.size();
		std::erase_if(list, [userdata](const auto &cb) { return cb.second == userdata; });
		count += before - list.size();
	}
	return count;
}

void Settings::doCallbacks(const std::string &name) const
{
	std::lock_guard<std::mutex> lock(m_callback_mutex);
	auto it = m_callbacks.find(name);
	if (it == m_callbacks.end())
		return;
	for (const auto &[cbf, userdata] : it->second)
		cbf(name, userdata);
}

/*
	Command line
*/

bool Settings::parseCommandLine(int argc, char *argv[],
		const std::map<std::string, ValueSpec> &allowed_options)
{
	int nonopt_index = 0;
	for (int i = 1; i < argc; i++) {
		const std::string arg_name = argv[i];
		if (arg_name.size() >= 2 && arg_name.compare(0, 2, "--") == 0) {
			const std::string name = arg_name.substr(2);
			auto it = allowed_options.find(name);
			if (it == allowed_options.end()) {
				errorstream << "Unknown command-line parameter \"" << arg_name << "\""
						<< std::endl;
				return false;
			}
			if (it->second.type == VALUE_FLAG) {
				set(name, "true");
				continue;
			}
			if (i + 1 >= argc) {
				errorstream << "Invalid command-line parameter \"" << name
						<< "\": missing value" << std::endl;
				return false;
			}
			// A value the store refuses is reported by it; parsing goes on.
			set(name, argv[++i]);
		} else if (arg_name.empty() || arg_name[0] != '-') {
			set("nonopt" + std::to_string(nonopt_index), arg_name);
			nonopt_index++;
		} else {
			errorstream << "Invalid command-line parameter \"" << arg_name
					<< "\": --<option> expected." << std::endl;
			return false;
		}
	}
	return true;
}
