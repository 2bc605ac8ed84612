#!/usr/bin/env bash
# Installs the build and test dependencies from Debian packages and npm.
# Idempotent: packages already present are not fetched again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# The compiler is clang 19 (clang-19 brings the linker, the C library's headers and libstdc++);
# libclang-rt-19-dev holds its sanitizer and libFuzzer runtimes, llvm-19 the symbolizer.
pkgs=(
  clang-19 libclang-rt-19-dev llvm-19
  cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libboost1.81-dev libcurl4-openssl-dev libssl-dev libsodium-dev
  nlohmann-json3-dev rapidjson-dev libsimdjson-dev libpugixml-dev libre2-dev libfmt-dev libhowardhinnant-date-dev
  libzip-dev libxlsxwriter-dev libfreexl-dev libbrotli-dev libzstd-dev libjemalloc-dev libsecret-1-dev libcpp-httplib-dev libicu-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  xvfb xauth chromium minisign python3 desktop-file-utils
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# SQLCipher amalgamation and the web UI's packages, pinned by their lock files.
npm_ci() {
  local dir=$1
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}
npm_ci "$here/third_party"
npm_ci "$here/web"
