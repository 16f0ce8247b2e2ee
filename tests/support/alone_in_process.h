// For a test that needs a fresh process: a library that reads its
// configuration once per process (OpenAL Soft does), or state that only a
// first use shows. CTest runs each suite in a process of its own, but a
// program run whole runs every suite in one.
//
//   if (!vxtest::alone_in_this_process())
//       return;
#pragma once

namespace vxtest
{

// True when this process runs no other test: the test goes on. Otherwise
// the test runs again alone in a child of this program, whose failures
// become this test's, and the result is false: the caller returns.
bool alone_in_this_process(double timeout_s = 600);

} // namespace vxtest
