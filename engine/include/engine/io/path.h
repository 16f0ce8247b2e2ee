// io::path: how the engine layer names files (8-bit text, UTF-8 on this
// platform).
#pragma once

#include "engine/core/string.h"

namespace engine
{
namespace io
{

typedef core::string<char> path;

} // namespace io
} // namespace engine
