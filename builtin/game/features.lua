-- What this engine offers that a mod may ask about before using it.
core.features = {
	delayed_calls_in_due_order = true,
	chat_command_override = true,
	privilege_change_callbacks = true,
	data_only_deserialize = true,
	mod_storage_of_loading_mod = true,
	translation_markup = true,
	owner_holds_admin_privileges = true,
}

-- Whether every feature asked for is there: a name, or a set of names.
-- The second result is the set of missing ones.
function core.has_feature(asked)
	if type(asked) == "string" then
		asked = {[asked] = true}
	end
	local missing = {}
	local all = true
	for name in pairs(asked) do
		if not core.features[name] then
			missing[name] = true
			all = false
		end
	end
	return all, missing
end
