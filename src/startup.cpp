#include "startup.h"

#include "log.h"

int voxara_main(int argc, char *argv[])
{
	g_logger.registerThread("Main");
	g_logger.addOutputMaxLevel(&stderr_output, LL_ACTION);
	errorstream << "main: not available yet" << std::endl;
	return 1;
}
