// The end of the store the mods' Lua states share.
#include <gtest/gtest.h>

#include <memory>

#include "script/api/mod_ipc_store.h"
#include "tests/support/log_capture.h"

TEST(ModIPCStore, DestroyedWhileLockedLogs)
{
	for (bool locked : {false, true}) {
		auto store = std::make_unique<ModIPCStore>();
		vxtest::LogCapture errors(LL_ERROR);
		if (locked)
			store->store_lock.lock_shared();
		store.reset();
		EXPECT_EQ(errors.lines(), locked ?
				std::vector<std::string>{"ModIPCStore::~ModIPCStore(): lock is still in use!"} :
				std::vector<std::string>{});
	}
}
