# Fills the build tree's fonts folder with the default font files under the
# names the font settings' defaults use, copied from the Debian packages
# that ship them. A missing package is named at configure time.

# file name | package that ships it | its folder there
set(VX_DEFAULT_FONTS
	"Arimo-Regular.ttf|fonts-croscore|/usr/share/fonts/truetype/croscore"
	"Arimo-Bold.ttf|fonts-croscore|/usr/share/fonts/truetype/croscore"
	"Arimo-Italic.ttf|fonts-croscore|/usr/share/fonts/truetype/croscore"
	"Arimo-BoldItalic.ttf|fonts-croscore|/usr/share/fonts/truetype/croscore"
	"Cousine-Regular.ttf|fonts-croscore|/usr/share/fonts/truetype/croscore"
	"Cousine-Bold.ttf|fonts-croscore|/usr/share/fonts/truetype/croscore"
	"Cousine-Italic.ttf|fonts-croscore|/usr/share/fonts/truetype/croscore"
	"Cousine-BoldItalic.ttf|fonts-croscore|/usr/share/fonts/truetype/croscore"
	"DroidSansFallbackFull.ttf|fonts-droid-fallback|/usr/share/fonts/truetype/droid")

set(vx_fonts_dir "${CMAKE_BINARY_DIR}/fonts")
# Older build trees linked the folder to the checkout.
if(IS_SYMLINK "${vx_fonts_dir}")
	file(REMOVE "${vx_fonts_dir}")
endif()
file(MAKE_DIRECTORY "${vx_fonts_dir}")

set(vx_missing_fonts)
foreach(entry ${VX_DEFAULT_FONTS})
	string(REPLACE "|" ";" fields "${entry}")
	list(GET fields 0 font_file)
	list(GET fields 1 font_package)
	list(GET fields 2 font_folder)
	if(EXISTS "${font_folder}/${font_file}")
		# Copied again whenever the package's file changes.
		configure_file("${font_folder}/${font_file}" "${vx_fonts_dir}/${font_file}" COPYONLY)
	else()
		list(APPEND vx_missing_fonts "${font_file} (package ${font_package})")
	endif()
endforeach()
if(vx_missing_fonts)
	list(JOIN vx_missing_fonts ", " vx_missing_list)
	message(WARNING "Default fonts not found, the client will have no text: ${vx_missing_list}. "
		"Install them with tools/install-deps.sh.")
endif()
