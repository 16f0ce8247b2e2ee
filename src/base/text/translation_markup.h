// Resolution of the translation markup that servers and mods put in text.
//
// A translatable string is ESC "(T@domain)" (or ESC "T"), optionally with a
// plural number as a third "@" part, then its source text, where each
// argument stands as ESC "F", the argument, ESC "E"; the string ends with
// ESC "E". Arguments may themselves hold translatable strings. Other escape
// sequences (colour codes and the like) are left in place outside
// translatable strings and dropped with an error line inside them.
#pragma once

#include <string>
#include <string_view>

class Translations;

// The text with every translatable string looked up in tr (null: left
// untranslated, arguments still filled in). A top-level ESC "E" ends the
// text. Malformed markup never throws.
std::wstring translate_string(std::wstring_view s, Translations *tr);

// The same with the client's translations.
std::wstring translate_string(std::wstring_view s);
