// The program entry: the command line, the console log options and the
// order of the start-up steps up to the run mode. voxara_main() is the
// whole of main(); it lives in the library so that tests reach its pieces.
#pragma once

#include <iosfwd>
#include <map>
#include <string>

#include "base/settings/settings.h"

class FileLogOutput;

// The debug file; opened and registered by the common initialisation.
extern FileLogOutput file_log_output;

// Every allowed option by name (without "--"), in help order.
extern std::map<std::string, ValueSpec> allowed_options;

int voxara_main(int argc, char *argv[]);

// Empties the table and fills it anew, with help texts translated now.
void fill_allowed_options();
// The help as printed for --help and after a bad command line.
void print_help(std::ostream &os, const std::map<std::string, ValueSpec> &options);
// The colour and time-stamp variables of the environment, stored into the
// command-line settings before the arguments are parsed.
void read_environment_options(Settings &cmd_args);
// Applies --quiet, --color, --log-timestamp, --info, --verbose and --trace
// to the console output; false after an error line for a bad value.
bool apply_console_log_options(const Settings &cmd_args);
// Overwrites the values of --password in argv, where every local user
// could read them, and warns once. Returns whether any was found.
bool hide_password_arguments(int argc, char *argv[]);
