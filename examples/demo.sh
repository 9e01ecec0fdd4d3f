#!/bin/sh
# The demo: generate test vectors of every kind from examples/all_kinds.testvx,
# then replay the regenerated configuration on platform GENVEC (responder
# threads inside quorvex) and on platform GENVECDUT with the device stand-in
# (QUORVEX_DUT_STUB=1); then generate the kinds a SEC/CAAM accelerator serves
# (examples/sec_kinds.testvx) with quorvexsec and replay them on platform SEC
# with the accelerator stand-in (QUORVEX_SEC_STUB=1). Each run shows its summary
# banner; the demo fails unless every banner says PASSED. The engines' notices on standard output and error go to
# a .out file beside each log.
# Usage: examples/demo.sh [build directory]   (run from the repository's top)
set -eu
build=${1:-build}
quorvex=$build/programs/quorvex
quorvexsec=$build/programs/quorvexsec
out=$build/demo
config=examples/all_kinds.testvx
for program in "$quorvex" "$quorvexsec"; do
    if [ ! -x "$program" ]; then
        echo "demo: $program is missing; build it first (make build)" >&2
        exit 1
    fi
done
rm -rf "$out"
mkdir -p "$out"

# The banner is the last message of a run log: from the line after its tag to
# its third row of asterisks. Fails unless it says PASSED.
banner() {
    awk '/<(PASS|ERROR)> :$|<PASS>  :$/ { banner = ""; grab = 1; stars = 0; next }
         grab { banner = banner $0 "\n"; if ($0 ~ /^\*+$/ && ++stars == 3) grab = 0 }
         END { printf "%s", banner }' "$1" > "$1.banner"
    cat "$1.banner"
    echo "log: $1"
    if ! grep -q "PPPPPPP" "$1.banner"; then
        echo "demo: $2 did not pass" >&2
        exit 1
    fi
}

echo "== generate mode: $quorvex --cfg $config --seed 7 --out $out/vectors --log $out/generate.log"
"$quorvex" --cfg "$config" --seed 7 --out "$out/vectors" --log "$out/generate.log" >"$out/generate.out" 2>&1
ls -l "$out/vectors"
sed -n 's/.*<WARN>  :\(Run generated configuration : .*\)$/\1/p' "$out/generate.log"

echo "== GENVEC: $quorvex --cfg $out/vectors/tb_config.testvx --log $out/genvec.log"
"$quorvex" --cfg "$out/vectors/tb_config.testvx" --log "$out/genvec.log" >"$out/genvec.out" 2>&1
banner "$out/genvec.log" GENVEC

sed 's/platform="GENVEC"/platform="GENVECDUT"/' "$out/vectors/tb_config.testvx" > "$out/vectors/tb_config_dut.testvx"
echo "== GENVECDUT: QUORVEX_DUT_STUB=1 $quorvex --cfg $out/vectors/tb_config_dut.testvx --log $out/genvecdut.log"
QUORVEX_DUT_STUB=1 "$quorvex" --cfg "$out/vectors/tb_config_dut.testvx" --log "$out/genvecdut.log" >"$out/genvecdut.out" 2>&1
banner "$out/genvecdut.log" "GENVECDUT (stand-in)"

sec=examples/sec_kinds.testvx
echo "== SEC generate mode: $quorvexsec --cfg $sec --seed 7 --out $out/sec --log $out/secgenerate.log"
"$quorvexsec" --cfg "$sec" --seed 7 --out "$out/sec" --log "$out/secgenerate.log" >"$out/secgenerate.out" 2>&1
ls -l "$out/sec"
echo "== SEC: QUORVEX_SEC_STUB=1 $quorvexsec --cfg $out/sec/tb_config.testvx --log $out/sec.log"
QUORVEX_SEC_STUB=1 "$quorvexsec" --cfg "$out/sec/tb_config.testvx" --log "$out/sec.log" >"$out/sec.out" 2>&1
banner "$out/sec.log" "SEC (stand-in)"
