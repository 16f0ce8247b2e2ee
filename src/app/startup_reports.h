// What the program reports about itself and its worlds, and its restart
// under a debugger: the version report (--version and the info log), the
// world listings (--worldlist and the world choice), the quick-tune report
// at exit and --debugger.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/system/version.h"

struct WorldSpec;

void print_version(std::ostream &os);
void list_worlds(bool print_name, bool print_path);
void print_worldspecs(const std::vector<WorldSpec> &worlds, std::ostream &os,
		bool print_name, bool print_path);
void print_modified_quicktune_values();
// A path naming a world's "world.zm" becomes the world folder.
std::string get_clean_world_path(const std::string &path);
// Ends the process with the debugger's exit status once a debugger ran;
// returns only when none could be started.
void restart_under_debugger(int argc, char *argv[]);
