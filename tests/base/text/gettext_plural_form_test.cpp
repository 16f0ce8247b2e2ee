#include <gtest/gtest.h>

#include <sstream>

#include "base/text/gettext_plural_form.h"
#include "tests/support/process.h"

namespace
{

GettextPluralForm rule(const std::wstring &expr, int nplurals = 3)
{
	return GettextPluralForm(L"Plural-Forms: nplurals=" + std::to_wstring(nplurals) +
			L"; plural=" + expr + L";");
}

} // namespace

TEST(GettextPluralForm, ExpressionsAndTheirValues)
{
	struct Case
	{
		const wchar_t *line;
		size_t size;
		std::vector<std::pair<u32, u32>> values; // count, form
	} cases[] = {
		{L"", 0, {{0, 0}, {1, 0}}},
		{L"Plural-Forms: nplurals=2; plural=1;", 2, {{0, 1}, {1, 1}, {77, 1}}},
		{L"Plural-Forms: nplurals=2; plural=n != 1;", 2, {{1, 0}, {0, 1}, {2, 1}}},
		{L"Plural-Forms: nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : n != 0 ? 1 : 2;", 3,
				{{0, 2}, {102, 1}, {111, 1}, {21, 0}}},
		{L"Plural-Forms: nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 "
				L"&& (n%100<10 || n%100>=20) ? 1 : 2;", 3,
				{{104, 1}, {111, 2}, {112, 2}, {121, 0}, {122, 1}}},
		{L"Plural-Forms: nplurals=3; plural= (n-1+1)<=1 ? n||1?0:1 : 1?(!!2):2;", 3,
				{{0, 0}, {1, 0}, {2, 1}}},
		{L"Plural-Forms: nplurals=2; plural=4/n;", 2, {{0, 0}, {1, 4}}},
		{L"Plural-Forms: nplurals=2; plural=7%n;", 2, {{0, 0}, {3, 1}}},
		// Left-associative chains, right-associative conditionals.
		{L"Plural-Forms: nplurals=9; plural=7-2-1;", 9, {{0, 4}}},
		{L"Plural-Forms: nplurals=9; plural=n ? 1 : n+1 ? 2 : 3;", 9, {{0, 2}, {5, 1}}},
		{L"Plural-Forms: nplurals=9; plural=n ? n-1 ? 3 : 4 : 5;", 9, {{0, 5}, {1, 4}, {2, 3}}},
		{L"Plural-Forms: nplurals=9; plural=n<=1;", 9, {{1, 1}, {2, 0}}},
		{L"Plural-Forms: nplurals=9; plural=(n==1) + (n>=5)*2 + !(n<3);", 9,
				{{1, 1}, {3, 1}, {4, 1}, {5, 3}}},
		// An atom that is no number reads as 0.
		{L"Plural-Forms: nplurals=9; plural=();", 9, {{3, 0}}},
		{L"Plural-Forms: nplurals=9; plural=n ? : 1;", 9, {{0, 1}, {4, 0}}},
		{L"Plural-Forms: nplurals=9; plural=(n+);", 9, {{4, 4}}},
		// 32-bit wrapping and saturation of numbers.
		{L"Plural-Forms: nplurals=9; plural=-1;", 9, {{0, 4294967295u}}},
		{L"Plural-Forms: nplurals=9; plural=n-1;", 9, {{0, 4294967295u}}},
		{L"Plural-Forms: nplurals=9; plural=99999999999;", 9, {{0, 4294967295u}}},
		{L"Plural-Forms: nplurals=9; plural=n*n;", 9, {{65536, 0}, {65537, 131073}}},
		// The value is not held to size().
		{L"Plural-Forms: nplurals=2; plural=n;", 2, {{5, 5}}},
		// Blanks anywhere between tokens, U+3000 among them; none needed.
		{L"Plural-Forms: nplurals= 2;plural=\u3000n\u3000!=\t1 ;", 2, {{1, 0}, {2, 1}}},
		{L"Plural-Forms: nplurals=2; plural=n!=1&&n<5;", 2, {{1, 0}, {4, 1}, {5, 0}}},
		// A no-break space is no blank: the text left over spoils the line.
		{L"Plural-Forms: nplurals=2; plural=n\u00a0!= 1;", 0, {{2, 0}}},
		// Invalid shapes.
		{L"Plural-Forms: nplurals=2; plural=n != 1", 0, {{2, 0}}},
		{L"Plural-Forms: nplurals=0; plural=n != 1;", 0, {{2, 0}}},
		{L"Plural-Forms:  nplurals=2; plural=n != 1;", 0, {{2, 0}}},
		{L"plural-forms: nplurals=2; plural=n != 1;", 0, {{2, 0}}},
		{L"Plural-Forms: nplurals=2; plurals=n;", 0, {{2, 0}}},
		{L"Plural-Forms: nplurals=2; plural=n;x;", 0, {{2, 0}}},
		{L"Plural-Forms: nplurals=2; plural=n );", 0, {{2, 0}}},
		{L"Plural-Forms: nplurals=2; plural=n +;", 0, {{2, 0}}},
		{L"Plural-Forms: nplurals=2; plural=n ||;", 0, {{2, 0}}},
		{L"Plural-Forms: nplurals=2; plural=n ?;", 0, {{2, 0}}},
		{L"Plural-Forms: nplurals=2; plural=n ? 1 :;", 0, {{2, 0}}},
		{L"Plural-Forms: nplurals=2; plural=n ? (n : 1;", 0, {{2, 0}}},
		{L"Plural-Forms: nplurals=2; plural=n+);", 0, {{2, 0}}},
		{L"Plural-Forms: nplurals=2; plural=!;", 0, {{2, 0}}},
		{L"Plural-Forms: nplurals=2; plural=nn;", 0, {{2, 0}}},
	};
	for (const Case &c : cases) {
		const GettextPluralForm form{std::wstring_view(c.line)};
		SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
		EXPECT_EQ(form.size(), c.size);
		EXPECT_EQ((bool)form, c.size != 0);
		for (const auto &[n, expected] : c.values)
			EXPECT_EQ(form(n), expected) << "count " << n;
	}
}

TEST(GettextPluralForm, DeepNestingIsInvalidWithoutExhaustingTheStack)
{
	const std::wstring opens(100000, L'(');
	EXPECT_EQ(rule(opens + L"n" + std::wstring(100000, L')')).size(), 0u);
	EXPECT_EQ(rule(opens).size(), 0u);
	EXPECT_EQ(rule(std::wstring(100000, L'!') + L"n").size(), 0u);
	std::wstring conditionals;
	for (int i = 0; i < 100000; i++)
		conditionals += L"n ? 1 : ";
	EXPECT_EQ(rule(conditionals + L"2").size(), 0u);

	// 64 levels still parse; long flat chains are no nesting at all.
	const GettextPluralForm deep = rule(std::wstring(64, L'(') + L"n" + std::wstring(64, L')'));
	EXPECT_EQ(deep.size(), 3u);
	EXPECT_EQ(deep(2), 2u);
	EXPECT_EQ(rule(std::wstring(65, L'(') + L"n" + std::wstring(65, L')')).size(), 0u);
	std::wstring chain = L"n";
	for (int i = 0; i < 100000; i++)
		chain += L"+1";
	const GettextPluralForm flat = rule(chain);
	ASSERT_EQ(flat.size(), 3u);
	EXPECT_EQ(flat(5), 100005u);
}

// The plural rules of the GNU gettext manual's language table, one to six
// forms, against Python's own translation of C plural expressions.
TEST(GettextPluralForm, AgreesWithPythonGettext)
{
	const std::vector<std::pair<int, std::string>> rules = {
		{1, "0"},
		{2, "n != 1"},
		{2, "n>1"},
		{3, "n%10==1 && n%100!=11 ? 0 : n != 0 ? 1 : 2"},
		{3, "n==1 ? 0 : n==2 ? 1 : 2"},
		{3, "n==1 ? 0 : (n==0 || (n%100 > 0 && n%100 < 20)) ? 1 : 2"},
		{3, "n%10==1 && n%100!=11 ? 0 : n%10>=2 && (n%100<10 || n%100>=20) ? 1 : 2"},
		{3, "n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2"},
		{3, "(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2"},
		{3, "n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2"},
		{4, "n%100==1 ? 0 : n%100==2 ? 1 : n%100==3 || n%100==4 ? 2 : 3"},
		{6, "n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5"},
	};
	std::vector<std::string> args;
	for (const auto &r : rules)
		args.push_back(r.second);
	const vxtest::ProcessResult oracle = vxtest::run_process("/usr/bin/python3",
			[&] {
				std::vector<std::string> a{vxtest::source_dir() + "/tests/tools/plural_oracle.py"};
				a.insert(a.end(), args.begin(), args.end());
				return a;
			}());
	ASSERT_TRUE(oracle.exited && oracle.exit_status == 0) << oracle.err;

	std::istringstream lines(oracle.out);
	std::string word;
	size_t index = 0, checked = 0;
	std::unique_ptr<GettextPluralForm> form;
	while (lines >> word) {
		if (word == "expr") {
			lines >> index;
			ASSERT_LT(index, rules.size());
			const std::string &expr = rules[index].second;
			form = std::make_unique<GettextPluralForm>(
					rule(std::wstring(expr.begin(), expr.end()), rules[index].first));
			ASSERT_EQ(form->size(), (size_t)rules[index].first) << expr;
			continue;
		}
		const u32 n = (u32)std::stoul(word);
		u32 expected;
		lines >> expected;
		ASSERT_EQ((*form)(n), expected) << rules[index].second << " for " << n;
		checked++;
	}
	EXPECT_EQ(checked, rules.size() * 12001);
}
