// Settings with a structure of their own on top of the text entries: flag
// settings, whose layers combine bit by bit, and noise parameters, stored
// as a group of named values or as one line of numbers.
#include "base/settings/settings.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "base/settings/noise_params.h"
#include "base/system/exceptions.h"
#include "base/text/string.h"

std::unordered_map<std::string, const FlagDesc *> Settings::s_flags;

const FlagDesc *Settings::getFlagDescFallback(const std::string &name) const
{
	auto it = s_flags.find(name);
	return it == s_flags.end() ? nullptr : it->second;
}

u32 Settings::getFlagStr(const std::string &name, const FlagDesc *flagdesc,
		u32 *flagmask) const
{
	u32 flags = 0;

	// The lower layers first: an upper layer overrides only the bits that
	// it mentions.
	if (m_hierarchy) {
		if (const Settings *parent = m_hierarchy->getParent(m_settingslayer))
			flags = parent->getFlagStr(name, flagdesc, flagmask);
	}

	std::optional<SettingsEntry> entry;
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		auto it = m_settings.find(name);
		if (it != m_settings.end())
			entry = it->second;
	}
	if (!entry)
		return flags;
	if (entry->is_group)
		throw SettingNotFoundException("Setting [" + name + "] is a group.");

	const std::string &text = entry->value;
	u32 flags_user;
	u32 mask_user = UINT32_MAX;
	if (!text.empty() && std::isdigit((unsigned char)text[0])) {
		// A number replaces every bit.
		flags_user = (u32)std::atoi(text.c_str());
	} else {
		if (!flagdesc)
			flagdesc = getFlagDescFallback(name);
		static const FlagDesc no_flags[] = {{nullptr, 0}};
		flags_user = readFlagString(text, flagdesc ? flagdesc : no_flags, &mask_user);
	}

	if (flagmask)
		*flagmask |= mask_user;

	return (flags & ~mask_user) | flags_user;
}

bool Settings::getFlagStrNoEx(const std::string &name, u32 &val,
		const FlagDesc *flagdesc) const
{
	if (!flagdesc) {
		flagdesc = getFlagDescFallback(name);
		if (!flagdesc)
			return false;
	}

	try {
		val = getFlagStr(name, flagdesc, nullptr);
		return true;
	} catch (SettingNotFoundException &) {
		return false;
	}
}

bool Settings::setFlagStr(const std::string &name, u32 flags,
		const FlagDesc *flagdesc, u32 flagmask)
{
	if (!flagdesc) {
		flagdesc = getFlagDescFallback(name);
		if (!flagdesc)
			return false;
	}
	return set(name, writeFlagString(flags, flagdesc, flagmask));
}

void Settings::setDefault(const std::string &name, const FlagDesc *flagdesc, u32 flags)
{
	s_flags[name] = flagdesc;
	setDefault(name, writeFlagString(flags, flagdesc, UINT32_MAX));
}

bool Settings::getNoiseParams(const std::string &name, NoiseParams &np) const
{
	if (getNoiseParamsFromGroup(name, np) || getNoiseParamsFromValue(name, np))
		return true;

	if (m_hierarchy) {
		if (const Settings *parent = m_hierarchy->getParent(m_settingslayer))
			return parent->getNoiseParams(name, np);
	}
	return false;
}

bool Settings::getNoiseParamsFromValue(const std::string &name, NoiseParams &np) const
{
	std::string value;
	if (!getNoEx(name, value))
		return false;

	// offset, scale, (x, y, z), seed, octaves, persistence[, lacunarity]
	Strfnd f(value);

	np.offset = std::atof(f.next(",").c_str());
	np.scale = std::atof(f.next(",").c_str());
	f.next("(");
	np.spread.X = std::atof(f.next(",").c_str());
	np.spread.Y = std::atof(f.next(",").c_str());
	np.spread.Z = std::atof(f.next(")").c_str());
	f.next(",");
	np.seed = std::atoi(f.next(",").c_str());
	np.octaves = (u16)std::atoi(f.next(",").c_str());
	np.persist = std::atof(f.next(",").c_str());

	const std::string optional_params = f.next("");
	if (!optional_params.empty())
		np.lacunarity = std::atof(optional_params.c_str());

	return true;
}

bool Settings::getNoiseParamsFromGroup(const std::string &name, NoiseParams &np) const
{
	std::shared_ptr<Settings> group;
	if (!getGroupNoEx(name, group))
		return false;

	group->getFloatNoEx("offset", np.offset);
	group->getFloatNoEx("scale", np.scale);
	std::optional<v3f> spread;
	if (group->getV3FNoEx("spread", spread) && spread)
		np.spread = *spread;
	std::string seed;
	if (group->getNoEx("seed", seed))
		np.seed = std::atoi(seed.c_str());
	group->getU16NoEx("octaves", np.octaves);
	group->getFloatNoEx("persistence", np.persist);
	group->getFloatNoEx("lacunarity", np.lacunarity);

	np.flags = 0;
	try {
		np.flags = group->getFlagStr("flags", flagdesc_noiseparams, nullptr);
	} catch (SettingNotFoundException &) {
		// "flags" given as a group: fall back to the defaults.
		np.flags = NOISE_FLAG_DEFAULTS;
	}

	return true;
}

bool Settings::setNoiseParams(const std::string &name, const NoiseParams &np)
{
	Settings group("}");
	group.setFloat("offset", np.offset);
	group.setFloat("scale", np.scale);
	group.setV3F("spread", np.spread);
	group.setS32("seed", np.seed);
	group.setU16("octaves", np.octaves);
	group.setFloat("persistence", np.persist);
	group.setFloat("lacunarity", np.lacunarity);
	// Only the flags that are set are named; no flags give the empty text.
	group.setFlagStr("flags", np.flags, flagdesc_noiseparams, np.flags);

	return setGroup(name, group);
}
