// Placeholders for start-up steps that are not written yet. Each writes
// "<function>: not available yet" and ends the run with status 1, so no
// run ever reports success for work it did not do.
#include "startup_stubs.h"

#include "debug.h"
#include "settings.h"

bool init_common(const Settings &cmd_args, int argc, char *argv[])
{
	not_available_yet("init_common");
}

bool game_configure(GameParams *game_params, const Settings &cmd_args)
{
	not_available_yet("game_configure");
}

void print_version(std::ostream &os)
{
	not_available_yet("print_version");
}

void list_worlds(bool print_name, bool print_path)
{
	not_available_yet("list_worlds");
}

void print_modified_quicktune_values()
{
	not_available_yet("print_modified_quicktune_values");
}

void restart_under_debugger(int argc, char *argv[])
{
	not_available_yet("restart_under_debugger");
}

bool Settings::updateConfigFile(const char *filename)
{
	not_available_yet("Settings::updateConfigFile");
}
