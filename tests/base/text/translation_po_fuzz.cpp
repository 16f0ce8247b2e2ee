// Translation files are media any server may push: the .po reader takes
// any bytes without crashing, throwing or reading outside them.
#include "tests/base/text/translation_fuzz_load.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(translation_po)
{
	return fuzz_load_translation("mod.en.po", data, size);
}
