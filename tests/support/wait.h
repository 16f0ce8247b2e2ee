// Waiting in tests for what other threads and processes do: poll a
// condition until it holds or a deadline passes.
//
// The deadline is generous on purpose. A loaded two-core machine running a
// sanitizer build is many times slower than a developer's, and a fixed
// count of short sleeps sized on the latter fails there; a test that passes
// pays only for the time its condition takes, so patience costs nothing.
// Tests that show something does NOT happen pass a short deadline of their
// own.
#pragma once

#include <chrono>
#include <thread>

namespace vxtest
{

inline constexpr std::chrono::milliseconds k_patience{60000};

// For a waiting loop that does work of its own between checks:
//     for (Deadline d; !done && d.pending();) { ... }
class Deadline
{
public:
	explicit Deadline(std::chrono::milliseconds in = k_patience) :
		m_end(std::chrono::steady_clock::now() + in)
	{}
	bool pending() const { return std::chrono::steady_clock::now() < m_end; }

private:
	std::chrono::steady_clock::time_point m_end;
};

// Calls `holds` until it returns true (then true) or `deadline` has passed
// (then false, after one last call). `holds` may do work of its own between
// checks, such as receiving for a few milliseconds; `poll` is the pause
// between calls.
template <typename Condition>
bool wait_until(Condition &&holds, std::chrono::milliseconds deadline = k_patience,
		std::chrono::milliseconds poll = std::chrono::milliseconds(5))
{
	const auto end = std::chrono::steady_clock::now() + deadline;
	for (;;) {
		if (holds())
			return true;
		if (std::chrono::steady_clock::now() >= end)
			return holds();
		std::this_thread::sleep_for(poll);
	}
}

} // namespace vxtest
