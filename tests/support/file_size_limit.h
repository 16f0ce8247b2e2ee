// A disk that refuses to take more, for one process and one scope: while a
// FileSizeLimit exists no file of the process may grow beyond the given
// size, so writes SQLite needs beyond it fail as on a full disk (with
// EFBIG rather than ENOSPC, and without the signal that would end the
// process).
//
//   {
//       vxtest::FileSizeLimit full_disk(current_size_of_the_database);
//       map.save(MOD_STATE_WRITE_NEEDED);   // fails, the map remembers it
//   }
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

namespace vxtest
{

class FileSizeLimit
{
public:
	explicit FileSizeLimit(rlim_t bytes)
	{
		m_old_signal = signal(SIGXFSZ, SIG_IGN);
		getrlimit(RLIMIT_FSIZE, &m_old_limit);
		rlimit tight = m_old_limit;
		tight.rlim_cur = bytes;
		EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
	}
	~FileSizeLimit()
	{
		setrlimit(RLIMIT_FSIZE, &m_old_limit);
		signal(SIGXFSZ, m_old_signal);
	}
	FileSizeLimit(const FileSizeLimit &) = delete;
	FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
	rlimit m_old_limit{};
	void (*m_old_signal)(int) = nullptr;
};

} // namespace vxtest
