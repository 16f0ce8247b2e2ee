// The clipboard operator on real X11 selections (xclip reads what it put
// there and puts text for it to fetch), and on SDL's in-process copy when
// the video driver has no clipboard of its own.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/os/os_operator.h"
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#if defined(VX_TEST_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

#if defined(VX_TEST_ASAN)
// libdbus, which SDL's X11 video opens for input methods and screen savers,
// keeps a buffer for the life of the process even after SDL_Quit; so does
// Mesa's software rasteriser for the GL contexts of the window tests.
extern "C" const char *__lsan_default_suppressions()
{
	return "leak:libdbus-1.so\nleak:swrast_dri.so\n";
}
#endif

namespace engine
{
namespace
{

// SDL 2.26 never frees its in-process copy of the primary selection (its
// video shutdown frees only the clipboard's): texts handed to it are kept
// out of LeakSanitizer's report.
class SdlKeptAllocations
{
public:
	SdlKeptAllocations()
	{
#if defined(VX_TEST_ASAN)
		__lsan_disable();
#endif
	}
	~SdlKeptAllocations()
	{
#if defined(VX_TEST_ASAN)
		__lsan_enable();
#endif
	}
};

// Starts SDL's video subsystem with the named driver; the whole of SDL is
// shut down at the end, so nothing it opened (its D-Bus connection) stays.
class SdlVideoSession
{
public:
	explicit SdlVideoSession(const char *driver)
	{
		SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
		started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
	}
	~SdlVideoSession() { SDL_Quit(); }
	bool started;
};

// UTF-8 beyond ASCII: a two-byte, a three-byte and a four-byte character.
const char k_clip_text[] = "Stein \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x8C\xB2 end";

struct SelectionKind
{
	const char *xclip_name;
	void (COSOperator::*copy)(const c8 *);
	const c8 *(COSOperator::*fetch)();
};

const SelectionKind k_selections[] = {
	{"clipboard", &COSOperator::copyToClipboard, &COSOperator::getTextFromClipboard},
	{"primary", &COSOperator::copyToPrimarySelection, &COSOperator::getTextFromPrimarySelection},
};

class X11SelectionTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		session = std::make_unique<SdlVideoSession>("x11");
		ASSERT_TRUE(session->started) << SDL_GetError();
	}
	void TearDown() override { session.reset(); }

	std::unique_ptr<SdlVideoSession> session;

	// xclip asks this process for the selection, so SDL must answer while
	// xclip waits.
	static vxtest::ProcessResult read_with_xclip(const char *selection,
			const char *target = nullptr)
	{
		auto reading = std::async(std::launch::async, [selection, target] {
			std::vector<std::string> args{"-o", "-selection", selection};
			if (target)
				args.insert(args.end(), {"-t", target});
			return vxtest::run_process("xclip", args, {.timeout_s = 30});
		});
		while (reading.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
			SDL_PumpEvents();
		return reading.get();
	}

	// SDL's X11 backend sometimes answers a request that comes within tens
	// of milliseconds of taking a selection with "no such target" (seen on
	// a fast machine: the first reads fail, the later ones give the text).
	// A reader asks again until the text arrives; text that never does
	// still fails. On a machine up for long the refusals went on for
	// more than 5 s: it waits up to 20.
	static vxtest::ProcessResult read_until_text(const char *selection)
	{
		vxtest::ProcessResult r;
		vxtest::wait_until([&] {
			r = read_with_xclip(selection);
			return r.exited && r.exit_status == 0 && r.out == k_clip_text;
		}, std::chrono::milliseconds(20000));
		if (!(r.exited && r.exit_status == 0 && r.out == k_clip_text)) {
			// Tells "nobody owns the selection" (the X server did not take
			// SDL's claim) from "SDL owns it but answered no".
			const vxtest::ProcessResult targets = read_with_xclip(selection, "TARGETS");
			r.err += "\nthe selection's targets: [" + targets.out + "] " + targets.err;
		}
		return r;
	}
};

TEST_F(X11SelectionTest, CopiedTextIsWhatXclipReads)
{
	for (const SelectionKind &kind : k_selections) {
		SCOPED_TRACE(kind.xclip_name);
		COSOperator *op = new COSOperator();
		(op->*kind.copy)(k_clip_text);
		vxtest::ProcessResult r = read_until_text(kind.xclip_name);
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		EXPECT_EQ(r.out, k_clip_text);

		// Empty and null texts leave the selection as it is.
		(op->*kind.copy)("");
		(op->*kind.copy)(nullptr);
		r = read_until_text(kind.xclip_name);
		EXPECT_EQ(r.out, k_clip_text) << r.err;
		op->drop();
	}
}

TEST_F(X11SelectionTest, TextXclipOffersIsFetched)
{
	vxtest::TempDir dir;
	dir.write("offer.txt", k_clip_text);
	for (const SelectionKind &kind : k_selections) {
		SCOPED_TRACE(kind.xclip_name);
		// -quiet keeps xclip in the foreground, serving until it is killed.
		vxtest::BackgroundProcess xclip("xclip",
				{"-quiet", "-i", "-selection", kind.xclip_name, dir.file("offer.txt")});
		COSOperator *op = new COSOperator();
		std::string fetched;
		EXPECT_TRUE(vxtest::wait_until([&] {
			const c8 *text = (op->*kind.fetch)();
			fetched = text ? text : "";
			return fetched == k_clip_text;
		})) << fetched;
		// A second fetch gives a fresh buffer and releases the first
		// (LeakSanitizer reports it otherwise).
		const c8 *again = (op->*kind.fetch)();
		ASSERT_NE(again, nullptr);
		EXPECT_STREQ(again, k_clip_text);
		op->drop();
	}
}

TEST(OffscreenSelectionTest, InProcessCopyRoundTrips)
{
	SdlVideoSession session("offscreen");
	ASSERT_TRUE(session.started) << SDL_GetError();
	for (const SelectionKind &kind : k_selections) {
		SCOPED_TRACE(kind.xclip_name);
		COSOperator *op = new COSOperator();
		{
			SdlKeptAllocations kept;
			(op->*kind.copy)(k_clip_text);
			(op->*kind.copy)("");
		}
		EXPECT_STREQ((op->*kind.fetch)(), k_clip_text);
		{
			SdlKeptAllocations kept;
			(op->*kind.copy)("second");
		}
		EXPECT_STREQ((op->*kind.fetch)(), "second");
		op->drop();
	}
}

} // namespace
} // namespace engine
