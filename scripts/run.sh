#!/usr/bin/env bash
# Builds the program and starts it. With a display it opens the window; pass --headless to run
# the loopback host instead (it prints QX_LOOPBACK_URL=... to open in a browser).
#
# --demo runs it against the demo sandbox instead of a real Tally and cloud account: a made-up
# Tally company, a Busy, and every service of the cloud (the API with its live channel, file
# storage, integrations, the auditor) and the update server on 127.0.0.1
# (build/src/testing/qx_demo_sandbox, a program of its own), with a throw-away data folder so
# nothing of a real set-up is touched, so nothing leaves this machine. It prints the demo sign-in
# and the sandbox's page (change a voucher in Tally, Tally's Day Book, the codes it sent), and
# stops the sandbox when the program ends.
#
# The build is the test command's (scripts/build_config.sh: batched sources, as many compilers
# as the memory holds, one build folder and compiler cache for both), and only what changed is
# built again: the web UI only when a file of web/ is newer than its last build, the program
# only when ninja finds a source changed. Standard output carries only the program's URL line;
# everything else (the build, the sign-in, the sandbox's addresses) goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build_config.sh
. scripts/node.sh
demo=0
args=()
for a in "$@"; do
  if [ "$a" = --demo ]; then demo=1; else args+=("$a"); fi
done

scripts/install-deps.sh >&2
qx_node_path

# The web UI the program embeds, when any of its inputs is newer than the last build.
web_inputs=(web/src web/scripts web/index.html web/package.json web/package-lock.json
            web/vite.config.ts web/tailwind.config.ts web/tsconfig.json
            web/node_modules/.package-lock.json)
if [ ! -f web/dist/index.html ] ||
   [ -n "$(find "${web_inputs[@]}" -newer web/dist/index.html -print -quit 2>/dev/null)" ]; then
  (cd web && npm run --silent build) >&2
fi

cores=$(nproc)
flags=()
qx_release_flags "$cores"
qx_common_flags
qx_configure build "${flags[@]}"
targets=(quorvane-desktop)
[ "$demo" = 1 ] && targets+=(qx_demo_sandbox)
cmake --build build -j"$(qx_build_jobs "$cores" 1600)" --target "${targets[@]}" >&2

if [ "$demo" = 0 ]; then
  exec build/src/desktop/quorvane-desktop "${args[@]}"
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-demo.XXXXXX")
out="$home/sandbox.out"
build/src/testing/qx_demo_sandbox >"$out" </dev/null &
sandbox=$!
trap 'kill "$sandbox" 2>/dev/null || true; wait "$sandbox" 2>/dev/null || true; rm -rf "$home"' EXIT
# Making the demo company takes a moment (longer in an unoptimised build): a minute at most.
for _ in $(seq 1200); do
  grep -q '^QX_DEMO_PASSWORD=' "$out" && break
  kill -0 "$sandbox" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q '^QX_DEMO_PASSWORD=' "$out"; then
  echo "run.sh: the demo sandbox did not start" >&2
  exit 1
fi
value() { sed -n "s/^$1=//p" "$out"; }

# The settings a user would set to point the program elsewhere.
export QUORVANE_API_URL="$(value QX_FAKE_CLOUD_URL)"
export QUORVANE_INTEGRATIONS_URL="$(value QX_FAKE_INTEGRATIONS_URL)"
export QUORVANE_AUDITOR_URL="$(value QX_FAKE_AUDITOR_URL)"
export QUORVANE_UPDATE_URL="$(value QX_FAKE_UPDATE_URL)"
export BUSY_HOST=127.0.0.1
export TALLY_HOST=127.0.0.1
export TALLY_PORT="$(value QX_FAKE_TALLY_PORT)"
export QUORVANE_WEB_URL="$(value QX_DEMO_WEB_URL)"
export QX_UPDATE_CHECK=off  # no check at launch; one the user asks for goes to the sandbox
export SENTRY_DSN=  # no crash report leaves the machine either, whatever the build's address
for d in config data cache state run; do mkdir -m 700 -p "$home/$d"; done
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/run"
sign_in="Demo sign-in: $(value QX_DEMO_EMAIL) / $(value QX_DEMO_PASSWORD) (a CA firm: $(value QX_DEMO_FIRM_EMAIL), same password)"
control="The sandbox's page (change a voucher in the demo Tally, its Day Book, the one-time codes it sent): $(value QX_DEMO_CONTROL_URL)
Busy (sample company): port $(value QX_FAKE_BUSY_PORT), user owner, password s3cret"

headless=0
for a in "${args[@]}"; do [ "$a" = --headless ] && headless=1; done
if [ "$headless" = 0 ]; then
  printf '%s\n%s\n' "$sign_in" "$control" >&2
  status=0
  build/src/desktop/quorvane-desktop "${args[@]}" || status=$?
  exit "$status"
fi
# Headless: the sign-in follows the URL line, on standard error.
set +e
build/src/desktop/quorvane-desktop "${args[@]}" | while IFS= read -r line; do
  printf '%s\n' "$line"
  case "$line" in
    QX_LOOPBACK_URL=*) printf '%s\n%s\n' "$sign_in" "$control" >&2 ;;
  esac
done
status=${PIPESTATUS[0]}
set -e
exit "$status"
