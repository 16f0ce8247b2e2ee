// The default font settings name files that the build tree's share folder
// holds (copied there from Debian's font packages at configure time), and
// each face has the characters its role needs, as fontTools reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"

namespace
{

// Debian's Python, which has python3-fonttools. Prints, for each font file, the characters of the text missing from its
// character map ("" when none is).
constexpr const char *k_cmap_probe = R"(
import sys
from fontTools.ttLib import TTFont
text = sys.argv[1]
for path in sys.argv[2:]:
    cmap = TTFont(path, lazy=True).getBestCmap()
    missing = ''.join(c for c in text if ord(c) not in cmap)
    print(path + '\t' + missing.encode('unicode_escape').decode())
)";

struct FontRoleCase
{
	std::vector<const char *> settings;
	// UTF-8: what the face must draw.
	const char *needed;
};

} // namespace

TEST(DefaultFonts, SettingsNameFacesWithTheirCharacters)
{
	const std::string old_share = porting::path_share;
	porting::path_share =
			std::filesystem::path(VX_VOXARA_BINARY).parent_path().parent_path().string();
	vxtest::GlobalSettings settings;
	porting::path_share = old_share;

	const char *const latin = "AZaz09.,!?\xc3\xa9\xc3\xb6\xc3\x9f\xc3\x85\xc2\xa9";
	const FontRoleCase cases[] = {
		{{"font_path", "font_path_bold", "font_path_italic", "font_path_bold_italic"}, latin},
		{{"mono_font_path", "mono_font_path_bold", "mono_font_path_italic",
				 "mono_font_path_bold_italic"},
				latin},
		// The fallback face draws what the others lack: CJK ideographs and
		// kana.
		{{"fallback_font_path"}, "\xe4\xb8\xad\xe6\x96\x87\xe3\x81\x82\xe3\x82\xab"},
	};
	for (const FontRoleCase &c : cases) {
		std::vector<std::string> args{"-c", k_cmap_probe, c.needed};
		for (const char *name : c.settings) {
			const std::string path = g_settings->get(name);
			EXPECT_TRUE(fs::PathExists(path)) << name << " = " << path;
			// A copy in the build tree, never the system's font folder.
			EXPECT_EQ(path.find("/usr/share/fonts"), std::string::npos) << path;
			args.push_back(path);
		}
		const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3", args);
		ASSERT_EQ(r.exit_status, 0) << r.err;
		std::istringstream lines(r.out);
		std::string line;
		size_t faces = 0;
		while (std::getline(lines, line)) {
			++faces;
			EXPECT_EQ(line.substr(line.find('\t')), "\t") << "missing characters: " << line;
		}
		EXPECT_EQ(faces, c.settings.size());
	}
}
