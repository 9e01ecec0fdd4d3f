#!/usr/bin/env bash
# Runs every fuzz target of a list ("<name> <binary> <corpus>" a line, as the
# build writes it) for the given seconds each, also after one has found
# something, then fails naming each target that did. Logs and findings go to
# the findings folder.
#
#   run-fuzz-targets.sh <fuzz-targets.txt> <findings folder> <seconds>
set -u

if [ $# -ne 3 ]; then
  echo "usage: $0 <fuzz-targets.txt> <findings folder> <seconds>" >&2
  exit 2
fi
list=$1
time=$3
mkdir -p "$2" || exit 2
# Absolute, so that findings land there whatever directory a target is in when it stops.
findings=$(cd "$2" && pwd) || exit 2
[ -r "$list" ] || { echo "no list of fuzz targets: $list" >&2; exit 2; }

found=()
while read -r name binary corpus; do
  [ -n "$name" ] || continue
  echo "== $name ($time s)"
  log=$findings/$name.log
  if "$binary" "$corpus" -max_total_time="$time" -timeout=25 -close_fd_mask=3 \
       -artifact_prefix="$findings/$name-" </dev/null >"$log" 2>&1; then
    tail -n 1 "$log"
  else
    tail -n 60 "$log"
    echo "$name found a fault: see $log"
    found+=("$name")
  fi
done < "$list"

if [ ${#found[@]} -ne 0 ]; then
  echo "fuzz targets that found a fault (${#found[@]}): ${found[*]}"
  exit 1
fi
echo "every fuzz target ran without a finding"
