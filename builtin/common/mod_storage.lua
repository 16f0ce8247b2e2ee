-- core.get_mod_storage() hands the calling mod its own storage; it is
-- asked for while the mod loads, when the engine knows which mod runs. A
-- name may still be given (the game layer reports that form as
-- deprecated).
local storage_of = core.get_mod_storage
if storage_of then
	function core.get_mod_storage(name)
		if name == nil then
			name = core.get_current_modname and core.get_current_modname()
			if not name then
				error("core.get_mod_storage: call it while your mod loads (in init.lua)", 2)
			end
		end
		return storage_of(name)
	end
end
