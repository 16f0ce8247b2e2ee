// Gives world preparation (in the content layer, below the map generators)
// the means to write a new world's map_meta.txt.
#pragma once

#include <string>

// Writes map_meta.txt at the path with the generator parameters the
// settings give, the seed first set from fixed_map_seed.
bool write_new_map_meta(const std::string &map_meta_path, const std::string &fixed_map_seed);
// Hands write_new_map_meta to world preparation.
void install_new_map_meta_writer();
