// Loading translation catalogues and looking texts up: a 5,000-entry
// catalogue with plurals read from ".po" text and from a ".mo" binary, each
// beside the cost of merely converting the file's text to wide characters
// (the floor any reader pays); lookups; and one plural rule evaluated by
// the compiled expression beside the same rule written in C++.
#include <benchmark/benchmark.h>

#include <map>

#include "base/text/gettext_plural_form.h"
#include "base/text/string.h"
#include "base/text/translation.h"

namespace
{

constexpr int ENTRIES = 5000;
const wchar_t *const RULE = L"Plural-Forms: nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : "
		L"n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;";

u32 native_rule(u32 n)
{
	return n % 10 == 1 && n % 100 != 11 ? 0 : n % 10 >= 2 && n % 10 <= 4 &&
			(n % 100 < 10 || n % 100 >= 20) ? 1 : 2;
}

// Every fifth entry has three plural forms.
struct Catalogue
{
	std::string po;
	std::string mo;
	size_t po_lines = 0;
};

void put_u32(std::string &out, size_t at, u32 v)
{
	for (int i = 0; i < 4; i++)
		out[at + i] = (char)(v >> (8 * i));
}

const Catalogue &catalogue()
{
	static const Catalogue cat = [] {
		Catalogue c;
		std::map<std::string, std::string> mo_entries;
		const std::string header = "Content-Type: text/plain; charset=UTF-8\n"
				"Plural-Forms: nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : n%10>=2 && "
				"n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;\n";
		c.po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
				"\"Plural-Forms: nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : n%10>=2 && "
				"n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;\\n\"\n\n";
		mo_entries[""] = header;
		for (int i = 0; i < ENTRIES; i++) {
			const std::string id = "Item number " + std::to_string(i) + " of the shop";
			if (i % 5 == 0) {
				c.po += "msgid \"" + id + "\"\nmsgid_plural \"" + id + "s\"\n";
				std::string forms;
				for (int f = 0; f < 3; f++) {
					const std::string form = "Gegenstand " + std::to_string(i) + " Form " +
							std::to_string(f);
					c.po += "msgstr[" + std::to_string(f) + "] \"" + form + "\"\n";
					forms += form + (f < 2 ? std::string(1, '\0') : "");
				}
				mo_entries[id + '\0' + id + "s"] = forms;
			} else {
				const std::string str = "Gegenstand Nummer " + std::to_string(i) + " im Laden";
				c.po += "msgid \"" + id + "\"\nmsgstr \"" + str + "\"\n";
				mo_entries[id] = str;
			}
			c.po += "\n";
		}
		for (char ch : c.po)
			c.po_lines += ch == '\n';

		// A little-endian binary catalogue without a hash table.
		const size_t n = mo_entries.size();
		std::string &mo = c.mo;
		mo.assign(28 + 16 * n, '\0');
		put_u32(mo, 0, 0x950412de);
		put_u32(mo, 8, (u32)n);
		put_u32(mo, 12, 28);
		put_u32(mo, 16, (u32)(28 + 8 * n));
		size_t i = 0;
		for (const auto &[src, dst] : mo_entries) {
			put_u32(mo, 28 + 8 * i, (u32)src.size());
			put_u32(mo, 32 + 8 * i, (u32)mo.size());
			mo += src + '\0';
			put_u32(mo, 28 + 8 * (n + i), (u32)dst.size());
			put_u32(mo, 32 + 8 * (n + i), (u32)mo.size());
			mo += dst + '\0';
			i++;
		}
		return c;
	}();
	return cat;
}

// The same catalogue as text (items: lines) or binary (items: entries).
struct Format
{
	const char *name;
	const std::string Catalogue::*data;
	bool binary;
};
const Format PO{"shop.de.po", &Catalogue::po, false};
const Format MO{"shop.de.mo", &Catalogue::mo, true};

size_t items(const Catalogue &c, const Format &f)
{
	return f.binary ? ENTRIES + 1 : c.po_lines;
}

void BM_Load(benchmark::State &state, const Format &f)
{
	const Catalogue &c = catalogue();
	for (auto _ : state) {
		Translations tr;
		tr.loadTranslation(f.name, c.*f.data);
		benchmark::DoNotOptimize(tr);
	}
	state.SetItemsProcessed(state.iterations() * items(c, f));
	state.SetLabel(f.binary ? "items = .mo entries" : "items = .po lines");
}
BENCHMARK_CAPTURE(BM_Load, po, PO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, mo, MO)->Unit(benchmark::kMillisecond);

void BM_Widen(benchmark::State &state, const Format &f)
{
	const Catalogue &c = catalogue();
	for (auto _ : state)
		benchmark::DoNotOptimize(utf8_to_wide(c.*f.data));
	state.SetItemsProcessed(state.iterations() * items(c, f));
	state.SetLabel("floor: the conversion alone");
}
BENCHMARK_CAPTURE(BM_Widen, po, PO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Widen, mo, MO)->Unit(benchmark::kMillisecond);

const Translations &loaded()
{
	static const Translations tr = [] {
		Translations t;
		t.loadTranslation("shop.de.mo", catalogue().mo);
		return t;
	}();
	return tr;
}

void BM_GetTranslation(benchmark::State &state)
{
	const Translations &tr = loaded();
	std::vector<std::wstring> ids;
	for (int i = 1; i < ENTRIES; i += 5)
		ids.push_back(L"Item number " + std::to_wstring(i) + L" of the shop");
	const std::wstring domain = L"shop";
	size_t i = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(&tr.getTranslation(domain, ids[i++ % ids.size()]));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetTranslation);

void BM_GetPluralTranslation(benchmark::State &state)
{
	const Translations &tr = loaded();
	std::vector<std::wstring> ids;
	for (int i = 0; i < ENTRIES; i += 5)
		ids.push_back(L"Item number " + std::to_wstring(i) + L" of the shops");
	const std::wstring domain = L"shop";
	u32 n = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(&tr.getPluralTranslation(domain, ids[n % ids.size()], n));
		n++;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPluralTranslation);

void BM_PluralRuleCompiled(benchmark::State &state)
{
	const GettextPluralForm form{std::wstring_view(RULE)};
	u32 n = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(form(n++));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PluralRuleCompiled);

void BM_PluralRuleNative(benchmark::State &state)
{
	u32 n = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(n);
		benchmark::DoNotOptimize(native_rule(n++));
	}
	state.SetItemsProcessed(state.iterations());
	state.SetLabel("limit: the rule in C++");
}
BENCHMARK(BM_PluralRuleNative);

} // namespace
BENCHMARK_MAIN();
