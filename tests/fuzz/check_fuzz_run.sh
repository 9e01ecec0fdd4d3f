#!/usr/bin/env bash
# `make fuzz` runs every target of its list, also after one has found
# something, and then fails naming each target that did: three stand-in
# targets, the first and the last finding something.
#   check_fuzz_run.sh <scripts/run-fuzz-targets.sh>
set -u
runner=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in first second third; do
  status=0
  [ "$name" = second ] || status=1
  # A stand-in libFuzzer binary: notes that it ran, then stops with its status.
  printf '#!/bin/sh\necho ran > "%s/%s.ran"\necho "%s says done"\nexit %s\n' "$work" "$name" "$name" "$status" \
    > "$work/$name"
  chmod +x "$work/$name"
  echo "$name $work/$name $work/corpus-$name" >> "$work/list.txt"
done

out=$("$runner" "$work/list.txt" "$work/findings" 1 2>&1)
rc=$?
fail=0
say() { echo "$1"; fail=1; }
[ $rc -eq 1 ] || say "exit status $rc, expected 1"
for name in first second third; do
  [ -f "$work/$name.ran" ] || say "$name did not run"
  [ -f "$work/findings/$name.log" ] || say "no log of $name"
done
echo "$out" | grep -q "fuzz targets that found a fault (2): first third$" ||
  say "the targets that found a fault are not named"
[ $fail -eq 0 ] || { echo "--- output:"; echo "$out"; }
exit $fail
