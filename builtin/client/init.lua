-- The state of the client-side mods: the callback lists the client runs,
-- each with its register function.
local make = core.make_callback_list
core.register_on_mods_loaded = make("registered_on_mods_loaded")
core.register_on_shutdown = make("registered_on_shutdown")
core.register_on_sending_chat_message = make("registered_on_sending_chat_message")
core.register_on_receiving_chat_message = make("registered_on_receiving_chat_message")
core.register_on_damage_taken = make("registered_on_damage_taken")
core.register_on_hp_modification = make("registered_on_hp_modification")
core.register_globalstep = make("registered_globalsteps")
core.register_on_dignode = make("registered_on_dignode")
core.register_on_punchnode = make("registered_on_punchnode")
core.register_on_placenode = make("registered_on_placenode")
core.register_on_item_use = make("registered_on_item_use")
core.register_on_inventory_open = make("registered_on_inventory_open")
core.register_on_formspec_input = make("registered_on_formspec_input")
core.register_on_modchannel_message = make("registered_on_modchannel_message")
core.register_on_modchannel_signal = make("registered_on_modchannel_signal")

-- Delayed calls advance with the client's steps; registered before any
-- mod's step callback, so a job due now runs before the mods' steps.
core.register_globalstep(function(dtime)
	core.run_due_jobs(dtime)
end)
