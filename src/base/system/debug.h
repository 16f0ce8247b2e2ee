// Broken invariants end the process: sanity_check and FATAL_ERROR write two
// error lines naming the thread, the source position and the cause, then
// abort without running destructors or exit handlers.
#pragma once

#include <exception>
#include <string>

// The line names the source position, so the function's name only helps
// the reader. Clang's full signature of a template instantiated for a
// lambda names the lambda by the absolute path of its source file, which
// would build the checkout folder into the program; its plain name does not.
#if defined(__GNUC__) && !defined(__clang__)
#define VX_FUNCTION_NAME __PRETTY_FUNCTION__
#else
#define VX_FUNCTION_NAME __func__
#endif

[[noreturn]] void sanity_check_fn(const char *assertion, const char *file,
		unsigned int line, const char *function);

[[noreturn]] void fatal_error_fn(const char *msg, const char *file,
		unsigned int line, const char *function);

// "C++ out of memory" for bad_alloc, else the exception's text in quotes.
std::string debug_describe_exc(const std::exception &e);

#define FATAL_ERROR(msg) fatal_error_fn((msg), __FILE__, __LINE__, VX_FUNCTION_NAME)

#define FATAL_ERROR_IF(expr, msg) \
	((expr) ? fatal_error_fn((msg), __FILE__, __LINE__, VX_FUNCTION_NAME) : (void)(0))

#define sanity_check(expr) \
	((expr) ? (void)(0) : sanity_check_fn(#expr, __FILE__, __LINE__, VX_FUNCTION_NAME))

#define SANITY_CHECK(expr) sanity_check(expr)
