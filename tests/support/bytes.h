// Byte strings written as numbers in tests of binary formats:
//   bytes({0x00, 0x02, 'a', 'b'})
#pragma once

#include <initializer_list>
#include <string>

namespace vxtest
{

inline std::string bytes(std::initializer_list<int> b)
{
	std::string s;
	for (int c : b)
		s.push_back((char)c);
	return s;
}

} // namespace vxtest
