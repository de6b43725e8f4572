# Shared by run.sh and test.sh: installs what is missing and configures builds.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Parallel jobs: the processors this process may use (its affinity, and a container's processor
# quota), held to what the available memory allows (a sanitized compile or test shard can take
# 1.5 GB); at least 1. JOBS chooses another number.
default_jobs() {
  local jobs quota period mem_kb
  jobs="$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)"
  if [ -r /sys/fs/cgroup/cpu.max ] && read -r quota period < /sys/fs/cgroup/cpu.max \
     && [ "$quota" != max ] && [ "${period:-0}" -gt 0 ]; then
    quota=$(( (quota + period - 1) / period ))
    [ "$quota" -lt "$jobs" ] && jobs="$quota"
  fi
  mem_kb="$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)"
  if [ -n "$mem_kb" ] && [ $(( mem_kb / 1500000 )) -lt "$jobs" ]; then
    jobs=$(( mem_kb / 1500000 ))
  fi
  [ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
  echo "$jobs"
}
JOBS="${JOBS:-$(default_jobs)}"
# Compiler-cache hits across checkouts in other folders (a fresh clone reuses an earlier build).
# The cache only saves time: a cold or missing cache builds the same.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true

PACKAGES=(g++ cmake ninja-build ccache libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
          libsuitesparse-dev libsundials-dev pybind11-dev python3-dev python3-pytest locales clang-16
          libclang-rt-16-dev)

# The command prefix for system changes: none as root, sudo otherwise.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

has_comma_locale() { locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }

# A decimal-comma locale for the tests that check "C"-locale number handling: enabled in
# /etc/locale.gen where there is one, else compiled directly. Without the rights to make it (no
# root and no sudo without a password) those tests are skipped, which is said here.
ensure_comma_locale() {
  has_comma_locale && return 0
  local run=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null && run=(sudo -n) || run=(false)
  fi
  if [ -f /etc/locale.gen ]; then
    "${run[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen 2>/dev/null || true
    if ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen; then
      echo 'de_DE.UTF-8 UTF-8' | "${run[@]}" tee -a /etc/locale.gen >/dev/null 2>&1 || true
    fi
    "${run[@]}" locale-gen >/dev/null 2>&1 || true
  fi
  has_comma_locale || "${run[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
  has_comma_locale || echo "Note: the locale de_DE.UTF-8 could not be made; the tests that need it are skipped." >&2
}

# configure DIR [cmake args...]
configure() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}
