-- Metatables that travel between Lua states. The value packer writes the
-- name of a table's metatable when it packs the table and looks the name
-- up when it unpacks it, so both states must know the pair.
core.known_metatables = core.known_metatables or {}

-- Registers the metatable under the name, in every state that runs this.
-- A name or a metatable stands for one partner only: anything else would
-- make a value come back with another type than it left with.
function core.register_portable_metatable(name, metatable)
	if type(name) ~= "string" or name == "" then
		error("core.register_portable_metatable: the name must be a non-empty string", 2)
	end
	if type(metatable) ~= "table" then
		error("core.register_portable_metatable: the metatable of '" .. name ..
			"' must be a table, not a " .. type(metatable), 2)
	end
	local known = core.known_metatables
	if known[name] ~= nil and known[name] ~= metatable then
		error("core.register_portable_metatable: the name '" .. name ..
			"' is taken by another metatable", 2)
	end
	if known[metatable] ~= nil and known[metatable] ~= name then
		error("core.register_portable_metatable: the metatable is registered as '" ..
			tostring(known[metatable]) .. "' already", 2)
	end
	known[name] = metatable
	known[metatable] = name
end
