#!/usr/bin/env python3
"""Writes the pause menu texts the game should show, built from the menu's
line table by hand (never from the program's output), and cases.tsv that
names each case's facts and settings. Run it from anywhere after changing
the table: python3 tests/data/pause_menu/make_expected.py"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
PRODUCT = "Ostravelund 5.18.0-ov1"

TOUCH_HELP = ("Controls:\nNo menu open:\n- slide finger: look around\n"
              "- tap: place/punch/use (default)\n- long tap: dig/use (default)\n"
              "Menu/inventory open:\n- double tap (outside):\n --> close\n"
              "- touch stack, touch slot:\n --> move stack\n"
              "- touch&drag, tap 2nd finger\n --> place single item to slot\n")

# name, simple singleplayer, address name empty (hosting), touch controls,
# enable_damage, enable_pvp, server_announce, server_name
CASES = [
    ("simple", True, True, False, True, True, True, "ignored"),
    ("simple_touch", True, True, True, False, False, False, ""),
    ("hosting_damage_off", False, True, False, False, True, False, ""),
    ("hosting_pvp_on", False, True, False, True, True, False, ""),
    ("hosting_pvp_off", False, True, False, True, False, False, "quiet"),
    ("hosting_public_semicolon", False, True, False, False, False, True, "a;b"),
    ("hosting_public_escapes", False, True, False, True, False, True, "x\\y[1],$z];"),
    ("hosting_public_no_name", False, True, True, False, False, True, ""),
    ("remote", False, False, False, True, True, True, "far"),
    ("remote_touch", False, False, True, False, False, False, ""),
]


def escape(name):
    out = name.replace("\\", "\\\\")
    for c in "][;,$":
        out = out.replace(c, "\\" + c)
    return out


def expected(simple, hosting, touch, damage, pvp, announce, server_name):
    ys = ["2.23", "3.41", "4.59", "5.77"] if simple else ["2.685", "3.865", "5.045", "6.225"]
    t = "formspec_version[2]" + "size[14.25,7.275,true]"
    if simple:
        t += "style_type[label;halign=center;valign=center]" + "label[5.375,0;3.5,1.05;Game paused]"
    t += "container[5.375,0]"
    t += "button_exit[0," + ("1.05" if simple else "0.325") + ";3.5,0.8;btn_continue;Continue]"
    if not simple:
        t += "button[0,1.505;3.5,0.8;btn_change_password;Change Password]"
    t += "button[0," + ys[0] + ";3.5,0.8;btn_settings;Settings]"
    t += "button[0," + ys[1] + ";3.5,0.8;btn_sound;Sound Volume]"
    t += "button_exit[0," + ys[2] + ";3.5,0.8;btn_exit_menu;Exit to Menu]"
    t += "button_exit[0," + ys[3] + ";3.5,0.8;btn_exit_os;Exit to OS]"
    t += "container_end[]"
    if touch:
        t += "textarea[9.25,0.8;4.625,6.1;;" + TOUCH_HELP + ";]"
    t += "textarea[0.375,0.8;4.625,6.075;;"
    t += PRODUCT + "\n" + "\n"
    t += "Game info:" + "\n"
    t += "- Mode: " + ("Singleplayer" if simple else "Hosting server" if hosting else "Remote server") + "\n"
    if not simple and hosting:
        if damage:
            t += "- PvP: " + ("On" if pvp else "Off") + "\n"
        public = "On" if announce else "Off"
        t += "- Public: " + public + "\n"
        if public == "On" and server_name:
            t += "- Server Name: " + escape(server_name)
    t += ";]"
    return t


def flag(b):
    return "true" if b else "false"


with open(os.path.join(HERE, "cases.tsv"), "w", newline="\n") as manifest:
    for name, simple, hosting, touch, damage, pvp, announce, server_name in CASES:
        manifest.write("\t".join([name, flag(simple), flag(hosting), flag(touch), flag(damage),
                                  flag(pvp), flag(announce), server_name]) + "\n")
        with open(os.path.join(HERE, name + ".txt"), "w", newline="\n") as f:
            f.write(expected(simple, hosting, touch, damage, pvp, announce, server_name))
