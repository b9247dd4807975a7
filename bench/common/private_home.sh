# Sourced by the benchmarks that run zilo_mail signed in: checks the build, takes the sign-in
# ports' lock, and gives the run a private home (HOME, XDG folders, a runtime folder) in a work
# folder removed on exit, with no display, bus or platform of the caller's. Sets and exports
# work and the BENCH_* values every inner script reads (BENCH_BUILD, BENCH_WORK, BENCH_ROOT,
# BENCH_BROWSER_SETUP); expects root and build.
[ -x "$build/zilo_mail" ] && [ -x "$build/zilo-devserver" ] && [ -x "$build/tests/x11_close" ] ||
  { echo "build first: scripts/build (zilo_mail, zilo-devserver, x11_close)" >&2; exit 1; }
source "$root/bench/common/backend.sh"
source "$root/bench/common/sign_in_lock.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
       XDG_RUNTIME_DIR=$work/run BENCH_BUILD=$build BENCH_WORK=$work BENCH_ROOT=$root \
       BENCH_BROWSER_SETUP=$root/tests/e2e/desktop/use-headless-browser.sh
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
