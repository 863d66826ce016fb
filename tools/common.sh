# Shared by the scripts of this folder.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zorvpp

# Exists only where the kernel cannot run 32-bit programs: Wine's loader with an emulator in front of it.
emulated_wine=$cache/emulated-wine
