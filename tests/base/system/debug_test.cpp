// Broken invariants end the process with two error lines; the exception
// family carries its messages.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <new>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "tests/support/hex.h"

namespace
{

struct ChildResult
{
	pid_t pid;
	std::string err;
	int signal;
};

// Runs body in a forked child whose standard error is captured. The child
// is single-threaded, so its thread id is its process id.
ChildResult run_in_child(const std::function<void()> &body)
{
	int fds[2];
	if (pipe(fds) != 0)
		throw std::runtime_error("pipe");
	const pid_t pid = fork();
	if (pid == 0) {
		close(fds[0]);
		dup2(fds[1], 2);
		body();
		_exit(0);
	}
	close(fds[1]);
	ChildResult r{pid, "", 0};
	char buf[4096];
	ssize_t n;
	while ((n = read(fds[0], buf, sizeof(buf))) > 0)
		r.err.append(buf, n);
	close(fds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
	return r;
}

void route_errors_to_stderr()
{
	Logger::timestamp_mode = 0;
	g_logger.addOutput(&stderr_output, LL_ERROR);
}

} // namespace

TEST(Diagnostics, FailedAssumptionEndsPendingLineThenNamesThreadAndPosition)
{
	const ChildResult r = run_in_child([] {
		route_errors_to_stderr();
		errorstream << "abc";
		sanity_check_fn("x == 1", "src/thing.cpp", 42, "bool f(const Settings &)");
	});
	EXPECT_EQ(r.signal, SIGABRT);
	const std::string name = "#0x" + vxtest::to_hex(r.pid);
	EXPECT_EQ(r.err,
			"ERROR[" + name + "]: abc\n"
			"ERROR[" + name + "]: In thread " + vxtest::to_hex(r.pid) + ":\n"
			"ERROR[" + name + "]: src/thing.cpp:42: bool f(const Settings &): "
			"An engine assumption 'x == 1' failed.\n");
}

TEST(Diagnostics, FatalErrorWritesItsMessageAndAborts)
{
	const ChildResult r = run_in_child([] {
		route_errors_to_stderr();
		g_logger.registerThread("Main");
		// Nothing pending: no empty line comes first. A hex base left on
		// the stream does not leak into the line number.
		errorstream << std::hex;
		fatal_error_fn("Couldn't create salted SRP verifier", "a.cpp", 17, "void g()");
	});
	EXPECT_EQ(r.signal, SIGABRT);
	EXPECT_EQ(r.err,
			"ERROR[Main]: In thread " + vxtest::to_hex(r.pid) + ":\n"
			"ERROR[Main]: a.cpp:17: void g(): A fatal error occurred: "
			"Couldn't create salted SRP verifier\n");
}

// A deep checkout folder, a long signature or a long message: the cause
// stays on the line that names the place, which the error stream's buffer
// would otherwise have cut after 256 bytes.
TEST(Diagnostics, LastWordsStayOnOneLineHoweverLong)
{
	const std::string file = std::string(300, 'd') + "/thing.cpp";
	const std::string message = "the end " + std::string(400, 'x');
	const std::string function = "void " + std::string(200, 'f') + "()";
	const std::string expected_start = "ERROR[Main]: " + file + ":9: " + function + ": ";
	struct Case
	{
		const char *name;
		std::function<void()> die;
		std::string cause;
	};
	const Case cases[] = {
		{"fatal error", [&] { fatal_error_fn(message.c_str(), file.c_str(), 9, function.c_str()); },
				"A fatal error occurred: " + message},
		{"assumption", [&] { sanity_check_fn(message.c_str(), file.c_str(), 9, function.c_str()); },
				"An engine assumption '" + message + "' failed."},
	};
	for (const Case &c : cases) {
		const ChildResult r = run_in_child([&] {
			route_errors_to_stderr();
			g_logger.registerThread("Main");
			c.die();
		});
		EXPECT_EQ(r.signal, SIGABRT) << c.name;
		EXPECT_EQ(r.err, "ERROR[Main]: In thread " + vxtest::to_hex(r.pid) + ":\n" + expected_start +
						c.cause + "\n")
				<< c.name;
	}
}

TEST(Diagnostics, AbortIsSilentWhenNoOutputTakesErrors)
{
	const ChildResult r = run_in_child([] {
		g_logger.addOutput(&stderr_output, LL_ACTION);
		errorstream << "pending";
		sanity_check_fn("false", "f.cpp", 1, "void h()");
	});
	EXPECT_EQ(r.signal, SIGABRT);
	EXPECT_EQ(r.err, "");
}

TEST(Diagnostics, MacrosSupplyTheSourcePosition)
{
	route_errors_to_stderr();
	EXPECT_DEATH(sanity_check(1 + 1 == 3),
			"debug_test\\.cpp:[0-9]+: .*TestBody.*: An engine assumption '1 \\+ 1 == 3' failed\\.");
	EXPECT_DEATH(FATAL_ERROR("gone"), "debug_test\\.cpp:[0-9]+: .*: A fatal error occurred: gone");
	EXPECT_DEATH(FATAL_ERROR_IF(true, "cond"), "A fatal error occurred: cond");
	FATAL_ERROR_IF(false, "never");
	sanity_check(true);
}

TEST(Diagnostics, DescribesExceptionsForLogLines)
{
	EXPECT_EQ(debug_describe_exc(std::runtime_error("x")), "\"x\"");
	EXPECT_EQ(debug_describe_exc(SettingNotFoundException("Setting [a] not found.")),
			"\"Setting [a] not found.\"");
	EXPECT_EQ(debug_describe_exc(std::bad_alloc()), "C++ out of memory");
	EXPECT_EQ(debug_describe_exc(std::bad_array_new_length()), "C++ out of memory");
}

TEST(Exceptions, DefaultMessagesAndTypes)
{
	const InvalidPositionException pos;
	const InvalidPositionException pos_copy(pos);
	EXPECT_STREQ(pos.what(), "Somebody tried to get/set something in a nonexistent position.");
	EXPECT_STREQ(pos_copy.what(), pos.what());
	EXPECT_STREQ(InvalidNoiseParamsException().what(),
			"One or more noise parameters were invalid or require too much memory");
	EXPECT_STREQ(ClientNotFoundException("peer 3").what(), "peer 3");

	// Handlers tell failures apart by type; catchers may extend the text.
	try {
		throw LuaError("bad call");
	} catch (ModError &e) {
		e.message() += " (in mod foo)";
		EXPECT_STREQ(e.what(), "bad call (in mod foo)");
	}
	try {
		throw SerializationError("EOF");
	} catch (const BaseException &e) {
		EXPECT_STREQ(e.what(), "EOF");
		EXPECT_NE(dynamic_cast<const SerializationError *>(&e), nullptr);
		EXPECT_EQ(dynamic_cast<const PacketError *>(&e), nullptr);
	}
}
