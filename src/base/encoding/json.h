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

// Nesting deeper than this is refused by readJson: the reader recurses once
// per level, and no text we store or receive needs more.
constexpr unsigned JSON_MAX_DEPTH = 64;

// Parses the rest of the stream as one JSON value (comments allowed, text
// after the value ignored). Malformed or too deeply nested text throws
// SerializationError with the reader's message.
void readJson(std::istream &from, Json::Value &root);
