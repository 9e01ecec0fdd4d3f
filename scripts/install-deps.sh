#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine; does nothing
# when everything is there already.
set -euo pipefail

packages=(
  g++ make cmake pkg-config
  libcrypto++-dev libtinyxml2-dev
  libgtest-dev googletest libbenchmark-dev
  python3 libxml2-utils
  # independent implementations the tests check our output against
  python3-scapy python3-cryptography python3-pycryptodome python3-crccheck python3-crcmod python3-pylibsrtp python3-botan tshark openssl
  clang libclang-rt-14-dev  # libFuzzer and the sanitizer runtimes of `make fuzz`
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
