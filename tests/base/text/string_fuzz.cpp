// Untrusted text through the string helpers: nothing may crash or throw, and
// the conversions must keep their invariants.
#include <cstdlib>
#include <string>

#include "base/text/string.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(string_helpers)
{
	const std::string text(reinterpret_cast<const char *>(data), size);

	// Decoding never fails; its result encodes to text that decodes again
	// to the same code points.
	const std::wstring wide = utf8_to_wide(text);
	const std::string utf8 = wide_to_utf8(wide);
	if (utf8_to_wide(utf8) != wide)
		abort();
	if (utf16_to_wide(wide_to_utf16(wide)) != wide)
		abort();
	// What may be cut off is one lead byte with the continuation bytes
	// after it: at most four bytes, more or fewer than its length asks.
	const size_t cut = utf8_truncate_count(text);
	if (cut > 4 || cut > size)
		abort();
	if (cut > 0) {
		const unsigned char lead = (unsigned char)text[size - cut];
		if (lead < 0xC2 || lead > 0xF4)
			abort();
		for (size_t i = size - cut + 1; i < size; i++) {
			const unsigned char c = (unsigned char)text[i];
			if (c < 0x80 || c > 0xBF)
				abort();
		}
		const size_t length = lead < 0xE0 ? 2 : (lead < 0xF0 ? 3 : 4);
		if (length == cut)
			abort();
	}

	if (urldecode(urlencode(text)) != text)
		abort();
	urldecode(text);

	static const FlagDesc flags[] = {{"a", 1}, {"bb", 2}, {nullptr, 0}};
	u32 mask = 0;
	const u32 value = readFlagString(text, flags, &mask);
	if (value & ~mask)
		abort();

	is_yes(text);
	read_seed(text.c_str());
	str_to_v3f(text);
	my_string_to_double(text);
	str_split(text, ',');
	trim(text);
	wrap_rows(text, 1 + size % 7, true);
	sanitizeDirName(text, "p_");

	const std::string clean = sanitize_untrusted(text);
	if (clean.find('\0') != std::string::npos || clean.find('\r') != std::string::npos)
		abort();
	if (sanitize_untrusted(text, false).find('\x1b') != std::string::npos)
		abort();

	Strfnd f(text);
	while (!f.at_end())
		f.next_esc(",");
	return 0;
}
