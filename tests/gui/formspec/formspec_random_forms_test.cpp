// Random form texts through the rebuild harness of formspec_fuzz.cpp, made
// from a fixed seed so that every run (and every machine) tries the same
// ones: every element name with random parameter counts and hostile values
// (escapes, brackets, separators, NaN, huge and negative numbers, invalid
// UTF-8, zero bytes), deep containers, and byte-level mutations of the
// committed corpus. Bounded by count and by time; nothing may crash or
// escape the rebuild. A libFuzzer run of the same harness
// (-DVX_FUZZ=ON under clang) searches further than this.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gui/formspec/formspec_menu.h"
#include "tests/support/fuzz_registry.h"
#include "tests/support/process.h"

namespace
{

vxtest::FuzzFunction rebuild_harness()
{
	for (const auto &[name, fn] : vxtest::fuzz_registry()) {
		if (std::strcmp(name, "formspec_rebuild") == 0)
			return fn;
	}
	return nullptr;
}

class FormGenerator
{
public:
	explicit FormGenerator(u32 seed) : m_rng(seed), m_names(GUIFormSpecMenu::elementNames())
	{
		m_names.insert(m_names.end(), {"formspec_version", "size", "invsize", "position", "anchor", "padding",
				"no_prepend", "real_coordinates", "nonsense", "", " image "});
	}

	std::string form()
	{
		std::string text;
		if (chance(3))
			text += "formspec_version[" + pick({"1", "2", "3", "6", "7", "13", "65538", "-1", "99999999999"}) + "]";
		if (chance(2))
			text += "size[" + number() + "," + number() + (chance(4) ? ",true" : "") + "]";
		const int elements = static_cast<int>(below(40));
		for (int i = 0; i < elements; ++i) {
			if (chance(30)) {
				// A deep stack of open containers.
				for (int d = 0, n = static_cast<int>(below(300)); d < n; ++d)
					text += "container[" + number() + "," + number() + "]";
				continue;
			}
			text += element();
		}
		if (chance(10))
			text.resize(below(text.size() + 1));
		return text;
	}

	// Flips, drops, doubles and splices bytes of a corpus input.
	std::string mutate(std::string text)
	{
		for (int i = 0, n = 1 + static_cast<int>(below(8)); i < n && !text.empty(); ++i) {
			const size_t at = below(text.size());
			switch (below(5)) {
			case 0:
				text[at] = static_cast<char>(below(256));
				break;
			case 1:
				text.erase(at, below(16));
				break;
			case 2:
				text.insert(at, text.substr(at, below(64)));
				break;
			case 3:
				text.insert(at, element());
				break;
			default:
				text.insert(at, 1, "[];,\\\0"[below(6)]);
				break;
			}
		}
		return text;
	}

private:
	std::string element()
	{
		std::string e = m_names[below(m_names.size())] + "[";
		const int params = chance(50) ? static_cast<int>(below(2000)) : static_cast<int>(below(12));
		for (int p = 0; p < params; ++p) {
			if (p)
				e += ';';
			e += parameter();
		}
		if (!chance(20))
			e += ']';
		return e;
	}

	std::string parameter()
	{
		switch (below(8)) {
		case 0:
			return number() + "," + number();
		case 1:
			return number();
		case 2:
			return pick({"#ff0000", "#12345678", "red", "#zz", "", "true", "false", "both", "neither"});
		case 3:
			return pick({"a.png", "form_cube.obj", "default:stone 99", "current_player;main;0", "text,align=right",
					"image,0=a.png", "color,span=2"});
		case 4:
			return pick({"<b>bold</b><action name=x>go</action>", "<style color=red", "</i>", "<img name=a.png>",
					"\\]\\;\\,", "\\", "\x1b(c@#ff0000)x", "\x1b(T@dom)y\x1b" "E"});
		case 5: {
			std::string bytes;
			for (size_t i = 0, n = below(24); i < n; ++i)
				bytes += static_cast<char>(below(256));
			return bytes;
		}
		case 6:
			return std::string(below(40) ? 1 : 100000, 'w');
		default:
			return pick({"0", "1", "2", "10,5", "nan,nan", "a,b,c,d,e"});
		}
	}

	std::string number()
	{
		return pick({"0", "1", "0.5", "-3", "12", "nan", "inf", "-inf", "1e30", "-1e30", "1e400", "2147483648",
				"", "x", "3.5e-40"});
	}

	std::string pick(std::initializer_list<const char *> choices)
	{
		return *(choices.begin() + below(choices.size()));
	}
	size_t below(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(m_rng) : 0; }
	bool chance(size_t one_in) { return below(one_in) == 0; }

	std::mt19937 m_rng;
	std::vector<std::string> m_names;
};

TEST(FormRandomInputs, RebuildSurvivesGeneratedAndMutatedForms)
{
	const vxtest::FuzzFunction harness = rebuild_harness();
	ASSERT_NE(harness, nullptr);
	struct DropFixture
	{
		~DropFixture()
		{
			for (auto drop : vxtest::fuzz_replay_drops())
				drop();
			vxtest::fuzz_replay_drops().clear();
		}
	} drop_fixture;

	std::vector<std::string> corpus;
	const std::filesystem::path dir = std::filesystem::path(vxtest::test_data_dir()) / "fuzz" / "formspec_rebuild";
	for (const auto &entry : std::filesystem::directory_iterator(dir))
		corpus.push_back(vxtest::read_file(entry.path()));
	ASSERT_FALSE(corpus.empty());

	FormGenerator generate(20261215);
	// Enough to reach every element with hostile values; the clock keeps a
	// slow sanitizer build inside its share of the run.
	const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	int tried = 0;
	for (; tried < 1500 && std::chrono::steady_clock::now() < until; ++tried) {
		const std::string text = tried % 3 == 2 ? generate.mutate(corpus[tried % corpus.size()]) : generate.form();
		SCOPED_TRACE("input " + std::to_string(tried));
		harness(reinterpret_cast<const uint8_t *>(text.data()), text.size());
		if (HasFailure())
			break;
	}
	EXPECT_GT(tried, 50);
	std::printf("%d random forms rebuilt\n", tried);
}

} // namespace
