// io::path: how the engine layer names files (8-bit text, UTF-8 on this
// platform).
#pragma once

#include "irrString.h"

namespace irr
{
namespace io
{

typedef char fschar_t;
typedef core::string<fschar_t> path;

} // namespace io
} // namespace irr
