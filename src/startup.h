// Start-up: the whole of main(), kept in the library so that tests can
// reach its pieces.
#pragma once

int voxara_main(int argc, char *argv[]);
