// Chat and HUD text from servers: any bytes make an enriched string whose
// colours match its characters and whose default prefix stays inside it.
#include <cstdlib>

#include "base/text/enriched_string.h"
#include "base/text/string.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(enriched_string)
{
	const std::wstring text = utf8_to_wide(std::string_view((const char *)data, size));
	EnrichedString s(text);
	s += EnrichedString(text, video::SColor(0xFFFF0000));
	if (s.getColors().size() != s.size() || s.getDefaultLength() > s.size())
		abort();
	size_t pos = 0;
	while (pos < s.size())
		s.getNextLine(&pos);
	s.substr(size % (s.size() + 1), size / 2).setDefaultColor(video::SColor(0xFF00FF00));
	return 0;
}
