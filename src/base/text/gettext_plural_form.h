// The plural rule of one gettext catalogue: how many plural forms it
// declares and which form a count takes. Built once, shared by every plural
// entry of its catalogue, never changed.
//
// The catalogue readers build it from the "Plural-Forms:" header line;
// tests and callers with a fixed rule may pass the rule as a callable.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "base/system/types.h"

class GettextPluralForm
{
public:
	typedef std::function<u32(u32)> Function;

	// Invalid: no forms, every count gives 0.
	GettextPluralForm() = default;

	// Valid when nplurals is not 0 and func is set; invalid otherwise.
	GettextPluralForm(size_t nplurals, Function func)
	{
		if (nplurals != 0 && func) {
			m_nplurals = nplurals;
			m_func = std::move(func);
		}
	}

	// The whole header line, "Plural-Forms: nplurals=N; plural=EXPR;".
	// A line it cannot use (wrong shape, an expression that does not parse
	// or leaves text over, 0 forms, nesting deeper than 64 levels of
	// parentheses, "!" or conditionals) gives an invalid object; nothing is
	// reported, the callers log their own warning.
	explicit GettextPluralForm(std::wstring_view header_line);

	size_t size() const { return m_nplurals; }
	explicit operator bool() const { return m_nplurals != 0; }

	// The index of the form for n; not checked against size(), the caller
	// falls back when it has no such form.
	u32 operator()(u32 n) const { return m_func ? m_func(n) : 0; }

private:
	size_t m_nplurals = 0;
	Function m_func;
};
