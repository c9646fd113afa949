#!/usr/bin/env bash
# The largest rings the README names, as a user runs them: at each cycle time the PLC demo
# passes on the largest ring the README promises, and one slave more is refused before
# anything starts (the PLC demo and the axis demo on a bus drive with the time their
# telegrams would need on the wire). The demos run side by side: their phase-ups wait for
# the ring's cycles far more than they use the processor.
# Usage: zv-host-largest-rings.sh ZV_HOST README
set -uo pipefail
host=$(realpath "$1")
readme=$(realpath "$2")
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A ring of drives at topological addresses 1 to $2, cycle time $1 microseconds.
ring() {
  echo "ring cycle=$1us"
  for ((i = 1; i <= $2; i++)); do
    echo "drive address=$i"
  done
}

# The README's sentence, its lines joined: "the demos run N slaves at C us, N at C us and N from 1 ms on".
sentence=$(tr '\n' ' ' <"$readme" | tr -s ' ' | grep -oE 'the demos run [0-9]+ slaves at [0-9]+ us, [0-9]+ at [0-9]+ us and [0-9]+ from 1 ms on')
[ -n "$sentence" ] || { echo "FAIL: the README names no largest rings ('the demos run N slaves at C us, ...')"; exit 1; }
read -r n1 c1 n2 c2 n3 _ <<<"$(echo "$sentence" | grep -oE '[0-9]+' | tr '\n' ' ')"
largest=("$n1:$c1" "$n2:$c2" "$n3:1000")
echo "the README's largest rings: $sentence"

# --- the largest ring at each cycle time runs the PLC demo ------------------------------------
for entry in "${largest[@]}"; do
  slaves=${entry%%:*}
  cycle=${entry##*:}
  dir="$work/plc-$cycle"
  mkdir "$dir"
  ring "$cycle" "$slaves" >"$dir/ring.topo"
  timeout 540 "$host" --topology "$dir/ring.topo" </dev/null >"$dir/out" 2>"$dir/err" &
  pids+=($!)
done

# --- one slave more is refused before anything starts, with the time it would need -----------
for entry in "${largest[@]}"; do
  slaves=${entry%%:*}
  cycle=${entry##*:}
  more=$((slaves + 1))
  ring "$cycle" "$more" >"$work/more.topo"
  for demo in "plc|the PLC demo's bus drive" "axis --bus-drive|the axis demo's bus drive"; do
    arguments=${demo%%|*}
    drive=${demo##*|}
    # shellcheck disable=SC2086
    "$host" --demo $arguments --topology "$work/more.topo" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 2 ] || fail "$more slaves at $cycle us, --demo $arguments: exit status $status, not 2"
    [ ! -s "$work/out" ] || fail "$more slaves at $cycle us, --demo $arguments: the host ran (stdout not empty)"
    # More than the master takes; a ring whose bare telegrams do not fit, refused as the file is
    # read; or one that does not carry the demo's drive, refused by the host.
    if [ "$slaves" -ge 255 ]; then
      expected="more than 255 slaves: the bus master takes at most 255"
    elif grep -qF "topology line" "$work/err"; then
      expected="$more slaves need "
    else
      expected="the ring's $more slaves and $drive need "
    fi
    grep -qF -- "$expected" "$work/err" || { fail "$more slaves at $cycle us, --demo $arguments: no '$expected'"; sed 's/^/  | /' "$work/err"; }
    if [ "$slaves" -lt 255 ] && ! grep -qE "need [0-9]+ ?us on the wire, more than (the|its) cycle of $cycle ?us" "$work/err"; then
      fail "$more slaves at $cycle us, --demo $arguments: the time needed is not named against the cycle"
      sed 's/^/  | /' "$work/err"
    fi
  done
done

for index in "${!largest[@]}"; do
  entry=${largest[$index]}
  slaves=${entry%%:*}
  cycle=${entry##*:}
  dir="$work/plc-$cycle"
  wait "${pids[$index]}"
  status=$?
  if [ "$status" != 0 ] || ! grep -qF "every step passed" "$dir/out" ||
    ! grep -qF "the bus has $slaves slaves: result 0 (ok), slaves $slaves" "$dir/out"; then
    fail "the PLC demo on $slaves drives at $cycle us: exit status $status"
    grep -E '^step .*(failed|skipped)|failed first|every step|not [0-9-]+ within' "$dir/out" | head -5 | sed 's/^/  | /'
    sed 's/^/  | /' "$dir/err" | head -10
    grep -E '^(Error|Exception)' "$dir/out" | head -5 | sed 's/^/  | /'
  else
    echo "ok: the PLC demo on $slaves drives at $cycle us ($(grep -oE 'every step passed \([0-9]+ task cycles\)' "$dir/out"))"
  fi
done
pids=()

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "zv-host's largest rings: all passed"
