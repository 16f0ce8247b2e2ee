#include "base/system/debug.h"

#include <cstdlib>
#include <new>
#include <ostream>

#include "base/system/log.h"

static void write_thread_line()
{
	// End a partial line waiting in this thread's error stream first.
	errorstream << std::endl;
	errorstream << "In thread " << std::hex << Logger::getCurrentThreadId()
			<< ":\n" << std::dec;
}

void sanity_check_fn(const char *assertion, const char *file,
		unsigned int line, const char *function)
{
	write_thread_line();
	errorstream << file << ":" << line << ": " << function
			<< ": An engine assumption '" << assertion << "' failed." << std::endl;
	abort();
}

void fatal_error_fn(const char *msg, const char *file,
		unsigned int line, const char *function)
{
	write_thread_line();
	errorstream << file << ":" << line << ": " << function
			<< ": A fatal error occurred: " << msg << std::endl;
	abort();
}

void not_available_yet(const char *function)
{
	errorstream << function << ": not available yet" << std::endl;
	exit(1);
}

std::string debug_describe_exc(const std::exception &e)
{
	if (dynamic_cast<const std::bad_alloc *>(&e))
		return "C++ out of memory";
	return std::string("\"").append(e.what()).append("\"");
}
