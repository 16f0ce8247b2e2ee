// The start-up step that every run shares: defaults, the user's
// configuration, the debug file, random seeds, HTTP and translation; and
// its undoing at process exit.
#pragma once

class Settings;

// True when no configuration file was found: this is the first run.
extern bool g_first_run;
// The command line switched the server's Lua sandbox off
// (g_disable_mod_security, kept with the sandbox).
#include "script/lua/script_api_security.h"

// False only when the configuration file named with --config cannot be
// read. Runs once per process.
bool init_common(const Settings &cmd_args, int argc, char *argv[]);

// Registered as an exit handler by init_common.
void uninit_common();
