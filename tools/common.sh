# Shared by the scripts of this folder.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zorvpp

# Exists only where the kernel cannot run 32-bit programs: Wine's loader with an emulator in front of it.
emulated_wine=$cache/emulated-wine

# Configures build/ unless it is configured: CMake configures again by itself when a build file changes. Says something
# only when it fails.
configure_build() {
    [ ! -f "$root/build/build.ninja" ] || return 0
    local said
    said=$(cd "$root" && cmake --preset default 2>&1) || { echo "$said" >&2; return 1; }
}
