// The plural rule of one gettext catalogue: how many plural forms it
// declares and which form a count takes. Built once, shared by every plural
// entry of its catalogue, never changed.
//
// Made from the rule as a callable here; the catalogue readers make it from
// the "Plural-Forms:" header line.
#pragma once

#include <cstddef>
#include <functional>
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

	size_t size() const { return m_nplurals; }
	explicit operator bool() const { return m_nplurals != 0; }

	// The index of the form for n; not checked against size(), the caller
	// falls back when it has no such form.
	u32 operator()(u32 n) const { return m_func ? m_func(n) : 0; }

private:
	size_t m_nplurals = 0;
	Function m_func;
};
