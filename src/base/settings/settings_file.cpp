// The settings text format: "name = value" lines, groups in braces and
// multi-line values between lines of three double quotes. Reading fills a
// store, writing prints one, and updating rewrites an existing file so
// that its comments, order and spacing survive and only what changed is
// touched.
#include "base/settings/settings.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/text/string.h"

namespace
{

const char *const MULTILINE_QUOTES = "\"\"\"";

// Files written on another platform end their lines with "\r\n"; read them
// as if the runtime's text mode had removed the "\r".
bool read_line(std::istream &is, std::string &line)
{
	if (!std::getline(is, line))
		return false;
	if (!line.empty() && line.back() == '\r')
		line.pop_back();
	return true;
}

std::string in_file(std::string_view filename)
{
	if (filename.empty())
		return "";
	return " in " + std::string(filename);
}

bool is_space(char c)
{
	return std::isspace((unsigned char)c);
}

// A plain line would lose blanks at either end, and a lone "{" would read
// back as the start of a group: such values take the multi-line form.
bool needs_multiline_form(const std::string &value)
{
	return value.find('\n') != std::string::npos || value == "{" ||
			(!value.empty() && (is_space(value.front()) || is_space(value.back())));
}

// The lines of a multi-line value and the closing quotes. A line that ends
// in "\r" gets one more, which the reader takes away again.
void write_multiline_body(std::ostream &os, const std::string &value)
{
	size_t start = 0;
	while (true) {
		const size_t end = value.find('\n', start);
		const std::string_view line = std::string_view(value).substr(start,
				end == std::string::npos ? std::string::npos : end - start);
		os << line;
		if (!line.empty() && line.back() == '\r')
			os << '\r';
		os << '\n';
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
	os << MULTILINE_QUOTES << '\n';
}

// Names in a stable order, so that written files do not reshuffle.
std::vector<std::string> sorted_names(const SettingEntries &entries)
{
	std::vector<std::string> names;
	names.reserve(entries.size());
	for (const auto &it : entries)
		names.push_back(it.first);
	std::sort(names.begin(), names.end());
	return names;
}

} // namespace

SettingsLineKind Settings::parseConfigObject(const std::string &line,
		std::string &name, std::string &value) const
{
	const std::string trimmed_line = trim(line);

	if (trimmed_line.empty())
		return LINE_EMPTY;
	if (trimmed_line[0] == '#')
		return LINE_COMMENT;
	if (trimmed_line == m_end_tag)
		return LINE_END;

	const size_t pos = trimmed_line.find('=');
	if (pos == std::string::npos)
		return LINE_INVALID;

	name = trim(std::string_view(trimmed_line).substr(0, pos));
	value = trim(std::string_view(trimmed_line).substr(pos + 1));

	if (value == MULTILINE_QUOTES)
		return LINE_MULTILINE_START;
	if (value == "{")
		return LINE_GROUP_START;
	return LINE_KEY_VALUE;
}

std::string Settings::getMultiline(std::istream &is, size_t *num_lines)
{
	size_t lines = 2; // the opening and the closing line
	std::string value;
	std::string line;

	while (is.good() && read_line(is, line)) {
		if (line == MULTILINE_QUOTES) {
			if (!value.empty())
				value.pop_back();
			if (num_lines)
				*num_lines = lines;
			return value;
		}
		value += line;
		value.push_back('\n');
		lines++;
	}

	if (num_lines)
		*num_lines = 0;
	return value;
}

bool Settings::parseConfigLines(std::istream &is, std::string_view filename)
{
	std::lock_guard<std::mutex> lock(m_mutex);

	std::string line, name, value;

	while (is.good() && read_line(is, line)) {
		const SettingsLineKind kind = parseConfigObject(line, name, value);

		switch (kind) {
		case LINE_EMPTY:
		case LINE_COMMENT:
			break;
		case LINE_INVALID:
			infostream << "Ignoring invalid settings line: \"" << line << "\""
					<< in_file(filename) << std::endl;
			break;
		case LINE_KEY_VALUE:
			m_settings[name] = SettingsEntry(value);
			break;
		case LINE_END:
			return true;
		case LINE_GROUP_START: {
			auto group = std::make_shared<Settings>("}");
			if (!group->parseConfigLines(is, filename)) {
				infostream << "Failed to parse settings group \"" << name << "\""
						<< in_file(filename) << std::endl;
				return false;
			}
			m_settings[name] = SettingsEntry(std::move(group));
			break;
		}
		case LINE_MULTILINE_START: {
			size_t num_lines = 0;
			value = getMultiline(is, &num_lines);
			m_settings[name] = SettingsEntry(value);
			if (num_lines == 0) {
				infostream << "Unterminated multi-line setting \"" << name << "\""
						<< in_file(filename) << std::endl;
				return false;
			}
			break;
		}
		}
	}

	if (m_end_tag.empty())
		return true;
	infostream << "No end tag found for settings" << in_file(filename) << std::endl;
	return false;
}

bool Settings::readConfigFile(const char *filename)
{
	std::ifstream is(filename);
	if (!is.good())
		return false;
	const bool ok = parseConfigLines(is, filename);
	// A folder opens like a file but cannot be read.
	return ok && !is.bad();
}

void Settings::writeLines(std::ostream &os, u32 tab_depth) const
{
	std::lock_guard<std::mutex> lock(m_mutex);

	for (const std::string &name : sorted_names(m_settings))
		printEntry(os, name, m_settings.at(name), tab_depth);

	if (!m_end_tag.empty())
		os << std::string(tab_depth, '\t') << m_end_tag << '\n';
}

void Settings::printEntry(std::ostream &os, const std::string &name,
		const SettingsEntry &entry, u32 tab_depth)
{
	os << std::string(tab_depth, '\t') << name;

	if (entry.is_group) {
		os << " = {\n";
		entry.group->writeLines(os, tab_depth + 1);
	} else if (needs_multiline_form(entry.value)) {
		os << " = " << MULTILINE_QUOTES << '\n';
		write_multiline_body(os, entry.value);
	} else {
		os << " = " << entry.value << '\n';
	}
}

bool Settings::updateConfigObject(std::istream &is, std::ostream &os, u32 tab_depth)
{
	std::unordered_set<std::string> present_entries;
	std::string line, name, value;
	bool was_modified = false;
	bool end_found = false;

	// Reads and drops an old group's lines up to its closing brace.
	auto skip_group = [&]() {
		Settings dummy("}");
		std::ostringstream discard;
		dummy.updateConfigObject(is, discard, tab_depth + 1);
	};

	while (is.good() && read_line(is, line)) {
		SettingsLineKind kind = parseConfigObject(line, name, value);

		if (kind == LINE_END) {
			end_found = true;
			break;
		}

		if (kind == LINE_GROUP_START) {
			auto it = m_settings.find(name);
			if (it != m_settings.end() && it->second.is_group) {
				os << line << '\n';
				const std::shared_ptr<Settings> &group = it->second.group;
				std::lock_guard<std::mutex> group_lock(group->m_mutex);
				was_modified |= group->updateConfigObject(is, os, tab_depth + 1);
				present_entries.insert(name);
			} else if (it != m_settings.end()) {
				printEntry(os, name, it->second, tab_depth);
				was_modified = true;
				present_entries.insert(name);
				skip_group();
			} else {
				skip_group();
				was_modified = true;
			}
			continue;
		}

		bool multiline = false;
		if (kind == LINE_MULTILINE_START) {
			value = getMultiline(is);
			multiline = true;
			kind = LINE_KEY_VALUE;
		}

		if (kind == LINE_KEY_VALUE) {
			auto it = m_settings.find(name);
			if (it == m_settings.end()) {
				// Gone from the store: gone from the file.
				was_modified = true;
				continue;
			}
			present_entries.insert(name);
			if (!it->second.is_group && it->second.value == value) {
				os << line << '\n';
				if (multiline)
					write_multiline_body(os, value);
			} else {
				printEntry(os, name, it->second, tab_depth);
				was_modified = true;
			}
			continue;
		}

		// Empty, comment and invalid lines are kept as they stand.
		os << line << '\n';
	}

	for (const std::string &new_name : sorted_names(m_settings)) {
		if (present_entries.count(new_name))
			continue;
		printEntry(os, new_name, m_settings.at(new_name), tab_depth);
		was_modified = true;
	}

	if (!m_end_tag.empty()) {
		os << m_end_tag << '\n';
		was_modified |= !end_found;
	}

	return was_modified;
}

bool Settings::updateConfigFile(const char *filename)
{
	std::lock_guard<std::mutex> lock(m_mutex);

	std::ostringstream os(std::ios_base::binary);
	bool was_modified;
	{
		// A missing file reads as empty: everything is written anew.
		std::ifstream is(filename);
		was_modified = updateConfigObject(is, os, 0);
	}

	if (!was_modified)
		return true;
	return fs::safeWriteToFile(filename, os.str());
}
