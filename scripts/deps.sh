#!/usr/bin/env bash
# Installs the Debian packages the build, the app and the tests need.
# Idempotent: asks apt only for what is missing, and updates the lists only then.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config git
  # core libraries
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  libpcre2-dev libicu-dev libtag1-dev
  libavformat-dev libavcodec-dev libavutil-dev libchromaprint-dev libfftw3-dev zlib1g-dev libxxhash-dev
  libvips-dev libbrotli-dev libglib2.0-dev
  # desktop shell
  libwebkit2gtk-4.1-dev libgtk-3-dev libepoxy-dev libx11-dev librsvg2-common
  # the player: audio through WebKit's GStreamer (AAC and ALAC need libav)
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev dbus xvfb xauth
  # the real-window test: its own network namespace, driven from Python
  iproute2 util-linux python3
  ffmpeg sox flac lame python3-mutagen libchromaprint-tools libimage-exiftool-perl libvips-tools
  # the fuzz target: clang with libFuzzer
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The front end needs node and npm; a machine may already have them from elsewhere.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
