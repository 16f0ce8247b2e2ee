// The text form of node positions, used in log lines and error messages.
#include "engine/core/vector3d.h"

#include <ostream>

namespace engine
{
namespace core
{

std::ostream &operator<<(std::ostream &os, const vector3d<s16> &v)
{
	return os << "(" << v.X << "," << v.Y << "," << v.Z << ")";
}

} // namespace core
} // namespace engine
