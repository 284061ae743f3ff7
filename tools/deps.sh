#!/usr/bin/env bash
# Installs the Debian packages a make target needs, only those missing,
# so a warm machine spends no time here. Usage: deps.sh build|run|test|fuzz|bench
set -euo pipefail

# libssl-dev gives the headers; libssl3 is the library the programs open at
# their first TLS use (dlopen), a need no link records, so it is named here.
build=(cmake ninja-build g++ pkg-config libpulse-dev libssl-dev libssl3 qt6-base-dev qt6-qpa-plugins fonts-nanum)
test=(libgtest-dev libgmock-dev pulseaudio pulseaudio-utils sox python3 lame mpg123 flac libgsm-tools openssl python3-aiosmtpd xdg-utils)
fuzz=(clang libclang-rt-14-dev sox flac lame python3)
bench=(libbenchmark-dev pulseaudio pulseaudio-utils sox libsox-fmt-mp3 flac lame mpg123 libgsm-tools rapidjson-dev curl openssl python3 rubberband-cli)

wanted=()
for group in "$@"; do
  case "$group" in
    build) wanted+=("${build[@]}") ;;
    run) wanted+=("${build[@]}" pulseaudio pulseaudio-utils lame) ;;
    test) wanted+=("${build[@]}" "${test[@]}") ;;
    fuzz) wanted+=("${build[@]}" "${fuzz[@]}") ;;
    bench) wanted+=("${build[@]}" "${bench[@]}") ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
