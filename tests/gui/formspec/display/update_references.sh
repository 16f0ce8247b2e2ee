#!/bin/sh
# Writes the reference images of the form window display tests again from
# what this machine draws: run from the build tree (default: build), then
# look at the new images before committing them.
#   tests/gui/formspec/display/update_references.sh [build folder]
set -e
build=${1:-build}
cd "$build"
VX_WRITE_REFERENCE_IMAGES=1 LANGUAGE= LC_ALL=C.UTF-8 LIBGL_ALWAYS_SOFTWARE=1 \
	xvfb-run -a -s "-screen 0 1280x720x24 -noreset" \
	./tests/test_gui_formspec_display --gtest_filter='FormWindowDisplay.*:FormElementsDisplay.*:FormChoicesDisplay.*:FormPicturesDisplay.*:*FormModelsOnEachDriver.*'
