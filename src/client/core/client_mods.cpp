// Client-side mods: when they load, from which folders, what stops them;
// and the move of the old one-file-per-mod storage into the database.
#include "client/core/client.h"

#include <map>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "client/core/client_scripting.h"
#include "content/mod_configuration.h"
#include "storage/database_files.h"
#include "storage/mod_storage.h"

std::string Client::getBuiltinLuaPath()
{
	return porting::path_share + "/builtin";
}

std::string Client::getClientModsLuaPath()
{
	return porting::path_share + "/clientmods";
}

const ModSpec *Client::getModSpec(const std::string &modname) const
{
	for (const ModSpec &mod : m_mods)
		if (mod.name == modname)
			return &mod;
	return nullptr;
}

void Client::loadMods()
{
	if (m_mods_loaded)
		return;
	if (!g_settings->getBool("enable_client_modding"))
		return;
	if (m_csm_restriction_flags & CSM_RF_LOAD_CLIENT_MODS) {
		warningstream << "Client-provided mod loading is disabled by server." << std::endl;
		return;
	}

	// A state left by a load that failed half-way goes before the new one.
	m_env.setScript(nullptr);
	m_script.reset();
	m_mod_vfs = std::make_unique<ModVFS>();
	m_script = std::make_unique<ClientScripting>(this);
	m_env.setScript(m_script.get());
	m_script->setEnv(&m_env);

	m_mod_vfs->scanModSubfolder("*builtin*", getBuiltinLuaPath(), "");
	m_script->loadBuiltin();

	const std::string user_mods = porting::path_user + "/clientmods";
	const std::string shared_mods = getClientModsLuaPath();
	std::map<std::string, std::string> mod_folders;
	// The same folder twice would offer every mod twice.
	const std::string shared_abs = fs::AbsolutePath(shared_mods);
	if (shared_abs.empty() || shared_abs != fs::AbsolutePath(user_mods))
		mod_folders["share"] = shared_mods;
	mod_folders["mods"] = user_mods;

	ModConfiguration modconf;
	modconf.addModsFromConfig(user_mods + "/mods.conf", mod_folders);
	modconf.checkConflictsAndDeps();
	m_mods = modconf.getMods();

	if (!modconf.isConsistent()) {
		errorstream << modconf.getUnsatisfiedModsError() << std::endl;
		m_env.setScript(nullptr);
		m_script.reset();
		return;
	}

	infostream << "Client loading mods: ";
	for (const ModSpec &mod : m_mods)
		infostream << mod.name << " ";
	infostream << std::endl;

	// Every name is checked, and every file read, before any mod runs.
	for (const ModSpec &mod : m_mods) {
		mod.checkAndLog();
		m_mod_vfs->scanModSubfolder(mod.name, mod.path, "");
	}
	for (const ModSpec &mod : m_mods)
		m_script->loadModFromMemory(mod.name);

	m_mods_loaded = true;
	m_script->on_mods_loaded();

	if (!m_lua_objects) {
		infostream << "Client: no maker of the Lua objects of the player's view was given;"
				<< " client mods get no player, camera or minimap" << std::endl;
		return;
	}
	if (m_state == LC_Ready)
		m_script->on_client_ready(m_lua_objects, m_env.getLocalPlayer());
	if (m_camera)
		m_script->on_camera_ready(m_lua_objects, m_camera);
	if (m_minimap)
		m_script->on_minimap_ready(m_lua_objects, m_minimap);
}

void Client::runScriptStep(f32 dtime)
{
	if (m_mods_loaded && m_script)
		m_script->environment_step(dtime);
}

void Client::migrateModStorage()
{
	const std::string client_dir = porting::path_user + "/client";
	const std::string old_dir = client_dir + "/mod_storage";
	if (!fs::IsDir(old_dir))
		return;
	infostream << "Migrating client mod storage to SQLite3 database" << std::endl;

	ModStorageDatabaseFiles files(client_dir);
	std::vector<std::string> mods;
	files.listMods(&mods);
	// A file that cannot be read would be lost once the folder is put
	// aside: stop before anything is written, and keep the folder for the
	// user to mend.
	for (const std::string &mod : mods) {
		if (!files.canReadMod(mod)) {
			errorstream << "Client: could not read the client mod storage file \""
					<< old_dir << "/" << mod << "\"" << std::endl;
			throw BaseException("Could not finish migrating client mod storage");
		}
	}
	for (const std::string &mod : mods) {
		infostream << "Migrating client mod storage for mod " << mod << std::endl;
		std::unordered_map<std::string, std::string> entries;
		files.getModEntries(mod, &entries);
		for (const auto &[key, value] : entries)
			m_mod_storage_database->setModEntry(mod, key, value);
	}

	if (!fs::Rename(old_dir, old_dir + ".bak"))
		throw BaseException("Could not finish migrating client mod storage");
	infostream << "Finished migration of client mod storage" << std::endl;
}
