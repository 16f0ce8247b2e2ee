-- The state of the client-side mods: the callback lists the client runs.
local make = core.make_callback_list
core.register_on_mods_loaded = make("registered_on_mods_loaded")
core.register_on_shutdown = make("registered_on_shutdown")
core.register_on_sending_chat_message = make("registered_on_sending_chat_message")
core.register_on_receiving_chat_message = make("registered_on_receiving_chat_message")
core.register_on_hp_modification = make("registered_on_hp_modification")
core.register_on_modchannel_message = make("registered_on_modchannel_message")
core.register_on_modchannel_signal = make("registered_on_modchannel_signal")
