// Entry point of the single executable.
#include <clocale>

#include "app/startup.h"

int main(int argc, char *argv[])
{
	// Numbers in Lua, files and settings use a decimal point. The locale is
	// process-wide, so it is fixed here, before any thread can read it,
	// and not in the constructors of Lua states that run on other threads.
	setlocale(LC_NUMERIC, "C");
	return voxara_main(argc, argv);
}
