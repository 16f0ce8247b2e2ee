// One environment variable changed for as long as the object lives, then
// put back as it was, set or unset, however the test ends (a failed ASSERT
// returns early). Tests of one program share its environment: a variable a
// test leaves changed steers every later test of the same process.
//
//   vxtest::ScopedEnv drivers("ALSOFT_DRIVERS", "null");
//   vxtest::ScopedEnv no_language("LANGUAGE", nullptr); // unset meanwhile
//   vxtest::ScopedEnv language("LANGUAGE");             // kept as it is now
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vxtest
{

class ScopedEnv
{
public:
	// A null value unsets the variable.
	ScopedEnv(const char *name, const char *value) : m_name(name)
	{
		if (const char *old = std::getenv(name))
			m_saved = old;
		set(value);
	}
	ScopedEnv(const char *name, const std::string &value) : ScopedEnv(name, value.c_str()) {}
	// Unchanged for now: for a variable that the code under test sets.
	explicit ScopedEnv(const char *name) : m_name(name)
	{
		if (const char *old = std::getenv(name))
			m_saved = old;
	}
	~ScopedEnv()
	{
		set(m_saved ? m_saved->c_str() : nullptr);
	}
	ScopedEnv(const ScopedEnv &) = delete;
	ScopedEnv &operator=(const ScopedEnv &) = delete;

	// A new value meanwhile; the one from before the object still returns.
	void set(const char *value) const
	{
		if (value)
			::setenv(m_name.c_str(), value, 1);
		else
			::unsetenv(m_name.c_str());
	}
	void set(const std::string &value) const { set(value.c_str()); }

	const std::string &name() const { return m_name; }
	// The value from before the object, if there was one.
	const std::optional<std::string> &saved() const { return m_saved; }

private:
	std::string m_name;
	std::optional<std::string> m_saved;
};

} // namespace vxtest
