#!/bin/bash
# Generates the German UTF-8 locale that the translation tests switch to,
# once: a new Debian machine has only C and C.UTF-8.
set -euo pipefail
if locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
	exit 0
fi
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
	SUDO=(sudo)
fi
echo "Generating the de_DE.UTF-8 locale for the tests" >&2
"${SUDO[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
