#include "world/common/texture_override.h"

#include <cstdlib>
#include <fstream>
#include <map>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/text/string.h"


static const std::map<std::string, OverrideTarget> override_LUT = {
	{"top", OverrideTarget::TOP},
	{"bottom", OverrideTarget::BOTTOM},
	{"left", OverrideTarget::LEFT},
	{"right", OverrideTarget::RIGHT},
	{"front", OverrideTarget::FRONT},
	{"back", OverrideTarget::BACK},
	{"inventory", OverrideTarget::INVENTORY},
	{"wield", OverrideTarget::WIELD},
	{"special1", OverrideTarget::SPECIAL_1},
	{"special2", OverrideTarget::SPECIAL_2},
	{"special3", OverrideTarget::SPECIAL_3},
	{"special4", OverrideTarget::SPECIAL_4},
	{"special5", OverrideTarget::SPECIAL_5},
	{"special6", OverrideTarget::SPECIAL_6},
	{"sides", OverrideTarget::SIDES},
	{"all", OverrideTarget::ALL_FACES},
	{"*", OverrideTarget::ALL_FACES},
	{"overlay_top", OverrideTarget::OVERLAY_TOP},
	{"overlay_bottom", OverrideTarget::OVERLAY_BOTTOM},
	{"overlay_left", OverrideTarget::OVERLAY_LEFT},
	{"overlay_right", OverrideTarget::OVERLAY_RIGHT},
	{"overlay_front", OverrideTarget::OVERLAY_FRONT},
	{"overlay_back", OverrideTarget::OVERLAY_BACK},
	{"overlay_sides", OverrideTarget::OVERLAY_SIDES},
	{"overlay_all", OverrideTarget::ALL_OVERLAYS},
	{"overlay_*", OverrideTarget::ALL_OVERLAYS},
};

// The decimal number at the start of the text (0 when there is none),
// clamped to 0..255: "align_world=99999999999999" and "=abc" are no errors.
static u8 parse_world_scale(const std::string &text)
{
	const long long value = std::strtoll(text.c_str(), nullptr, 10);
	if (value < 0)
		return 0;
	if (value > 255)
		return 255;
	return (u8)value;
}

TextureOverrideSource::TextureOverrideSource(const std::string &override_filepath)
{
	std::ifstream infile(override_filepath, std::ios::binary);
	if (!infile.good())
		return;

	std::string line;
	int line_index = 0;
	while (std::getline(infile, line)) {
		line_index++;
		line = trim(line);
		if (line.empty() || line[0] == '#')
			continue;

		const std::vector<std::string> splitted = str_split(line, ' ');
		if (splitted.size() < 3) {
			warningstream << override_filepath << ":" << line_index
					<< " Syntax error in texture override \"" << line
					<< "\": Expected 3 arguments, got " << splitted.size()
					<< std::endl;
			continue;
		}

		TextureOverride texture_override;
		texture_override.id = splitted[0];
		texture_override.texture = splitted[2];

		for (const std::string &word : str_split(splitted[1], ',')) {
			const std::vector<std::string> kv = str_split(word, '=');
			if (kv.size() == 1) {
				auto it = override_LUT.find(kv[0]);
				if (it != override_LUT.end()) {
					texture_override.target =
							texture_override.target | it->second;
					continue;
				}
			} else if (kv.size() == 2 && kv[0] == "align_world") {
				texture_override.world_scale = parse_world_scale(kv[1]);
				continue;
			}
			// The rest of the line is still used.
			warningstream << override_filepath << ":" << line_index
					<< " Syntax error in texture override \"" << line
					<< "\": Unknown target \"" << word << "\"" << std::endl;
		}

		if (texture_override.target == OverrideTarget::INVALID)
			continue;
		m_overrides.push_back(std::move(texture_override));
	}
}

std::vector<TextureOverride> TextureOverrideSource::getItemTextureOverrides() const
{
	std::vector<TextureOverride> found;
	for (const TextureOverride &o : m_overrides) {
		if (o.hasTarget(OverrideTarget::ITEM_TARGETS))
			found.push_back(o);
	}
	return found;
}

std::vector<TextureOverride> TextureOverrideSource::getNodeTileOverrides() const
{
	std::vector<TextureOverride> found;
	for (const TextureOverride &o : m_overrides) {
		if (o.hasTarget(OverrideTarget::NODE_TARGETS))
			found.push_back(o);
	}
	return found;
}

std::vector<std::string> getTexturePathsReversed()
{
	std::vector<std::string> paths;
	const std::vector<std::string> entries =
			str_split(g_settings->get("texture_path"), ';');
	for (auto it = entries.rbegin(); it != entries.rend(); ++it)
		fs::GetRecursiveDirs(paths, *it);
	return paths;
}

void forEachTextureOverrideFile(
		const std::function<void(const TextureOverrideSource &)> &apply)
{
	for (const std::string &path : getTexturePathsReversed())
		apply(TextureOverrideSource(path + DIR_DELIM + "override.txt"));
}
