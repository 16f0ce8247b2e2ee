#include "base/system/debug.h"

#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

#include "base/system/log.h"

static void write_thread_line()
{
	// End a partial line waiting in this thread's error stream first.
	errorstream << std::endl;
	errorstream << "In thread " << std::hex << Logger::getCurrentThreadId()
			<< ":\n" << std::dec;
}

// The last words of a dying process go to the logger as one line, however
// long the function's signature or the message: the error stream would cut
// them at its buffer's length, and a reader (or a test) would find the
// cause on a line of its own without the place it came from.
static void write_whole_line(const char *file, unsigned int line, const char *function,
		const std::string &what)
{
	std::string text = std::string(file).append(":").append(std::to_string(line));
	text.append(": ").append(function).append(": ").append(what);
	g_logger.log(LL_ERROR, text);
}

void sanity_check_fn(const char *assertion, const char *file,
		unsigned int line, const char *function)
{
	write_thread_line();
	write_whole_line(file, line, function,
			std::string("An engine assumption '").append(assertion).append("' failed."));
	abort();
}

void fatal_error_fn(const char *msg, const char *file,
		unsigned int line, const char *function)
{
	write_thread_line();
	write_whole_line(file, line, function, std::string("A fatal error occurred: ").append(msg));
	abort();
}

std::string debug_describe_exc(const std::exception &e)
{
	if (dynamic_cast<const std::bad_alloc *>(&e))
		return "C++ out of memory";
	return std::string("\"").append(e.what()).append("\"");
}
