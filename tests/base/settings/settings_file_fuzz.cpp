// Settings text from anywhere: reading must never crash or hang, and what
// is read must write out and read back to the same thing.
#include <sstream>

#include "base/settings/settings.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(settings_text)
{
	const std::string text(reinterpret_cast<const char *>(data), size);

	// The first byte picks between a whole file and an embedded block.
	const char *end_tag = size > 0 && (data[0] & 1) ? "[end]" : "";
	Settings s(end_tag);
	{
		std::istringstream is(text);
		s.parseConfigLines(is, "fuzz.conf");
	}

	std::ostringstream first;
	s.writeLines(first);

	Settings back(end_tag);
	{
		std::istringstream is(first.str());
		back.parseConfigLines(is);
	}
	std::ostringstream second;
	back.writeLines(second);
	if (first.str() != second.str())
		__builtin_trap();

	// Updating the original text with what was read from it.
	std::istringstream is(text);
	std::ostringstream updated;
	s.updateConfigObject(is, updated, 0);
	return 0;
}
