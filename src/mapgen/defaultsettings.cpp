#include "mapgen/defaultsettings.h"

#include <string>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "mapgen/mapgen.h"

const FlagDesc flagdesc_anticheat[] = {
	{"digging", AC_DIGGING},
	{"interaction", AC_INTERACTION},
	{"movement", AC_MOVEMENT},
	{nullptr, 0},
};

namespace
{

// Textures smaller than this are scaled up before filtering.
const int TEXTURE_MIN_SIZE = 192;

} // namespace

void set_default_settings()
{
	// The hierarchy owns the layer from here on.
	Settings *settings = Settings::createLayer(SL_BUILTIN);

	// The normal and monospace fonts share one size.
	const std::string default_font_size = std::to_string(16);

	// Language, player name and connection
	settings->setDefault("language", "");
	settings->setDefault("name", "");
	settings->setDefault("bind_address", "");
	settings->setDefault("serverlist_url", "");
	settings->setDefault("address", "");
	settings->setDefault("remote_port", "30000");

	// Touch input mode
	settings->setDefault("touch_controls", "auto");
	settings->setDefault("touch_gui", "false");

	// Sound
	settings->setDefault("sound_volume", "0.8");
	settings->setDefault("sound_volume_unfocused", "0.3");
	settings->setDefault("mute_sound", "false");
	settings->setDefault("sound_extensions_blacklist", "");

	// Mesh generation
	settings->setDefault("mesh_generation_interval", "0");
	settings->setDefault("mesh_generation_threads", "0");
	settings->setDefault("mesh_buffer_min_vertices", "300");

	// Movement modes
	settings->setDefault("free_move", "false");
	settings->setDefault("pitch_move", "false");
	settings->setDefault("fast_move", "false");
	settings->setDefault("noclip", "false");

	// Screenshots
	settings->setDefault("screenshot_path", "screenshots");
	settings->setDefault("screenshot_format", "png");
	settings->setDefault("screenshot_quality", "0");

	// Client map data and building
	settings->setDefault("client_unload_unused_data_timeout", "600");
	settings->setDefault("client_mapblock_limit", "9300");
	settings->setDefault("enable_build_where_you_stand", "false");

	// HTTP transfers
	settings->setDefault("curl_timeout", "20000");
	settings->setDefault("secure.curl_proxy", "");
	settings->setDefault("curl_parallel_limit", "8");
	settings->setDefault("curl_file_download_timeout", "300000");
	settings->setDefault("curl_verify_cert", "true");
	settings->setDefault("enable_remote_media_server", "true");

	// Client mods, chat queue, focus and login
	settings->setDefault("enable_client_modding", "false");
	settings->setDefault("enable_sscsm", "nowhere");
	settings->setDefault("max_out_chat_queue_size", "20");
	settings->setDefault("pause_on_lost_focus", "false");
	settings->setDefault("enable_split_login_register", "true");

	// Culling and chat links
	settings->setDefault("occlusion_culler", "bfs");
	settings->setDefault("enable_raytraced_culling", "true");
	settings->setDefault("chat_weblink_color", "#8888FF");

	// Key bindings
	settings->setDefault("keymap_forward", "SYSTEM_SCANCODE_26|GAMEPAD_AXIS_MINUS_1");
	settings->setDefault("keymap_autoforward", "");
	settings->setDefault("keymap_backward", "SYSTEM_SCANCODE_22|GAMEPAD_AXIS_PLUS_1");
	settings->setDefault("keymap_left", "SYSTEM_SCANCODE_4|GAMEPAD_AXIS_MINUS_0");
	settings->setDefault("keymap_right", "SYSTEM_SCANCODE_7|GAMEPAD_AXIS_PLUS_0");
	settings->setDefault("keymap_jump", "SYSTEM_SCANCODE_44|GAMEPAD_BUTTON_0");
	settings->setDefault("keymap_sneak", "SYSTEM_SCANCODE_225|GAMEPAD_BUTTON_1");
	settings->setDefault("keymap_dig", "MOUSE_BUTTON_1|GAMEPAD_AXIS_PLUS_5");
	settings->setDefault("keymap_place", "MOUSE_BUTTON_3|GAMEPAD_AXIS_PLUS_4");
	settings->setDefault("keymap_drop", "SYSTEM_SCANCODE_20|GAMEPAD_BUTTON_12");
	settings->setDefault("keymap_zoom", "SYSTEM_SCANCODE_29|GAMEPAD_BUTTON_11");
	settings->setDefault("keymap_inventory", "SYSTEM_SCANCODE_12|GAMEPAD_BUTTON_3");
	settings->setDefault("keymap_pause", "GAMEPAD_BUTTON_6");
	settings->setDefault("keymap_aux1", "SYSTEM_SCANCODE_8|GAMEPAD_BUTTON_2");
	settings->setDefault("keymap_chat", "SYSTEM_SCANCODE_23");
	settings->setDefault("keymap_cmd", "SYSTEM_SCANCODE_56");
	settings->setDefault("keymap_cmd_local", "SYSTEM_SCANCODE_55");
	settings->setDefault("keymap_minimap", "SYSTEM_SCANCODE_25|GAMEPAD_BUTTON_4");
	settings->setDefault("keymap_console", "SYSTEM_SCANCODE_67");
	settings->setDefault("keymap_rangeselect", "");
	settings->setDefault("keymap_freemove", "SYSTEM_SCANCODE_14|GAMEPAD_BUTTON_13");
	settings->setDefault("keymap_pitchmove", "");
	settings->setDefault("keymap_fastmove", "SYSTEM_SCANCODE_13");
	settings->setDefault("keymap_noclip", "SYSTEM_SCANCODE_11");
	settings->setDefault("keymap_hotbar_next", "SYSTEM_SCANCODE_17|GAMEPAD_BUTTON_10");
	settings->setDefault("keymap_hotbar_previous", "SYSTEM_SCANCODE_5|GAMEPAD_BUTTON_9");
	settings->setDefault("keymap_mute", "SYSTEM_SCANCODE_16");
	settings->setDefault("keymap_increase_volume", "");
	settings->setDefault("keymap_decrease_volume", "");
	settings->setDefault("keymap_cinematic", "");
	settings->setDefault("keymap_toggle_block_bounds", "");
	settings->setDefault("keymap_toggle_hud", "SYSTEM_SCANCODE_58");
	settings->setDefault("keymap_toggle_chat", "SYSTEM_SCANCODE_59");
	settings->setDefault("keymap_toggle_fog", "SYSTEM_SCANCODE_60");
	settings->setDefault("keymap_toggle_update_camera", "");
	settings->setDefault("keymap_toggle_debug", "SYSTEM_SCANCODE_62");
	settings->setDefault("keymap_toggle_profiler", "SYSTEM_SCANCODE_63");
	settings->setDefault("keymap_camera_mode", "SYSTEM_SCANCODE_6");
	settings->setDefault("keymap_camera_yaw_left", "GAMEPAD_AXIS_MINUS_2");
	settings->setDefault("keymap_camera_yaw_right", "GAMEPAD_AXIS_PLUS_2");
	settings->setDefault("keymap_camera_pitch_up", "GAMEPAD_AXIS_MINUS_3");
	settings->setDefault("keymap_camera_pitch_down", "GAMEPAD_AXIS_PLUS_3");
	settings->setDefault("keymap_screenshot", "SYSTEM_SCANCODE_69|GAMEPAD_BUTTON_14");
	settings->setDefault("keymap_fullscreen", "SYSTEM_SCANCODE_68");
	settings->setDefault("keymap_increase_viewing_range_min", "SYSTEM_SCANCODE_46");
	settings->setDefault("keymap_decrease_viewing_range_min", "SYSTEM_SCANCODE_45");
	settings->setDefault("keymap_close_world", "");
	settings->setDefault("keymap_slot1", "SYSTEM_SCANCODE_30");
	settings->setDefault("keymap_slot2", "SYSTEM_SCANCODE_31");
	settings->setDefault("keymap_slot3", "SYSTEM_SCANCODE_32");
	settings->setDefault("keymap_slot4", "SYSTEM_SCANCODE_33");
	settings->setDefault("keymap_slot5", "SYSTEM_SCANCODE_34");
	settings->setDefault("keymap_slot6", "SYSTEM_SCANCODE_35");
	settings->setDefault("keymap_slot7", "SYSTEM_SCANCODE_36");
	settings->setDefault("keymap_slot8", "SYSTEM_SCANCODE_37");
	settings->setDefault("keymap_slot9", "SYSTEM_SCANCODE_38");
	settings->setDefault("keymap_slot10", "SYSTEM_SCANCODE_39");
	settings->setDefault("keymap_slot11", "");
	settings->setDefault("keymap_slot12", "");
	settings->setDefault("keymap_slot13", "");
	settings->setDefault("keymap_slot14", "");
	settings->setDefault("keymap_slot15", "");
	settings->setDefault("keymap_slot16", "");
	settings->setDefault("keymap_slot17", "");
	settings->setDefault("keymap_slot18", "");
	settings->setDefault("keymap_slot19", "");
	settings->setDefault("keymap_slot20", "");
	settings->setDefault("keymap_slot21", "");
	settings->setDefault("keymap_slot22", "");
	settings->setDefault("keymap_slot23", "");
	settings->setDefault("keymap_slot24", "");
	settings->setDefault("keymap_slot25", "");
	settings->setDefault("keymap_slot26", "");
	settings->setDefault("keymap_slot27", "");
	settings->setDefault("keymap_slot28", "");
	settings->setDefault("keymap_slot29", "");
	settings->setDefault("keymap_slot30", "");
	settings->setDefault("keymap_slot31", "");
	settings->setDefault("keymap_slot32", "");
	settings->setDefault("keymap_quicktune_prev", "");
	settings->setDefault("keymap_quicktune_next", "");
	settings->setDefault("keymap_quicktune_dec", "");
	settings->setDefault("keymap_quicktune_inc", "");

	// Debugging
	settings->setDefault("show_debug", "false");
	settings->setDefault("opengl_debug", "false");

	// Rendering, textures, fog, 3D mode, tooltips, frame rate, view and window
	settings->setDefault("fsaa", "2");
	settings->setDefault("undersampling", "1");
	settings->setDefault("world_aligned_mode", "enable");
	settings->setDefault("autoscale_mode", "disable");
	settings->setDefault("texture_min_size", std::to_string(TEXTURE_MIN_SIZE));
	settings->setDefault("enable_fog", "true");
	settings->setDefault("fog_start", "0.4");
	settings->setDefault("3d_mode", "none");
	settings->setDefault("3d_paralax_strength", "0.025");
	settings->setDefault("tooltip_show_delay", "400");
	settings->setDefault("tooltip_append_itemname", "false");
	settings->setDefault("fps_max", "60");
	settings->setDefault("fps_max_unfocused", "10");
	settings->setDefault("viewing_range", "200");
	settings->setDefault("client_mesh_chunk", "2");
	settings->setDefault("screen_w", "1024");
	settings->setDefault("screen_h", "600");
	settings->setDefault("window_maximized", "false");
	settings->setDefault("autosave_screensize", "true");
	settings->setDefault("fullscreen", "false");
	settings->setDefault("vsync", "false");
	settings->setDefault("fov", "72");

	// Node drawing and lighting
	settings->setDefault("leaves_style", "fancy");
	settings->setDefault("connected_glass", "false");
	settings->setDefault("smooth_lighting", "true");
	settings->setDefault("performance_tradeoffs", "false");
	settings->setDefault("array_texture_max", "65535");
	settings->setDefault("lighting_alpha", "0.0");
	settings->setDefault("lighting_beta", "1.5");
	settings->setDefault("display_gamma", "1.0");
	settings->setDefault("lighting_boost", "0.2");
	settings->setDefault("lighting_boost_center", "0.5");
	settings->setDefault("lighting_boost_spread", "0.2");

	// Paths and video driver
	settings->setDefault("texture_path", "");
	settings->setDefault("shader_path", "");
	settings->setDefault("video_driver", "");

	// Camera and particles
	settings->setDefault("cinematic", "false");
	settings->setDefault("camera_smoothing", "0.0");
	settings->setDefault("cinematic_camera_smoothing", "0.05");
	settings->setDefault("view_bobbing_amount", "1.0");
	settings->setDefault("enable_dig_particles", "true");

	// Clouds, menu theme and liquids
	settings->setDefault("enable_clouds", "true");
	settings->setDefault("enable_3d_clouds", "true");
	settings->setDefault("soft_clouds", "false");
	settings->setDefault("cloud_radius", "12");
	settings->setDefault("menu_clouds", "true");
	settings->setDefault("menu_theme", "light");
	settings->setDefault("translucent_liquids", "true");

	// Console, formspecs, selection and crosshair
	settings->setDefault("console_height", "0.6");
	settings->setDefault("console_color", "(0,0,0)");
	settings->setDefault("console_alpha", "200");
	settings->setDefault("formspec_fullscreen_bg_color", "(0,0,0)");
	settings->setDefault("formspec_fullscreen_bg_opacity", "140");
	settings->setDefault("selectionbox_color", "(0,0,0)");
	settings->setDefault("selectionbox_width", "2");
	settings->setDefault("node_highlighting", "box");
	settings->setDefault("crosshair_color", "(255,255,255)");
	settings->setDefault("crosshair_alpha", "255");

	// Chat, HUD and GUI scaling
	settings->setDefault("recent_chat_messages", "6");
	settings->setDefault("hud_scaling", "1.0");
	settings->setDefault("gui_scaling", "1.0");
	settings->setDefault("gui_scaling_filter", "false");
	settings->setDefault("smooth_scrolling", "true");
	settings->setDefault("hud_hotbar_max_width", "1.0");

	// Map saving, entities, wielded arm, damage flash, nametags, block bounds and transparency sorting
	settings->setDefault("enable_local_map_saving", "false");
	settings->setDefault("show_entity_selectionbox", "false");
	settings->setDefault("arm_inertia", "true");
	settings->setDefault("hurt_flash_enabled", "true");
	settings->setDefault("show_nametag_backgrounds", "true");
	settings->setDefault("show_block_bounds_radius_near", "4");
	settings->setDefault("transparency_sorting_group_by_buffers", "true");
	settings->setDefault("transparency_sorting_distance", "16");

	// Minimap
	settings->setDefault("enable_minimap", "true");
	settings->setDefault("minimap_shape_round", "true");
	settings->setDefault("minimap_double_scan_height", "true");

	// Post-processing, filters and effects
	settings->setDefault("enable_post_processing", "true");
	settings->setDefault("post_processing_texture_bits", "10");
	settings->setDefault("directional_colored_fog", "true");
	settings->setDefault("inventory_items_animations", "false");
	settings->setDefault("mip_map", "false");
	settings->setDefault("bilinear_filter", "false");
	settings->setDefault("trilinear_filter", "false");
	settings->setDefault("anisotropic_filter", "false");
	settings->setDefault("tone_mapping", "false");
	settings->setDefault("enable_waving_water", "false");
	settings->setDefault("water_wave_height", "1.0");
	settings->setDefault("water_wave_length", "20.0");
	settings->setDefault("water_wave_speed", "5.0");
	settings->setDefault("enable_waving_leaves", "false");
	settings->setDefault("enable_waving_plants", "false");
	settings->setDefault("exposure_compensation", "0.0");
	settings->setDefault("enable_auto_exposure", "false");
	settings->setDefault("debanding", "true");
	settings->setDefault("antialiasing", "none");
	settings->setDefault("fxaa", "false");
	settings->setDefault("enable_bloom", "false");
	settings->setDefault("enable_bloom_debug", "false");
	settings->setDefault("enable_volumetric_lighting", "false");
	settings->setDefault("enable_water_reflections", "false");
	settings->setDefault("enable_translucent_foliage", "false");

	// Dynamic shadows
	settings->setDefault("enable_dynamic_shadows", "false");
	settings->setDefault("shadow_strength_gamma", "1.0");
	settings->setDefault("shadow_poisson_filter", "true");
	settings->setDefault("shadow_update_frames", "16");
	settings->setDefault("shadow_soft_radius", "5.0");
	settings->setDefault("shadow_sky_body_orbit_tilt", "0.0");
	settings->setDefault("shadow_map_max_distance", "140.0");
	settings->setDefault("shadow_map_texture_size", "2048");
	settings->setDefault("shadow_filters", "1");
	settings->setDefault("shadow_map_texture_32bit", "true");
	settings->setDefault("shadow_map_color", "false");

	// Mouse, keyboard and joystick input
	settings->setDefault("invert_mouse", "false");
	settings->setDefault("enable_hotbar_mouse_wheel", "true");
	settings->setDefault("invert_hotbar_mouse_wheel", "false");
	settings->setDefault("mouse_sensitivity", "0.2");
	settings->setDefault("keyboard_camera_speed", "170.0");
	settings->setDefault("repeat_place_time", "0.25");
	settings->setDefault("repeat_dig_time", "0.0");
	settings->setDefault("safe_dig_and_place", "false");
	settings->setDefault("random_input", "false");
	settings->setDefault("aux1_descends", "false");
	settings->setDefault("doubletap_jump", "false");
	settings->setDefault("always_fly_fast", "true");
	settings->setDefault("toggle_sneak_key", "false");
	settings->setDefault("toggle_aux1_key", "false");
	settings->setDefault("autojump", "false");
	settings->setDefault("enable_esc_dialog", "true");
	settings->setDefault("continuous_forward", "false");
	settings->setDefault("repeat_joystick_button_time", "0.17");
	settings->setDefault("joystick_frustum_sensitivity", "170");
	settings->setDefault("joystick_inner_deadzone", "0.25");
	settings->setDefault("joystick_outer_deadzone", "0");

	// Server list file and fonts
	settings->setDefault("serverlist_file", "favoriteservers.json");
	settings->setDefault("font_path", porting::getDataPath("fonts/Arimo-Regular.ttf"));
	settings->setDefault("font_path_italic", porting::getDataPath("fonts/Arimo-Italic.ttf"));
	settings->setDefault("font_path_bold", porting::getDataPath("fonts/Arimo-Bold.ttf"));
	settings->setDefault("font_path_bold_italic", porting::getDataPath("fonts/Arimo-BoldItalic.ttf"));
	settings->setDefault("font_bold", "false");
	settings->setDefault("font_italic", "false");
	settings->setDefault("font_shadow", "1");
	settings->setDefault("font_shadow_alpha", "127");
	settings->setDefault("font_size_divisible_by", "1");
	settings->setDefault("mono_font_path", porting::getDataPath("fonts/Cousine-Regular.ttf"));
	settings->setDefault("mono_font_path_italic", porting::getDataPath("fonts/Cousine-Italic.ttf"));
	settings->setDefault("mono_font_path_bold", porting::getDataPath("fonts/Cousine-Bold.ttf"));
	settings->setDefault("mono_font_path_bold_italic", porting::getDataPath("fonts/Cousine-BoldItalic.ttf"));
	settings->setDefault("mono_font_size_divisible_by", "1");
	settings->setDefault("fallback_font_path", porting::getDataPath("fonts/DroidSansFallbackFull.ttf"));
	settings->setDefault("font_size", default_font_size);
	settings->setDefault("mono_font_size", default_font_size);
	settings->setDefault("chat_font_size", "0");

	// Online content repository and main menu
	settings->setDefault("zendrik_url", "");
	settings->setDefault("zendrik_enable_updates_indicator", "true");
	settings->setDefault("zendrik_max_concurrent_downloads", "3");
	settings->setDefault("zendrik_flag_blacklist", "nonfree, desktop_default");
	settings->setDefault("update_information_url", "");
	settings->setDefault("main_menu_script", porting::path_share + "/builtin/ostravelund_menu/init.lua");

	// Server: colour codes, mod order, network and protocol
	settings->setDefault("strip_color_codes", "true");
	settings->setDefault("random_mod_load_order", "false");
	settings->setDefault("enable_ipv6", "true");
	settings->setDefault("ipv6_server", "true");
	settings->setDefault("max_packets_per_iteration", "1024");
	settings->setDefault("port", "30000");
	settings->setDefault("strict_protocol_version_checking", "false");
	settings->setDefault("protocol_version_min", "1");

	// Server: players, block sends, game rules, passwords and privileges
	settings->setDefault("player_transfer_distance", "0");
	settings->setDefault("max_simultaneous_block_sends_per_client", "50");
	settings->setDefault("motd", "");
	settings->setDefault("max_users", "15");
	settings->setDefault("creative_mode", "false");
	settings->setDefault("enable_damage", "true");
	settings->setDefault("default_password", "");
	settings->setDefault("default_privs", "interact, shout");
	settings->setDefault("enable_pvp", "true");
	settings->setDefault("enable_mod_channels", "false");
	settings->setDefault("disallow_empty_password", "false");
	settings->setDefault("anticheat_flags", flagdesc_anticheat, AC_DIGGING | AC_INTERACTION | AC_MOVEMENT);

	// Server: movement tolerance, rollback, Lua API and messages
	settings->setDefault("anticheat_movement_tolerance", "1.0");
	settings->setDefault("enable_rollback_recording", "false");
	settings->setDefault("deprecated_lua_api_handling", "log");
	settings->setDefault("kick_msg_shutdown", "Server shutting down.");
	settings->setDefault("kick_msg_crash", "This server has experienced an internal error. You will now be disconnected.");
	settings->setDefault("ask_reconnect_on_crash", "false");
	settings->setDefault("chat_message_format", "<@name> @message");

	// Server: profiler, object and block ranges, block sending
	settings->setDefault("profiler_print_interval", "0");
	settings->setDefault("active_object_send_range_blocks", "8");
	settings->setDefault("active_block_range", "4");
	settings->setDefault("max_block_send_distance", "13");
	settings->setDefault("block_send_optimize_distance", "4");
	settings->setDefault("block_cull_optimize_distance", "25");
	settings->setDefault("server_side_occlusion_culling", "true");

	// Server: client-side mod restrictions, objects and time
	settings->setDefault("csm_restriction_flags", "62");
	settings->setDefault("csm_restriction_noderange", "0");
	settings->setDefault("max_clearobjects_extra_loaded_blocks", "4096");
	settings->setDefault("time_speed", "72");
	settings->setDefault("world_start_time", "6125");
	settings->setDefault("server_unload_unused_data_timeout", "29");
	settings->setDefault("max_objects_per_block", "256");

	// Server: saving, chat limits, database and compression
	settings->setDefault("server_map_save_interval", "5.3");
	settings->setDefault("world_save_failure_shutdown_time", "600");
	settings->setDefault("world_save_failure_memory_limit", "0");
	settings->setDefault("chat_message_max_size", "500");
	settings->setDefault("chat_message_limit_per_10sec", "8.0");
	settings->setDefault("chat_message_limit_trigger_kick", "50");
	settings->setDefault("sqlite_synchronous", "2");
	settings->setDefault("map_compression_level_disk", "-1");
	settings->setDefault("map_compression_level_net", "-1");

	// Server: step timing and block modifiers
	settings->setDefault("full_block_send_enable_min_time_from_building", "2.0");
	settings->setDefault("dedicated_server_step", "0.09");
	settings->setDefault("active_block_mgmt_interval", "2.0");
	settings->setDefault("abm_interval", "1.0");
	settings->setDefault("abm_time_budget", "0.2");
	settings->setDefault("nodetimer_interval", "0.2");

	// Server: world errors, remote media and logging
	settings->setDefault("ignore_world_load_errors", "false");
	settings->setDefault("remote_media", "");
	settings->setDefault("debug_log_level", "action");
	settings->setDefault("debug_log_size_max", "50");
	settings->setDefault("chat_log_level", "error");

	// Emerge queue
	settings->setDefault("emergequeue_limit_total", "1200");
	settings->setDefault("emergequeue_limit_diskonly", "150");
	settings->setDefault("emergequeue_limit_generate", "150");
	settings->setDefault("num_emerge_threads", "0");

	// Mod security
	settings->setDefault("secure.trusted_mods", "");
	settings->setDefault("secure.http_mods", "");

	// Player physics
	settings->setDefault("movement_acceleration_default", "3");
	settings->setDefault("movement_acceleration_air", "2");
	settings->setDefault("movement_acceleration_fast", "10");
	settings->setDefault("movement_speed_walk", "4");
	settings->setDefault("movement_speed_crouch", "1.35");
	settings->setDefault("movement_speed_fast", "20");
	settings->setDefault("movement_speed_climb", "3");
	settings->setDefault("movement_speed_jump", "6.5");
	settings->setDefault("movement_liquid_fluidity", "1");
	settings->setDefault("movement_liquid_fluidity_smooth", "0.5");
	settings->setDefault("movement_liquid_sink", "10");
	settings->setDefault("movement_gravity", "9.81");

	// Liquids
	settings->setDefault("liquid_loop_max", "100000");
	settings->setDefault("liquid_queue_purge_time", "0");
	settings->setDefault("liquid_update", "1.0");

	// Map generation
	settings->setDefault("mg_name", "v7");
	settings->setDefault("water_level", "1");
	settings->setDefault("mapgen_limit", "31007");
	settings->setDefault("chunksize", "5");
	settings->setDefault("fixed_map_seed", "");
	settings->setDefault("max_block_generate_distance", "10");
	settings->setDefault("enable_mapgen_debug_info", "false");
	Mapgen::setDefaultSettings(settings);

	// Server list announcement
	settings->setDefault("server_announce", "false");
	settings->setDefault("server_url", "");
	settings->setDefault("server_address", "");
	settings->setDefault("server_name", "");
	settings->setDefault("server_description", "");
	settings->setDefault("server_announce_send_players", "true");

	// Console and display density
	settings->setDefault("enable_console", "false");
	settings->setDefault("display_density_factor", "1");
	settings->setDefault("dpi_change_notifier", "0");

	// Touch controls and chat links
	settings->setDefault("touch_layout", "");
	settings->setDefault("touchscreen_sensitivity", "0.2");
	settings->setDefault("touchscreen_threshold", "20");
	settings->setDefault("touch_long_tap_delay", "400");
	settings->setDefault("fixed_virtual_joystick", "false");
	settings->setDefault("virtual_joystick_triggers_aux1", "false");
	settings->setDefault("touch_interaction_style", "tap");
	settings->setDefault("touch_punch_gesture", "short_tap");
	settings->setDefault("clickable_chat_weblinks", "true");
}
