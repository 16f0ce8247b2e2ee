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
# Another apt-get, or unattended upgrades on a machine just started, may hold
# the package manager's locks: wait for them (with a message) instead of
# failing the whole run. apt waits by itself when it is new enough to know
# the option; the loop below covers the index update of older ones too.
wait_s=${VX_APT_LOCK_WAIT:-300}
apt_opts=(-o "DPkg::Lock::Timeout=$wait_s")
locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
wait_for_locks() {
	local waited=0 said=0
	while "${SUDO[@]}" fuser "${locks[@]}" >/dev/null 2>&1; do
		if [ "$said" -eq 0 ]; then
			echo "Another program is using the package manager; waiting up to ${wait_s}s for it to finish" >&2
			said=1
		fi
		if [ "$waited" -ge "$wait_s" ]; then
			echo "The package manager is still busy after ${wait_s}s; giving up (set VX_APT_LOCK_WAIT to wait longer)" >&2
			return 1
		fi
		sleep 5
		waited=$((waited + 5))
	done
}
if command -v fuser >/dev/null 2>&1; then
	wait_for_locks
fi
"${SUDO[@]}" apt-get "${apt_opts[@]}" update -qq
"${SUDO[@]}" apt-get "${apt_opts[@]}" install -y -qq --no-install-recommends "${missing[@]}" </dev/null
