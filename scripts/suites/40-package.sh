#!/usr/bin/env bash
# The Debian package: scripts/package builds it and lintian passes it; its
# layout, dependencies and binaries are checked; and the host unpacked from it
# (dpkg -x) starts the packaged keelory-api under Xvfb, shows its window and
# stops the server when the window closes.
#   40-package.sh                       the suite
#   40-package.sh --under-display ROOT  the host check, run by the suite under Xvfb
set -uo pipefail
cd "$(dirname "$0")/../.."
. scripts/suites/lib.sh

passed=0
failed=0
# case NAME COMMAND...: one test case, passed when the command succeeds.
case_() {
  if "${@:2}"; then
    echo "ok   $1"
    passed=$((passed + 1))
  else
    echo "FAIL $1"
    failed=$((failed + 1))
  fi
}
fail() {
  echo "  $*" >&2
  return 1
}

appdir=usr/lib/keelory-ai-desktop
app_id=com.keelory.desktop
window_title="Keelory AI Desktop"

# ---- the host of the unpacked package, under the display of xvfb-run ------
# Each step prints "ok"/"FAIL" lines of its own; the exit status counts failures.

# wait_for WHAT COMMAND...: polls until the command succeeds (60 s at most: a
# loaded machine can take long to show a window; this is no speed test).
wait_for() {
  local what=$1 i
  shift
  for ((i = 0; i < 600; i++)); do
    "$@" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

# runs PID: whether the process still runs (a zombie, ended but not yet reaped, does not).
runs() {
  local state
  state=$(sed -E 's/.*\) (.).*/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

host_check() {
  local root=$1 scratch
  scratch=$(dirname "$root")
  local out="$scratch/host.out" err="$scratch/host.err" config="$scratch/config"
  mkdir -p "$config" "$scratch/data" "$scratch/cache" "$scratch/state" "$scratch/home"
  # The server picks a free port and says which in its port file, so this copy
  # is told apart from any other server on the machine.
  setsid env HOME="$scratch/home" XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$scratch/data" \
    XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" KEELORY_PORT=0 \
    "$root/usr/bin/keelory-ai-desktop" >"$out" 2>"$err" &
  local host=$!
  # The host leads its own process group: whatever happens, nothing outlives the check.
  trap 'kill -KILL -- -'"$host"' 2>/dev/null' EXIT

  local server="" port="" window=""
  started() { server=$(sed -nE 's/^\[keelory\] API server started \(pid ([0-9]+)\)$/\1/p' "$out"); [ -n "$server" ]; }
  ready() { port=$(sed -nE 's/^\[keelory\] API ready on port ([0-9]+)$/\1/p' "$out"); [ -n "$port" ]; }
  shown() {
    window=$(xdotool search --onlyvisible --name "^$window_title\$" | head -1)
    [ -n "$window" ]
  }
  packaged_server() {
    [ "$(readlink "/proc/$server/exe")" = "$root/$appdir/keelory-api/keelory-api" ] ||
      fail "pid $server runs $(readlink "/proc/$server/exe"), not the packaged server"
  }
  own_port() {
    [ "$(tr -d '[:space:]' <"$config/Keelory/api.port")" = "$port" ] ||
      fail "the host found port $port; the packaged server wrote $(cat "$config/Keelory/api.port")"
  }
  painted() {
    import -window "$window" "$scratch/window.png" &&
      [ "$(convert "$scratch/window.png" -format '%[fx:standard_deviation>0.02]' info:)" = 1 ]
  }
  case_ "the packaged host starts the packaged server from its own folder" \
    eval 'wait_for "the started line" started && packaged_server'
  case_ "the packaged server becomes ready on the port it chose" \
    eval 'wait_for "the ready line" ready && own_port'
  case_ "the window appears and the embedded UI paints in it" \
    eval 'wait_for "the window" shown && wait_for "the page to paint" painted'

  # Closing the window as a window manager does ends the host and its server.
  # The tool comes with the test build; without it the check is left out.
  local closer="${KEELORY_BUILD_DIR:-build-test}/src/shell/tests/keelory-close-window"
  if [ -n "$window" ] && [ -x "$closer" ]; then
    host_ended() { ! runs "$host"; }
    server_ended() { [ -n "$server" ] && ! runs "$server"; }
    closed() {
      local status last
      "$closer" "$window" || return 1
      wait_for "the host to end" host_ended || return 1
      wait "$host"
      status=$?
      [ "$status" -eq 0 ] || fail "the host ended with status $status" || return 1
      last=$(tail -1 "$out")
      [ "$last" = "[keelory] Shutting down API server…" ] || fail "the host's last line: $last" || return 1
      wait_for "the server to end" server_ended
    }
    case_ "closing the window stops the host and the packaged server" closed
  else
    echo "skip closing the window: no $closer"
  fi
  no_failures() { ! grep '^\[keelory\]' "$err" >&2; }
  case_ "the host reports no failure" no_failures
  [ "$failed" -eq 0 ] || { echo "  host output:" >&2; sed 's/^/    /' "$out" "$err" >&2; }
  return "$failed"
}

if [ "${1:-}" = "--under-display" ]; then
  host_check "$2"
  exit
fi

# ---- the suite ------------------------------------------------------------
log=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -rf "$log" "$scratch"' EXIT

scripts/package 2>&1 | tee "$log"
if [ "${PIPESTATUS[0]}" -ne 0 ]; then
  echo "FAIL scripts/package builds a package that lintian passes"
  record package 0 1
  exit 1
fi
echo "ok   scripts/package builds a package that lintian passes"
passed=1
deb=$(tail -1 "$log")
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
build_dir=$(realpath -m "${KEELORY_PACKAGE_BUILD_DIR:-build-package}")
version=$(sed -nE 's/^project\(keelory VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

named() {
  [ "$(basename "$deb")" = "keelory-ai-desktop_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "named $(basename "$deb")"
}
case_ "the package is named keelory-ai-desktop_<version>_<arch>.deb" named

laid_out() {
  local path ok=0
  for path in \
    "$appdir/keelory-ai-desktop" "$appdir/keelory-api/keelory-api" "$appdir/keelory-api/keelory-extract" \
    "$appdir/icons/128x128.png" usr/bin/keelory-ai-desktop \
    "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
    usr/share/icons/hicolor/128x128/apps/keelory-ai-desktop.png \
    usr/share/icons/hicolor/256x256/apps/keelory-ai-desktop.png \
    usr/share/icons/hicolor/scalable/apps/keelory-ai-desktop.svg \
    usr/share/man/man1/keelory-ai-desktop.1.gz \
    usr/share/doc/keelory-ai-desktop/copyright usr/share/doc/keelory-ai-desktop/changelog.gz; do
    [ -e "$root/$path" ] || { fail "missing /$path"; ok=1; }
  done
  # The launcher is a relative link, so it works from any root it is unpacked to.
  [ "$(readlink "$root/usr/bin/keelory-ai-desktop")" = ../lib/keelory-ai-desktop/keelory-ai-desktop ] ||
    { fail "/usr/bin/keelory-ai-desktop -> $(readlink "$root/usr/bin/keelory-ai-desktop")"; ok=1; }
  return "$ok"
}
case_ "the package holds the programs, launcher, entry, icons, metainfo and docs" laid_out

# What the desktop entry names is what the package installs.
entry_consistent() {
  local entry="$root/usr/share/applications/$app_id.desktop" exec icon
  exec=$(sed -nE 's/^Exec=([^ ]+).*/\1/p' "$entry")
  icon=$(sed -nE 's/^Icon=(.*)/\1/p' "$entry")
  [ -x "$root/usr/bin/$exec" ] || fail "Exec=$exec is not in /usr/bin"
  [ -e "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not in hicolor"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
    "$root/usr/share/metainfo/$app_id.metainfo.xml" || fail "the metainfo names another desktop entry"
}
case_ "the desktop entry and metainfo name the installed launcher and icon" entry_consistent

metainfo_valid() {
  appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >&2
}
case_ "the metainfo is valid AppStream" metainfo_valid

versions_agree() {
  local changelog metainfo
  changelog=$(dpkg-parsechangelog -l packaging/changelog -S Version)
  metainfo=$(grep -oE '<release version="[^"]+"' "packaging/$app_id.metainfo.xml" | head -1 | cut -d'"' -f2)
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
  [ "$changelog" = "$version" ] || fail "the changelog's latest entry is $changelog, the build's version $version"
  [ "$metainfo" = "$version" ] || fail "the metainfo's latest release is $metainfo, the build's version $version"
}
case_ "the package, changelog and metainfo carry the build's version" versions_agree

binaries=("$root/$appdir/keelory-ai-desktop" "$root/$appdir/keelory-api/keelory-api"
          "$root/$appdir/keelory-api/keelory-extract")

# owner FILE: the package that installed a file, found by its path as loaded,
# its target, or that target outside /usr (Debian's merged /usr keeps both).
owner() {
  local real candidate
  real=$(realpath "$1")
  for candidate in "$1" "$real" "${real#/usr}"; do
    dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1 | grep . && return 0
  done
  return 1
}

# Every library a packaged program links directly comes from a package in Depends.
depends_cover_libraries() {
  local depends binary lib path pkg ok=0
  depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/[[:space:]]//g')
  for binary in "${binaries[@]}"; do
    for lib in $(readelf -d "$binary" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p'); do
      path=$(ldd "$binary" | awk -v lib="$lib" '$1 == lib { print $3 }')
      pkg=$(owner "$path")
      grep -qxF "$pkg" <<<"$depends" || { fail "$(basename "$binary") needs $lib ($pkg), not in Depends"; ok=1; }
    done
  done
  return "$ok"
}
case_ "Depends covers every library the programs link" depends_cover_libraries

recommends_ocr() {
  dpkg-deb -f "$deb" Recommends | grep -qw tesseract-ocr || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
}
case_ "the package recommends tesseract-ocr, the OCR program the server runs" recommends_ocr

stripped_no_build_paths() {
  local binary ok=0
  for binary in "${binaries[@]}"; do
    if readelf -S "$binary" | grep -qE '\.(symtab|debug_)'; then fail "$(basename "$binary") is not stripped"; ok=1; fi
    if strings -a "$binary" | grep -F -e "$PWD/" -e "$build_dir/" >&2; then
      fail "$(basename "$binary") holds the build's paths"
      ok=1
    fi
  done
  return "$ok"
}
case_ "the programs are stripped and hold no build paths" stripped_no_build_paths

# One run at a time on this machine: the end-to-end tests' servers listen on
# the ports the host probes.
host_log=$(mktemp)
flock /tmp/keelory-e2e.lock xvfb-run -a -s "-screen 0 1600x1000x24" \
  bash scripts/suites/40-package.sh --under-display "$root" 2>&1 | tee "$host_log"
passed=$((passed + $(grep -c '^ok ' "$host_log")))
failed=$((failed + $(grep -c '^FAIL ' "$host_log")))
# A host check that ended before reporting anything is a failure too.
grep -qE '^(ok|FAIL) ' "$host_log" || failed=$((failed + 1))
rm -f "$host_log"

record package "$passed" "$failed"
[ "$failed" -eq 0 ]
