// The compact, single-line JSON text used in files, network messages and
// settings: no spaces or line breaks, members sorted by name, UTF-8 written
// as it is.
#pragma once

#include <iosfwd>
#include <string>

namespace Json
{
class Value;
}

void fastWriteJson(const Json::Value &value, std::ostream &to);
std::string fastWriteJson(const Json::Value &value);
