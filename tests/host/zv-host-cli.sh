#!/usr/bin/env bash
# zv-host as a user meets it: bad shell lines, bad topologies and bad options are refused with
# their message and exit status and nothing is run; the README's shell recipe works piped as
# written; rings of long cycle times come up; an error phase ends the wait for the bus at once,
# but for a wait that follows a request to leave it; the PLC demo runs on a ring the master
# renumbers.
# Usage: zv-host-cli.sh ZV_HOST README (the recipe runs with zv-host where it says scripts/run)
set -uo pipefail
host=$(realpath "$1")
readme=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZV_RUN_DIR="$work/run"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs the host with stdin from $1 (a file); leaves out, err and status behind.
run() {
  input=$1
  shift
  "$host" "$@" <"$input" >"$work/out" 2>"$work/err"
  status=$?
}

expect_status() { [ "$status" -eq "$1" ] || fail "$2: exit status $status, not $1"; }
expect_err() { grep -qF -- "$1" "$work/err" || { fail "$2: no '$1' on stderr"; sed 's/^/  | /' "$work/err" | head -20; }; }
expect_out() { grep -qF -- "$1" "$work/out" || { fail "$2: no '$1' on stdout"; sed 's/^/  | /' "$work/out" | tail -20; }; }
expect_nothing_run() { [ ! -s "$work/out" ] || fail "$1: the host ran (stdout not empty)"; }

# The shell's commands and their arguments' names, as `help` lists them: the user's own words,
# which the output may repeat.
shell_words=$(printf 'help\n' | "$host" --shell 2>/dev/null | sed -n 's/^  \([A-Za-z].*\)/\1/p' | tr ' ' '\n')
# No failure the user reads names a function, class or exception of the module, and no
# developer trace reaches the output unless ZV_TRACE asks for it: the output holds no '::', no
# word in camel case but the shell's own, the user's own (those of the last input) and the texts
# the commands print as their own (SercosReadIDN and the like), nothing named an exception, and
# no trace line.
trace_line='^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} |\[platform\]'
expect_no_internal_name() {
  local what=$1 words
  words=$({ grep -oh '[A-Za-z0-9_]*::[A-Za-z0-9_]*' "$work/out" "$work/err"
    cat "$work/out" "$work/err" | tr -c 'A-Za-z0-9_' '\n' | grep -E '[a-z][A-Z]|[Ee]xception' |
      grep -vxF -f <(printf '%s\n' $shell_words SercosReadIDN SercosWriteIDN SercosExecuteProcedureCommandEXT
        tr -c 'A-Za-z0-9_' '\n' <"$input"); } | sort -u)
  [ -z "$words" ] || fail "$what: internal names reached the user: $(echo $words)"
  ! grep -qE "$trace_line" "$work/out" "$work/err" ||
    fail "$what: a developer trace reached the user: $(grep -hE "$trace_line" "$work/out" "$work/err" | head -3)"
}

: >"$work/empty"

# --- bad shell lines: each refused with its argument named and its range, none run; an address
# without a slave is told as such: none reaches the user as the name of an exception or a
# function of the module ------------------------------------------------------------------------
long=$(head -c 5000 /dev/zero | tr '\0' 'x')
cat >"$work/bad-lines" <<LINES
setDesiredPhaseExt abc
setDesiredPhaseExt 99999999999999999999
setDesiredPhaseExt 4294967298
setDesiredPhaseExt 0x
setDesiredPhaseExt 1.5
sercosReadIDNExt 1 S abc 0 0
sercosReadIDNExt 1 X 135 0 0
sercosReadIDNExt 1 SS 135 0 0
sercosReadIDNExt -1 S 135 0 0
sercosWriteIDNExt 1 S 47 0 0 4 0x100000000 0 0
sercosReadIDNExt 1 S 135 0
getPhaseExt 1
waitForPhase 5
noSuchCommand
$long
sercosReadIDNExt 9 S 135 0 0
sercosReadIDNExt 300 S 135 0 0
sercosReadSupportedIDNsExt 0
tryWriteExt 9
setDesiredPhaseExt 7
setDesiredPhaseExt -3
sercosReadIDNExt 1 S 4096 0 0
sercosWriteIDNExt 1 S 47 256 0 4 0 0 0
sercosReadIDNExt 1 P 47 0 256
sercosExecuteProcedureCommandEXT 1 S 99 0 0 0
pmStartOn 28 0 0 0 0 0
pmPrintTimingAxis -2 0 0
getPhaseExt
LINES
run "$work/bad-lines" --shell
expect_status 1 "bad shell lines"
while IFS='|' read -r message; do
  expect_err "$message" "bad shell lines"
done <<'MESSAGES'
setDesiredPhaseExt: argument 1 (phase): 'abc' is no number (a phase: -5 for the error phase, -2 for init, -1 for NRT, 0 to 4 for CP0 to CP4); not run
setDesiredPhaseExt: argument 1 (phase): '99999999999999999999' is above 4 (a phase: -5 for the error phase, -2 for init, -1 for NRT, 0 to 4 for CP0 to CP4); not run
setDesiredPhaseExt: argument 1 (phase): '4294967298' is above 4 (a phase: -5 for the error phase, -2 for init, -1 for NRT, 0 to 4 for CP0 to CP4); not run
setDesiredPhaseExt: argument 1 (phase): '0x' is no number (a phase: -5 for the error phase, -2 for init, -1 for NRT, 0 to 4 for CP0 to CP4); not run
setDesiredPhaseExt: argument 1 (phase): '1.5' is no number (a phase: -5 for the error phase, -2 for init, -1 for NRT, 0 to 4 for CP0 to CP4); not run
sercosReadIDNExt: argument 3 (number): 'abc' is no number (an IDN's parameter number: 0 to 4095); not run
sercosReadIDNExt: argument 2 (type): 'X' is no IDN type (S or P); not run
sercosReadIDNExt: argument 2 (type): 'SS' is no IDN type (S or P); not run
sercosReadIDNExt: argument 1 (address): '-1' is below 1 (a topological address: 1 to 256); not run
sercosWriteIDNExt: argument 7 (data0): '0x100000000' is above 4294967295; not run
sercosReadIDNExt: needs 5 arguments address type number instance element, got 4; not run
getPhaseExt: needs 0 arguments, got 1; not run
waitForPhase: argument 1 (phase): '5' is above 4 (a phase to wait for: -1 for NRT, 0 to 4 for CP0 to CP4); not run
noSuchCommand: unknown command ("help" lists them)
line 15: longer than 4096 characters, not run
sercosReadIDNExt: no slave at address 9; not run
sercosReadIDNExt: argument 1 (address): '300' is above 256 (a topological address: 1 to 256); not run
sercosReadSupportedIDNsExt: argument 1 (address): '0' is below 1 (a topological address: 1 to 256); not run
tryWriteExt: no slave at address 9; not run
setDesiredPhaseExt: argument 1 (phase): '7' is above 4 (a phase: -5 for the error phase, -2 for init, -1 for NRT, 0 to 4 for CP0 to CP4); not run
setDesiredPhaseExt: argument 1 (phase): '-3' is no phase (a phase: -5 for the error phase, -2 for init, -1 for NRT, 0 to 4 for CP0 to CP4); not run
sercosReadIDNExt: argument 3 (number): '4096' is above 4095 (an IDN's parameter number: 0 to 4095); not run
sercosWriteIDNExt: argument 4 (instance): '256' is above 255 (a structure instance: 0 to 255); not run
sercosReadIDNExt: argument 5 (element): '256' is above 255 (a structure element: 0 to 255); not run
sercosExecuteProcedureCommandEXT: argument 6 (timeoutMs): '0' is below 1 (a time-out in milliseconds: 1 to 4294967295); not run
pmStartOn: argument 1 (kind): '28' is above 27 (an event kind: 0 to 27); not run
pmPrintTimingAxis: argument 1 (axis): '-2' is below -1 (an axis number, or -1 for every axis); not run
MESSAGES
expect_out "value = 4" "bad shell lines (the bus stayed in CP4: no phase was asked for)"
! grep -q xxxxxxxxxx "$work/out" "$work/err" || fail "the long line was echoed"
# Every line but the last (getPhaseExt) is refused, once.
[ "$(grep -c 'not run\|unknown command' "$work/err")" -eq "$(($(wc -l <"$work/bad-lines") - 1))" ] ||
  fail "bad shell lines: not every line refused once"
for internal in getPhysicalSlave Exception OutOfBounds 'could not be converted' ' failed'; do
  ! grep -q -- "$internal" "$work/out" "$work/err" || fail "bad shell lines: '$internal' reached the user"
done
expect_no_internal_name "bad shell lines"

# --- commands of the module that fail: each says so on a line of its own with its reason, the
# shell exits with 1, and nothing is left half done or reported done that was not ---------------
# On the default ring in CP4: a bus drive, a safety logic controller and the safe nodes' set-up
# are refused there; a length beyond the 12 bytes data0 to data2 hold is refused before anything
# is sent (S-0-1020 reads back as before); a procedure command that does not end within 1 ms.
cat >"$work/failing" <<'LINES'
getNumberOfAllDevices
driveSlaveCreate
safeLogicSercosSlaveCreate
getNumberOfAllDevices
addSafeNodeToSlave
sercosReadIDNExt 1 S 1020 0 0
sercosWriteIDNExt 1 S 1020 0 0 16 0x00040004 0x0F02A8C0 0
sercosWriteIDNExt 1 S 1020 0 0 13 0x00040004 0x0F02A8C0 0
sercosReadIDNExt 1 S 1020 0 0
sercosExecuteProcedureCommandEXT 1 S 262 0 0 1
LINES
run "$work/failing" --shell
expect_status 1 "failing commands"
[ "$(grep -cx '0' "$work/out")" -eq 2 ] || fail "failing commands: a refused device was made"
for command in driveSlaveCreate addSafeNodeToSlave SercosExecuteProcedureCommandEXT; do
  grep -qE "^$command failed \(.+\)$" "$work/out" || fail "failing commands: no line '$command failed (reason)'"
done
grep -qE '^Error .+' "$work/out" || fail "failing commands: safeLogicSercosSlaveCreate gave no reason"
for command in driveSlaveCreate safeLogicSercosSlaveCreate addSafeNodeToSlave sercosExecuteProcedureCommandEXT; do
  expect_err "$command: failed" "failing commands"
done
for length in 16 13; do
  expect_err "sercosWriteIDNExt: argument 6 (length): '$length' is above 12 (a length in bytes: 0 to 12" \
    "sercosWriteIDNExt with length $length"
done
! grep -q '^SercosWriteIDN' "$work/out" || fail "sercosWriteIDNExt with a length above 12 wrote"
awk '/^SercosReadIDN:/ {n++; block = 1; next} block && /^(IDN|Length|Max-Length|DATA|-)/ {print > (dir "/read" n); next}
     {block = 0}' dir="$work" "$work/out"
[ -s "$work/read1" ] && cmp -s "$work/read1" "$work/read2" || fail "S-0-1020 read back otherwise after the refused writes"
expect_no_internal_name "failing commands"

# The axis demo's move refused for its limits: the limit named in the user's words, the code
# and its meaning.
for limits in "--acceleration -5" "--deceleration 0"; do
  # shellcheck disable=SC2086
  run "$work/empty" --demo axis $limits
  expect_status 1 "axis demo $limits"
  expect_err "the module refused the move" "axis demo $limits"
  grep -qE ': result [0-9]+ \(.+\)$' "$work/err" || fail "axis demo $limits: no code and meaning"
  expect_no_internal_name "axis demo $limits"
done
grep -q "deceleration 0" "$work/err" || fail "axis demo --deceleration 0: the refusal does not name the deceleration"

# A developer trace is shown when ZV_TRACE asks for one.
ZV_TRACE="3=info" run "$work/empty" --shell
grep -qE "$trace_line" "$work/err" || fail "ZV_TRACE=3=info shows no trace"

# Good lines only, in both spellings, with hexadecimal: exit status 0.
printf 'help\nsercosReadIDNExt(1, %s, 0x87, 0, 0)\n# a comment\n\ngetPhaseExt\n' "'S'" >"$work/good-lines"
run "$work/good-lines" --shell
expect_status 0 "good shell lines"
expect_out "sercosWriteIDNExt address type number instance element length data0 data1 data2" "help"
expect_out "waitForPhase phase" "help"
expect_out "IDN: 		 S-0-0135" "hexadecimal IDN number"

# --- what a drive refuses fails the command: its lines, then its result named, exit status 1 ---
while IFS='|' read -r line printed named; do
  printf '%s\n' "$line" >"$work/refused"
  run "$work/refused" --shell
  expect_status 1 "$line"
  expect_out "$printed" "$line"
  expect_out "$named" "$line"
  expect_err "${line%% *}: failed" "$line"
  expect_no_internal_name "$line"
done <<'REFUSED'
sercosWriteIDNExt 1 S 11 0 0 2 5 0 0|DATA HEX:     000000x5|SercosWriteIDN write failed with result -7004 (the operation data is read-only)
sercosWriteIDNExt 1 S 135 0 7 2 5 0 0|IDN: 		 S-0-0135.0.7|SercosWriteIDN write failed with result -1001 (the slave has no such IDN)
REFUSED

# --- procedure commands the drive refuses, after the lines before them: each result named ------
# (a subnet mask with gaps makes the drive end the activation of its network settings with an
# error; S-0-0011 is there, but no procedure command)
while IFS='|' read -r lines named; do
  printf '%b\n' "$lines" >"$work/refused"
  run "$work/refused" --shell
  expect_status 1 "$lines"
  expect_out "$named" "$lines"
  expect_err "sercosExecuteProcedureCommandEXT: failed" "$lines"
  expect_no_internal_name "$lines"
done <<'PROCEDURES'
sercosWriteIDNExt 1 S 1021 0 0 0 0x00040004 0x00ff00ff 0\nsercosExecuteProcedureCommandEXT 1 S 1048 0 0 1000|SercosExecuteProcedureCommandEXT failed with result -222 (the slave ended the command with an error)
sercosExecuteProcedureCommandEXT 1 S 11 0 0 1000|SercosExecuteProcedureCommandEXT failed with result -1001 (the IDN is no procedure command)
sercosExecuteProcedureCommandEXT 1 S 4000 0 0 1000|SercosExecuteProcedureCommandEXT failed with result -1001 (the slave has no such IDN)
PROCEDURES

# --- a move refused at its start: the demo ends with its result, nothing escapes the motion cycle
# (the unload that follows at once closes the events the cycle's listeners post to) ------------
for run_number in 1 2 3 4 5; do
  run "$work/empty" --demo axis --target 1e300 --velocity 1e300
  expect_status 1 "refused move, run $run_number"
  expect_out "job result 48" "refused move, run $run_number"
  ! grep -q "critical\|Undeterminable" "$work/out" "$work/err" ||
    fail "refused move, run $run_number: an exception escaped the motion cycle"
  expect_no_internal_name "refused move, run $run_number"
done

# --- bad topologies: refused before anything starts ----------------------------------------
mkdir "$work/a-directory"
{ echo "ring cycle=1ms"; for i in $(seq 1 256); do echo "drive address=$i"; done; } >"$work/256.topo"
printf 'ring clock=manual\ndrive address=1\n' >"$work/manual.topo"
printf 'ring cycle=125us\ndrive address=1\n' >"$work/short.topo"
printf 'ring cycle=70ms\n' >"$work/long.topo"
printf 'drive address=1\n' >"$work/one.topo"
{ echo "ring cycle=250us"; for i in $(seq 1 120); do echo "drive address=$i"; done; } >"$work/120.topo"
while IFS='|' read -r arguments message; do
  # shellcheck disable=SC2086
  run "$work/empty" --shell $arguments
  expect_status 2 "topology $arguments"
  expect_err "$message" "topology $arguments"
  expect_nothing_run "topology $arguments"
done <<TOPOLOGIES
--topology $work/a-directory|topology file '$work/a-directory' is a directory
--topology /dev/null|topology file '/dev/null' is not a regular file
--topology $work/missing.topo|topology file '$work/missing.topo' cannot be read
--topology $work/256.topo|topology line 257: more than 255 slaves: the bus master takes at most 255
--topology $work/manual.topo|clock=manual is stepped by tests
--topology $work/short.topo|cycle 125 us is shorter than the 250 us this host can simulate
--topology $work/long.topo|topology line 1: cycle '70ms' is no Sercos cycle time
--topology $work/one.topo --topology $work/one.topo|--topology given twice
--topology $work/120.topo|topology line 108: 107 slaves need 251us on the wire, more than the cycle of 250us
--topology $work/256.topo --cycle-us 250|topology line 257: more than 255 slaves
TOPOLOGIES

# A byte order mark is skipped; a file without a ring line runs the built-in ring's clock.
printf '\xEF\xBB\xBFdrive address=1\n' >"$work/bom.topo"
run "$work/empty" --show-ring --topology "$work/bom.topo"
expect_status 0 "topology with a byte order mark"
expect_out "clock=master" "topology with a byte order mark"
run "$work/empty" --show-ring
expect_out "clock=master" "the built-in ring"

# --- bad options -------------------------------------------------------------------------------
while IFS='|' read -r value message; do
  run "$work/empty" --shell --cycle-us "$value"
  expect_status 2 "--cycle-us $value"
  expect_err "$message" "--cycle-us $value"
  expect_nothing_run "--cycle-us $value"
done <<'OPTIONS'
-5|--cycle-us -5 is no Sercos cycle time
abc|--cycle-us needs a number, not 'abc'
nan|--cycle-us needs a number, not 'nan'
0|--cycle-us 0 is no Sercos cycle time
300|--cycle-us 300 is no Sercos cycle time
70000|--cycle-us 70000 is no Sercos cycle time
31.25|--cycle-us 31.25 is shorter than the 250 us this host can simulate
125|--cycle-us 125 is shorter than the 250 us this host can simulate
100|--cycle-us 100 is no Sercos cycle time this host runs (a multiple of 250 up to 65000)
OPTIONS

# The hint names only cycle times this host runs: each figure in it is taken.
run "$work/empty" --shell --cycle-us 100
hint=$(grep -o '([^)]*)' "$work/err")
[ -n "$hint" ] || fail "--cycle-us 100: no hint in parentheses"
for named in $(grep -oE '[0-9]+(\.[0-9]+)?' <<<"$hint"); do
  run "$work/empty" --show-ring --cycle-us "$named"
  expect_status 0 "--cycle-us $named, named by the hint $hint"
done

# The axis demo's wait for its move, set from the environment.
for value in abc -1 nan 5s ''; do
  ZV_MOVE_TIME_LIMIT=$value run "$work/empty" --demo axis
  expect_status 2 "ZV_MOVE_TIME_LIMIT='$value'"
  expect_err "ZV_MOVE_TIME_LIMIT must be a number of seconds, 0 or more: '$value'" "ZV_MOVE_TIME_LIMIT='$value'"
  expect_nothing_run "ZV_MOVE_TIME_LIMIT='$value'"
done

# The cycle asked for must carry the ring's telegrams.
{ for i in $(seq 1 120); do echo "drive address=$i"; done; } >"$work/120-default.topo"
run "$work/empty" --shell --topology "$work/120-default.topo" --cycle-us 250
expect_status 2 "--cycle-us 250 for 120 slaves"
expect_err "--cycle-us 250: the ring's 120 slaves need 281 us on the wire" "--cycle-us 250 for 120 slaves"
expect_nothing_run "--cycle-us 250 for 120 slaves"

# --- the README's shell recipe, piped as written -----------------------------------------------
recipe=$(awk '/^```sh$/ {block = ""; inside = 1; next} /^```$/ {if (inside && block ~ /--shell/) print block; inside = 0; next} inside {block = block $0 "\n"}' "$readme")
[ -n "$recipe" ] || fail "no shell recipe in the README"
mkdir "$work/recipe"
(cd "$work/recipe" && eval "${recipe//scripts\/run/\"$host\"}") >"$work/out" 2>"$work/err"
status=$?
expect_status 0 "README recipe"
expect_out "waitForPhase: phase 4 reached" "README recipe"
expect_out "Nat Rule TCP: rdr" "README recipe"

# --- scripts/run runs zv-host where it is called: relative paths are the caller's -----------------
# A checkout of its own whose zv-host (this one) is newer than every source: the script starts
# it without a build.
checkout="$work/checkout"
mkdir -p "$checkout/scripts" "$checkout/build/default/host" "$checkout/src" "$checkout/platform" "$checkout/host" \
  "$checkout/cmake" "$work/caller"
cp "$(dirname "$readme")/scripts/run" "$checkout/scripts/run"
touch "$checkout/CMakeLists.txt" "$checkout/CMakePresets.json" "$checkout/build/default/build.ninja"
touch -d '2000-01-01' "$checkout/src" "$checkout/platform" "$checkout/host" "$checkout/cmake" \
  "$checkout/CMakeLists.txt" "$checkout/CMakePresets.json"
ln -s "$host" "$checkout/build/default/host/zv-host"
printf 'ring cycle=1ms\ndrive address=1\ndrive address=2\ndrive address=3\n' >"$work/caller/three.topo"
# The same name in the checkout would be a ring of one drive.
printf 'drive address=1\n' >"$checkout/three.topo"
(cd "$work/caller" && bash "$checkout/scripts/run" --show-ring --topology three.topo) >"$work/out" 2>"$work/err"
status=$?
expect_status 0 "scripts/run --topology relative to the caller"
expect_out "3 slaves" "scripts/run read the caller's three.topo"
(cd "$work/caller" && bash "$checkout/scripts/run" --demo axis --target 1 --trace rel.csv) \
  >"$work/out" 2>"$work/err"
status=$?
expect_status 0 "scripts/run --trace relative to the caller"
expect_out "trace written to rel.csv" "scripts/run --trace relative to the caller"
[ -s "$work/caller/rel.csv" ] || fail "scripts/run: the trace is not in the caller's directory"
[ ! -e "$checkout/rel.csv" ] || fail "scripts/run: the trace went into the checkout"

# --- long cycle times come up; an error phase ends the wait at once --------------------------
printf 'getPhaseExt\n' >"$work/phase"
for cycle in 32ms 65ms; do
  printf 'ring cycle=%s\ndrive address=1\ndrive address=2\n' "$cycle" >"$work/cycle.topo"
  run "$work/phase" --shell --topology "$work/cycle.topo"
  expect_status 0 "ring cycle=$cycle"
  expect_out "value = 4" "ring cycle=$cycle"
done

printf 'ring txram=1\ndrive address=1\n' >"$work/txram.topo"
start=$(date +%s%N)
run "$work/phase" --shell --topology "$work/txram.topo"
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
expect_status 1 "error phase"
expect_err "the bus is in the error phase (-5)" "error phase"
expect_err "Tx Ram size was exceeded" "error phase"
[ "$elapsed_ms" -lt 10000 ] || fail "error phase: the host waited ${elapsed_ms} ms"
expect_no_internal_name "error phase"

# --- the error phase: a wait the bus cannot end (no request for NRT) fails with why and what
# leads out; a wait right after a request for NRT waits while the bus leaves it ---------------
printf 'setDesiredPhaseExt -5\nwaitForPhase -1\nsetDesiredPhaseExt -1\nwaitForPhase -1\nsetDesiredPhaseExt 4\nwaitForPhase 4\n' \
  >"$work/leave-error"
for run_number in 1 2 3; do
  run "$work/leave-error" --shell
  expect_status 1 "leaving the error phase, run $run_number (its first wait fails)"
  expect_out "waitForPhase: the bus is in the error phase (-5)" "leaving the error phase, run $run_number"
  expect_out "only a request for NRT (setDesiredPhaseExt -1) leads out of it" "leaving the error phase, run $run_number"
  expect_out "waitForPhase: phase -1 reached" "leaving the error phase, run $run_number"
  expect_out "waitForPhase: phase 4 reached" "leaving the error phase, run $run_number"
  [ "$(grep -c 'waitForPhase: failed' "$work/err")" -eq 1 ] ||
    fail "leaving the error phase, run $run_number: not only the first wait failed"
  expect_no_internal_name "leaving the error phase, run $run_number"
done

# --- what the shell says beside a refusal fits the moment: a bus drive at CP2 ----------------
printf 'setDesiredPhaseExt 2\nwaitForPhase 2\ndriveSlaveCreate\n' >"$work/cp2-drive"
run "$work/cp2-drive" --shell
expect_status 1 "driveSlaveCreate at CP2"
expect_out "driveSlaveCreate failed (the bus's cyclic connections are fixed from CP2 on" "driveSlaveCreate at CP2"

# --- a slave that refuses the ring's cycle time is named, with its reason -----------------------
printf 'ring cycle=1ms\ndrive address=1\ndrive address=2 mincycle=2ms\n' >"$work/mincycle.topo"
run "$work/phase" --shell --topology "$work/mincycle.topo"
expect_status 1 "a slave's minimum cycle time"
expect_err "the slave at topological address 2 refused phase 3: cycle time below its minimum" \
  "a slave's minimum cycle time"

# --- the PLC demo on a ring whose slaves share a Sercos address: the master gives one a new
# address and brings the bus up again; the demo goes on and says why the bus came up twice ------
printf 'drive address=1\ndrive address=1\n' >"$work/dup.topo"
run "$work/empty" --topology "$work/dup.topo"
expect_status 0 "PLC demo on a ring of shared addresses"
expect_out "every step passed" "PLC demo on a ring of shared addresses"
expect_out "the master gave 1 slave a new Sercos address" "PLC demo on a ring of shared addresses"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "zv-host command line: all passed"
