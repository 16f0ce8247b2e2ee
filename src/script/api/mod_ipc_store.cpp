#include "script/api/mod_ipc_store.h"

#include "base/system/log.h"

ModIPCStore::~ModIPCStore()
{
	if (store_lock.try_lock())
		store_lock.unlock();
	else
		errorstream << "ModIPCStore::~ModIPCStore(): lock is still in use!" << std::endl;
}
