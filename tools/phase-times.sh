# Sourced by test.sh (and by its background builds): times the phases of a
# run so that any CI log shows where its time went. Each phase adds a line
# to $VX_PHASE_LOG: its name, wall time, the processor time (user + system)
# of the processes it ran, and how it ended. phase_report prints the table.
#
# Processor time is read from the kernel's count of this shell's finished
# children (/proc/<pid>/stat): a command's own children are included once
# it has waited for them, so a test suite counts its test programs, and a
# build its compilers.

vx_clock_ticks=$(getconf CLK_TCK)

# Processor time, in clock ticks, of the children of this script's shell
# that have ended ($$, not $BASHPID: it is read from command substitutions).
phase_child_ticks() {
	local stat
	read -r stat < "/proc/$$/stat"
	# Fields after the command name; cutime and cstime are fields 16 and 17.
	stat=${stat##*) }
	# shellcheck disable=SC2086
	set -- $stat
	echo $(( ${14} + ${15} ))
}

phase_now_ms() {
	local ns
	ns=$(date +%s%N)
	echo $(( ns / 1000000 ))
}

# Whether the background builds (their process id in $background, set by
# test.sh) are still running or not yet reaped.
phase_background_running() {
	[ -n "${background:-}" ] && kill -0 "$background" 2>/dev/null
}

# The processor time, in milliseconds, the background builds noted.
phase_background_ms() {
	awk -F '\t' '$1 ~ /\(background\)$/ { ms += $3 } END { print int(ms) }' "$VX_PHASE_LOG"
}

# phase NAME COMMAND...: runs the command as a phase; returns its status.
phase() {
	local name=$1 start_ms start_ticks end_ticks cpu_ms status=0 running_before=0
	shift
	# Bash reaps the background builds whenever they end, and their
	# processor time then joins this shell's count in the middle of some
	# phase: that phase gives it back, as the builds have lines of their own.
	if phase_background_running; then
		running_before=1
	fi
	start_ms=$(phase_now_ms)
	start_ticks=$(phase_child_ticks)
	"$@" || status=$?
	end_ticks=$(phase_child_ticks)
	cpu_ms=$(( (end_ticks - start_ticks) * 1000 / vx_clock_ticks ))
	if [ "$running_before" = 1 ] && ! phase_background_running; then
		cpu_ms=$(( cpu_ms - $(phase_background_ms) ))
		[ "$cpu_ms" -ge 0 ] || cpu_ms=0
	fi
	printf '%s\t%d\t%d\t%s\n' "$name" $(( $(phase_now_ms) - start_ms )) "$cpu_ms" "$status" >> "$VX_PHASE_LOG"
	return "$status"
}

# phase_report TOTAL_WALL_MS TOTAL_CPU_MS: the table of the phases noted so
# far, in the order they ended, then the whole run.
phase_report() {
	awk -F '\t' -v total_wall="$1" -v total_cpu="$2" '
		function clock(ms) { s = int(ms / 1000 + 0.5); return sprintf("%d:%02d", int(s / 60), s % 60) }
		function row(name, wall, cpu, how) {
			line = sprintf("%-44s %8s %8s", name, clock(wall), clock(cpu))
			print how == "" ? line : line "  " how
		}
		BEGIN {
			print "Where the time went (minutes:seconds; processor time is user + system of the phase'"'"'s processes):"
			printf "%-44s %8s %8s\n", "phase", "wall", "cpu"
		}
		{ row($1, $2, $3, $4 == "0" ? "" : "failed (status " $4 ")") }
		END {
			row("whole run", total_wall, total_cpu, "")
		}' "$VX_PHASE_LOG"
}
