// The engine layer's number types, brought into the global namespace for
// the rest of the system.
#pragma once

#include "irrTypes.h"

using namespace irr;

namespace irr
{
namespace core
{
template <class T>
class vector2d;
template <class T>
class vector3d;
} // namespace core
} // namespace irr
