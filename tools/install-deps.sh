#!/bin/bash
# Installs the Debian packages of tools/packages.txt that are missing.
# Asks dpkg first, so a machine that has everything never touches apt.
set -euo pipefail
cd "$(dirname "$0")"

missing=()
while read -r pkg; do
	pkg=${pkg%%#*}
	pkg=${pkg//[[:space:]]/}
	[ -n "$pkg" ] || continue
	status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
	[ "$status" = "install ok installed" ] || missing+=("$pkg")
done < packages.txt

if [ ${#missing[@]} -eq 0 ]; then
	exit 0
fi

echo "Installing missing packages: ${missing[*]}" >&2
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
	SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
