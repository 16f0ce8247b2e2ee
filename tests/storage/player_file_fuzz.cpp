// A player file of any bytes: the read fills the record or throws
// SerializationError or SettingNotFoundException; nothing else escapes and
// nothing reads past the text.
#include <sstream>

#include "base/system/exceptions.h"
#include "storage/database_files.h"
#include "tests/storage/bound_player.h"
#include "tests/support/fuzz.h"
#include "tests/support/temp_dir.h"

VX_FUZZ_TARGET(player_file)
{
	// The store makes its folder; only the reader runs after that.
	static vxtest::TempDir dir;
	static PlayerDatabaseFiles db(dir.path() + "/players");
	std::istringstream is(std::string((const char *)data, size), std::ios_base::binary);
	dbtest::BoundPlayer p("fuzz");
	try {
		db.deSerialize(&p.record, is, "fuzz", &p.sao);
	} catch (const SerializationError &) {
	} catch (const SettingNotFoundException &) {
	}
	return 0;
}
