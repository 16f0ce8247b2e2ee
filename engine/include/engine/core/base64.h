// base64 with the standard alphabet. The engine writes it without "="
// padding; readers accept text with or without correct padding. It lives in
// the engine layer because model files carry buffers as base64 data URIs;
// the program's own base64 (base/encoding/base64.h) forwards here.
#pragma once

#include <string>
#include <string_view>

namespace engine
{
namespace core
{

// Whether the text is base64 that base64_decode reads whole: characters of
// the alphabet, a last group whose unused bits are zero, and then either
// nothing or exactly the "=" that complete the last group.
bool base64_is_valid(std::string_view s);

std::string base64_encode(std::string_view data);

// Never fails: reading stops at the first "=" or at the first character
// outside the alphabet. Test with base64_is_valid where that matters.
std::string base64_decode(std::string_view s);

// base64_decode of a text base64_is_valid accepts, checked while it is
// decoded: one pass over megabytes of model buffer instead of three.
// Returns false, out unspecified, for any text base64_is_valid refuses.
bool base64_decode_valid(std::string_view s, std::string &out);

} // namespace core
} // namespace engine
