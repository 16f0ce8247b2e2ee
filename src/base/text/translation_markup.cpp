#include "base/text/translation_markup.h"

#include <vector>

#include "base/system/log.h"
#include "base/text/string.h"
#include "base/text/translation.h"

namespace
{

constexpr wchar_t MARKUP_ESC = L'\x1b';

// Arguments hold translatable strings which hold arguments: each level
// recurses, so text from a server must not choose the depth. Real text
// nests a few levels; deeper markup is dropped.
constexpr unsigned MAX_MARKUP_NESTING = 100;

struct Context
{
	Translations *tr;
	unsigned depth = 0;
	bool reported_nesting = false;
};

// Reads the escape sequence at s[i] (an MARKUP_ESC) and returns its parameters;
// i moves past the sequence. Forms: MARKUP_ESC "(" parameters ")", where a
// backslash makes the next character part of the parameters, and MARKUP_ESC with
// one character; an MARKUP_ESC at the very end has empty parameters.
std::wstring_view read_escape(std::wstring_view s, size_t &i)
{
	i++;
	if (i >= s.size())
		return {};
	if (s[i] != L'(')
		return s.substr(i++, 1);
	const size_t start = ++i;
	while (i < s.size() && s[i] != L')') {
		if (s[i] == L'\\')
			i++;
		i++;
	}
	if (i >= s.size()) {
		// No closing ")": the parameters run to the end.
		i = s.size();
		return s.substr(start);
	}
	return s.substr(start, i++ - start);
}

// Splits the parameters at each "@" not escaped by a backslash; escapes
// stay in the parts as they are. The first part is the kind.
std::vector<std::wstring_view> split_parameters(std::wstring_view params)
{
	std::vector<std::wstring_view> parts;
	size_t start = 0;
	for (size_t j = 0; j < params.size(); j++) {
		if (params[j] == L'\\') {
			j++;
		} else if (params[j] == L'@') {
			parts.push_back(params.substr(start, j - start));
			start = j + 1;
		}
	}
	parts.push_back(params.substr(std::min(start, params.size())));
	return parts;
}

// Skips one argument that is nested too deeply, up to and including its
// own MARKUP_ESC "E", without recursing: a stack of what each open level is
// (false: argument text, true: the source text of a translatable string).
void skip_argument(std::wstring_view s, size_t &i)
{
	std::vector<bool> in_source{false};
	while (i < s.size() && !in_source.empty()) {
		if (s[i] != MARKUP_ESC) {
			i++;
			continue;
		}
		const std::wstring_view kind = split_parameters(read_escape(s, i))[0];
		if (kind == L"E")
			in_source.pop_back();
		else if (kind == L"T" && !in_source.back())
			in_source.push_back(true);
		else if (kind == L"F" && in_source.back())
			in_source.push_back(false);
	}
}

void translate_all(std::wstring_view s, size_t &i, Context &ctx, std::wstring &res);

// Resolves one translatable string whose start sequence (split into parts)
// was just read; i stands after it and moves past its MARKUP_ESC "E".
void translate_one(std::wstring_view s, size_t &i, Context &ctx,
		const std::vector<std::wstring_view> &parts, std::wstring &res)
{
	const std::wstring domain(parts.size() > 1 ? parts[1] : std::wstring_view());

	bool use_plural = false;
	u32 number = 0;
	if (parts.size() > 2 && !parts[2].empty()) {
		use_plural = true;
		for (const wchar_t c : parts[2]) {
			if (c < L'0' || c > L'9') {
				use_plural = false;
				break;
			}
			number = number * 10 + (u32)(c - L'0');
			// Keeps the number below 2000000 with its last six digits.
			if (number >= 2000000)
				number = 1000000 + number % 1000000;
		}
	}

	std::wstring source;
	std::vector<std::wstring> args;
	while (i < s.size()) {
		if (s[i] != MARKUP_ESC) {
			if (s[i] == L'@')
				source.append(L"@@");
			else
				source.push_back(s[i]);
			i++;
			continue;
		}
		const std::wstring_view params = read_escape(s, i);
		const std::wstring_view kind = split_parameters(params)[0];
		if (kind == L"E")
			break;
		if (kind == L"F") {
			if (args.size() < 9) {
				source.push_back(L'@');
				source.push_back((wchar_t)(L'1' + args.size()));
			} else {
				errorstream << "Ignoring too many arguments to translation" << std::endl;
			}
			std::wstring arg;
			if (ctx.depth >= MAX_MARKUP_NESTING) {
				if (!ctx.reported_nesting) {
					errorstream << "Ignoring translation markup nested deeper than "
							<< MAX_MARKUP_NESTING << " levels" << std::endl;
					ctx.reported_nesting = true;
				}
				skip_argument(s, i);
			} else {
				ctx.depth++;
				translate_all(s, i, ctx, arg);
				ctx.depth--;
			}
			args.push_back(std::move(arg));
			continue;
		}
		errorstream << "Ignoring escape sequence '" << wide_to_utf8(params)
				<< "' in translation" << std::endl;
	}

	const std::wstring &translated = !ctx.tr ? source :
			use_plural ? ctx.tr->getPluralTranslation(domain, source, number) :
			ctx.tr->getTranslation(domain, source);

	for (size_t j = 0; j < translated.size(); j++) {
		const wchar_t c = translated[j];
		if (c != L'@' || j + 1 == translated.size()) {
			res.push_back(c);
			continue;
		}
		const wchar_t next = translated[++j];
		if (next == L'@') {
			res.push_back(L'@');
			continue;
		}
		const long index = (long)next - (long)L'1';
		if (index >= 0 && (size_t)index < args.size())
			res.append(args[index]);
		else
			errorstream << "Ignoring out-of-bounds argument escape sequence in translation"
					<< std::endl;
	}
}

// Resolves from i to the end of the text or to an MARKUP_ESC "E" of its own
// level, which it consumes.
void translate_all(std::wstring_view s, size_t &i, Context &ctx, std::wstring &res)
{
	res.clear();
	while (i < s.size()) {
		if (s[i] != MARKUP_ESC) {
			res.push_back(s[i++]);
			continue;
		}
		const size_t start = i;
		const std::vector<std::wstring_view> parts = split_parameters(read_escape(s, i));
		if (parts[0] == L"E")
			return;
		if (parts[0] == L"T") {
			translate_one(s, i, ctx, parts, res);
			continue;
		}
		res.append(s.substr(start, i - start));
	}
}

} // namespace

std::wstring translate_string(std::wstring_view s, Translations *tr)
{
	Context ctx{tr};
	std::wstring res;
	size_t i = 0;
	translate_all(s, i, ctx, res);
	return res;
}

std::wstring translate_string(std::wstring_view s)
{
	return translate_string(s, &client_translations);
}
