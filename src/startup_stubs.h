// Start-up steps and reports that main() calls but whose real versions are
// not written yet; each says so and fails (see startup_stubs.cpp).
#pragma once

#include <iosfwd>

struct GameParams;
class Settings;

bool init_common(const Settings &cmd_args, int argc, char *argv[]);
bool game_configure(GameParams *game_params, const Settings &cmd_args);

void print_version(std::ostream &os);
void list_worlds(bool print_name, bool print_path);
void print_modified_quicktune_values();
// Returns only when no debugger was started.
void restart_under_debugger(int argc, char *argv[]);
