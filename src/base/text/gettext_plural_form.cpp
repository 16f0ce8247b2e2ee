// A recursive-descent parser, one function per precedence level, that
// compiles a C plural expression straight into postfix code evaluated with
// 32-bit wrapping arithmetic on a small fixed stack: evaluation allocates
// nothing and does not recurse, however long a chain of operators is. There
// is no tokenizer: every step trims white space from the text it hands on
// and gets back, and operators are matched as prefixes of what is left.
#include "base/text/gettext_plural_form.h"

#include <memory>
#include <vector>

#include "base/text/string.h"

namespace
{

enum class Op : u8
{
	Count, Const, Not, Mul, Div, Mod, Add, Sub,
	Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual, And, Or,
	// The conditional: JumpIfZero pops the condition and skips the first
	// branch; Jump skips the second branch after the first.
	JumpIfZero, Jump
};

struct Instruction
{
	Op op;
	// A binary operator whose right operand is the constant arg; plural
	// rules compare and divide by constants almost everywhere.
	bool immediate = false;
	u32 arg = 0; // the constant, or the jump target
};

// Nesting beyond this (parentheses, "!", conditionals) makes the line
// invalid, so hostile catalogues cannot exhaust the parser's stack.
constexpr int MAX_NESTING = 64;
// Values pending at once; with the nesting limit an expression needs at
// most a few hundred.
constexpr size_t MAX_STACK = 512;

class Program
{
public:
	explicit Program(std::vector<Instruction> code) : m_code(std::move(code)) {}

	u32 operator()(u32 n) const
	{
		u32 stack[MAX_STACK];
		size_t top = 0; // values on the stack
		const Instruction *code = m_code.data();
		const size_t size = m_code.size();
		for (size_t pc = 0; pc < size; pc++) {
			const Instruction &ins = code[pc];
			switch (ins.op) {
			case Op::Count: stack[top++] = n; continue;
			case Op::Const: stack[top++] = ins.arg; continue;
			case Op::Not: stack[top - 1] = stack[top - 1] == 0; continue;
			case Op::JumpIfZero:
				if (stack[--top] == 0)
					pc = ins.arg - 1;
				continue;
			case Op::Jump: pc = ins.arg - 1; continue;
			default: break;
			}
			const u32 r = ins.immediate ? ins.arg : stack[--top];
			u32 &l = stack[top - 1];
			switch (ins.op) {
			case Op::Mul: l = l * r; break;
			case Op::Div: l = r == 0 ? 0 : l / r; break;
			case Op::Mod: l = r == 0 ? 0 : l % r; break;
			case Op::Add: l = l + r; break;
			case Op::Sub: l = l - r; break;
			case Op::Less: l = l < r; break;
			case Op::LessEqual: l = l <= r; break;
			case Op::Greater: l = l > r; break;
			case Op::GreaterEqual: l = l >= r; break;
			case Op::Equal: l = l == r; break;
			case Op::NotEqual: l = l != r; break;
			case Op::And: l = l != 0 && r != 0; break;
			case Op::Or: l = l != 0 || r != 0; break;
			default: break;
			}
		}
		return stack[0];
	}

private:
	std::vector<Instruction> m_code;
};

struct Parsed
{
	bool ok;
	std::wstring_view rest; // the text left over
};

std::wstring_view trim_view(std::wstring_view s)
{
	while (!s.empty() && is_space_char(s.front()))
		s.remove_prefix(1);
	while (!s.empty() && is_space_char(s.back()))
		s.remove_suffix(1);
	return s;
}

struct BinaryOp
{
	std::wstring_view text;
	Op op;
};

// Reads a number as a base-10 unsigned conversion does: an optional sign
// directly before the digits ("-" negates modulo 2^32), a magnitude that
// saturates at 4294967295. Returns the characters consumed, 0 for no number.
size_t read_number(std::wstring_view s, u32 &value)
{
	size_t i = 0;
	bool negative = false;
	if (i < s.size() && (s[i] == L'+' || s[i] == L'-'))
		negative = s[i++] == L'-';
	const size_t digits = i;
	u64 magnitude = 0;
	for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; i++) {
		magnitude = magnitude * 10 + (s[i] - L'0');
		if (magnitude > 0xFFFFFFFFull)
			magnitude = 0x100000000ull; // saturated; stays above the limit
	}
	if (i == digits) {
		value = 0;
		return 0;
	}
	value = magnitude > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)magnitude;
	if (negative)
		value = 0u - value;
	return i;
}

class Parser
{
public:
	std::vector<Instruction> code;
	size_t max_stack = 0;

	Parsed parse_ternary(std::wstring_view s)
	{
		s = trim_view(s);
		static const BinaryOp ors[] = {{L"||", Op::Or}};
		Parsed cond = parse_ltr(s, ors, &Parser::parse_and);
		if (!cond.ok || !cond.rest.starts_with(L"?"))
			return cond;
		if (!enter())
			return fail(cond.rest);
		const size_t jump_if_zero = emit({Op::JumpIfZero}, -1);
		Parsed yes = parse_ternary(cond.rest.substr(1));
		if (!yes.ok || !yes.rest.starts_with(L":")) {
			leave();
			return fail(yes.rest);
		}
		const size_t jump = emit({Op::Jump}, 0);
		m_depth_values--; // the second branch starts where the first did
		code[jump_if_zero].arg = (u32)code.size();
		Parsed no = parse_ternary(yes.rest.substr(1));
		leave();
		if (!no.ok)
			return no;
		code[jump].arg = (u32)code.size();
		return no;
	}

private:
	typedef Parsed (Parser::*Level)(std::wstring_view);

	int m_nesting = 0;
	size_t m_depth_values = 0; // values pending when the code so far runs

	bool enter() { return ++m_nesting <= MAX_NESTING; }
	void leave() { --m_nesting; }

	static Parsed fail(std::wstring_view rest) { return {false, rest}; }

	// Appends one instruction that changes the number of pending values by
	// stack_change; returns its index.
	size_t emit(Instruction ins, int stack_change)
	{
		code.push_back(ins);
		m_depth_values += stack_change;
		if (m_depth_values > max_stack)
			max_stack = m_depth_values;
		return code.size() - 1;
	}

	template <size_t N>
	Parsed parse_ltr(std::wstring_view s, const BinaryOp (&ops)[N], Level next)
	{
		Parsed result = (this->*next)(s);
		if (!result.ok)
			return result;
		result.rest = trim_view(result.rest);
		while (!result.rest.empty()) {
			const BinaryOp *found = nullptr;
			for (const BinaryOp &op : ops) {
				if (result.rest.starts_with(op.text)) {
					found = &op;
					break;
				}
			}
			if (!found)
				break;
			const size_t code_before = code.size();
			const size_t depth_before = m_depth_values;
			Parsed operand = (this->*next)(trim_view(result.rest.substr(found->text.size())));
			if (!operand.ok) {
				// Drop the failed operand's code; the unread operator makes a
				// caller reject the text.
				code.resize(code_before);
				m_depth_values = depth_before;
				break;
			}
			if (code.size() == code_before + 1 && code.back().op == Op::Const) {
				// The operand was one constant: fold it into the operator.
				code.back() = Instruction{found->op, true, code.back().arg};
				m_depth_values--;
			} else {
				emit({found->op}, -1);
			}
			result.rest = trim_view(operand.rest);
		}
		return result;
	}

	Parsed parse_and(std::wstring_view s)
	{
		static const BinaryOp ops[] = {{L"&&", Op::And}};
		return parse_ltr(s, ops, &Parser::parse_equality);
	}

	Parsed parse_equality(std::wstring_view s)
	{
		static const BinaryOp ops[] = {{L"==", Op::Equal}, {L"!=", Op::NotEqual}};
		return parse_ltr(s, ops, &Parser::parse_comparison);
	}

	Parsed parse_comparison(std::wstring_view s)
	{
		static const BinaryOp ops[] = {{L"<=", Op::LessEqual}, {L">=", Op::GreaterEqual},
				{L"<", Op::Less}, {L">", Op::Greater}};
		return parse_ltr(s, ops, &Parser::parse_additive);
	}

	Parsed parse_additive(std::wstring_view s)
	{
		static const BinaryOp ops[] = {{L"+", Op::Add}, {L"-", Op::Sub}};
		return parse_ltr(s, ops, &Parser::parse_multiplicative);
	}

	Parsed parse_multiplicative(std::wstring_view s)
	{
		static const BinaryOp ops[] = {{L"*", Op::Mul}, {L"/", Op::Div}, {L"%", Op::Mod}};
		return parse_ltr(s, ops, &Parser::parse_negation);
	}

	Parsed parse_negation(std::wstring_view s)
	{
		s = trim_view(s);
		if (s.empty())
			return fail(s);
		if (s.front() != L'!')
			return parse_atomic(s);
		if (!enter())
			return fail(s);
		Parsed operand = parse_negation(s.substr(1));
		leave();
		if (operand.ok)
			emit({Op::Not}, 0);
		return operand;
	}

	Parsed parse_atomic(std::wstring_view s)
	{
		s = trim_view(s);
		if (s.starts_with(L"(")) {
			if (!enter())
				return fail(s);
			Parsed inner = parse_ternary(s.substr(1));
			leave();
			if (!inner.ok || !inner.rest.starts_with(L")"))
				return fail(inner.rest);
			return {true, trim_view(inner.rest.substr(1))};
		}
		if (s.starts_with(L"n")) {
			emit({Op::Count}, 1);
			return {true, trim_view(s.substr(1))};
		}
		// Text that is no number reads as 0 and consumes nothing: what
		// follows decides whether the expression stands.
		Instruction ins{Op::Const};
		const size_t used = read_number(s, ins.arg);
		emit(ins, 1);
		return {true, trim_view(s.substr(used))};
	}
};

} // namespace

GettextPluralForm::GettextPluralForm(std::wstring_view line)
{
	static constexpr std::wstring_view prefix = L"Plural-Forms: nplurals=";
	if (line.size() < prefix.size() || !line.starts_with(prefix) || line.back() != L';')
		return;

	std::wstring_view count_text = line.substr(prefix.size());
	while (!count_text.empty() && is_space_char(count_text.front()))
		count_text.remove_prefix(1);
	u32 nplurals = 0;
	read_number(count_text, nplurals);

	static constexpr std::wstring_view marker = L"plural=";
	const size_t at = line.find(marker);
	if (at == std::wstring_view::npos)
		return;
	const size_t from = at + marker.size();
	const std::wstring_view expr = trim_view(line.substr(from, line.size() - 1 - from));

	Parser parser;
	const Parsed parsed = parser.parse_ternary(expr);
	if (!parsed.ok || !parsed.rest.empty() || nplurals == 0 || parser.max_stack > MAX_STACK)
		return;
	m_nplurals = nplurals;
	m_func = Program(std::move(parser.code));
}
