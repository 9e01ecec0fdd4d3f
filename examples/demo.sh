#!/bin/sh
# The demo: generate test vectors from the bundled example, replay the
# regenerated configuration on platform GENVEC and show the summary banner.
# Usage: examples/demo.sh [build directory]   (run from the repository's top)
set -eu
build=${1:-build}
quorvex=$build/programs/quorvex
out=$build/demo
if [ ! -x "$quorvex" ]; then
    echo "demo: $quorvex is missing; build it first (make build)" >&2
    exit 1
fi
rm -rf "$out"
mkdir -p "$out"

echo "== generate mode: $quorvex --cfg examples/esp_udp.testvx --seed 7 --out $out/vectors --log $out/generate.log"
"$quorvex" --cfg examples/esp_udp.testvx --seed 7 --out "$out/vectors" --log "$out/generate.log"
ls -l "$out/vectors"
sed -n 's/.*<WARN>  :\(Run generated configuration : .*\)$/\1/p' "$out/generate.log"

echo "== run mode: $quorvex --cfg $out/vectors/tb_config.testvx --log $out/run.log"
"$quorvex" --cfg "$out/vectors/tb_config.testvx" --log "$out/run.log"

# The banner is the last message of the run log: from the line after its tag to
# its third row of asterisks.
awk '/<(PASS|ERROR)> :$|<PASS>  :$/ { banner = ""; grab = 1; stars = 0; next }
     grab { banner = banner $0 "\n"; if ($0 ~ /^\*+$/ && ++stars == 3) grab = 0 }
     END { printf "%s", banner }' "$out/run.log" > "$out/banner.txt"
cat "$out/banner.txt"
echo "log: $out/run.log"
grep -q "PPPPPPP" "$out/banner.txt"
