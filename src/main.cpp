// Entry point of the single executable.
#include "app/startup.h"

int main(int argc, char *argv[])
{
	return voxara_main(argc, argv);
}
