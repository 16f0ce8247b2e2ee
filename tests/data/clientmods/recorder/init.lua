-- Every client callback list gets one callback that records its arguments
-- and answers recorder.answers[label]: a value, "error" to fail, or
-- "yield" to try to yield across the engine.
recorder = {calls = {}, answers = {}}

local function record(label)
	return function(...)
		recorder.calls[#recorder.calls + 1] = {label = label, args = {...}}
		local answer = recorder.answers[label]
		if answer == "error" then
			error("recorder fails in " .. label)
		elseif answer == "yield" then
			coroutine.yield()
		end
		return answer
	end
end

core.register_on_sending_chat_message(record("sending"))
core.register_on_receiving_chat_message(record("receiving"))
core.register_on_damage_taken(record("damage"))
core.register_on_hp_modification(record("hp"))
core.register_globalstep(record("step"))
core.register_on_dignode(record("dig"))
core.register_on_punchnode(record("punch"))
core.register_on_placenode(record("place"))
core.register_on_item_use(record("use"))
core.register_on_inventory_open(record("inventory"))
core.register_on_formspec_input(record("formspec"))
core.register_on_shutdown(record("shutdown"))
