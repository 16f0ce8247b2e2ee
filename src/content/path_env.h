// Folder lists named by environment variables, with the warning for the
// engine's earlier variable names.
#pragma once

#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

// The value of new_name when it is set; else of the first old name that is
// set, writing "<old> is deprecated, use <new> instead." once per flag (the
// flag is the caller's, kept for the whole process); else "".
std::string read_path_env(const char *new_name,
		std::initializer_list<const char *> old_names, std::atomic<bool> &has_warned);

// The pieces of a ";"-separated folder list, empty pieces included: they
// name no folder and find nothing.
std::vector<std::string> split_path_list(const std::string &value);
