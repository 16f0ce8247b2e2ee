// Texture override files with arbitrary bytes: every line is used, skipped
// or warned about; the conversion of align_world never throws.
#include "base/system/log.h"
#include "tests/support/fuzz.h"
#include "tests/support/temp_dir.h"
#include "world/common/texture_override.h"

VX_FUZZ_TARGET(texture_override)
{
	static const vxtest::TempDir dir;
	const std::string path = dir.file("override.txt");
	vxtest::write_file(path, std::string(reinterpret_cast<const char *>(data), size));
	const TextureOverrideSource source(path);
	source.getNodeTileOverrides();
	source.getItemTextureOverrides();
	return 0;
}
