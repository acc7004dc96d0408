# Shared by tools/demo, tools/test and .ci/run: the Debian packages they need (listed in
# tools/packages), installed when missing.

# The packages of tools/packages whose use is one of the arguments ("build", "test", "ci").
packages_for() {
  local list
  list="$(dirname "${BASH_SOURCE[0]}")/packages"
  awk -v uses=" $* " '!/^#/ && NF >= 2 && index(uses, " " $2 " ") { print $1 }' "$list"
}

# Makes sure the packages for the given uses are installed. As root, installs the missing ones
# with apt-get; otherwise prints the one apt-get line to run and exits 1. `who` names the
# script in its messages.
need_packages() {
  local who=$1
  shift
  local missing=() package
  if ! command -v dpkg-query >/dev/null; then
    echo "$who: not a Debian system; make sure these are installed: $(packages_for "$@" | xargs)" >&2
    return 0
  fi
  # A package counts as there when dpkg has it, or when a command of its name is on the path:
  # some machines have npm from another package (a nodejs that conflicts with Debian's npm),
  # and asking apt for Debian's would then fail.
  for package in $(packages_for "$@"); do
    dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii' ||
      command -v "$package" >/dev/null ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$who: missing ${missing[*]}; to install, run as root:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "$who: installing ${missing[*]} ..." >&2
  export DEBIAN_FRONTEND=noninteractive
  # A machine that is updating itself holds dpkg's lock: wait for it (up to ten minutes) rather
  # than fail at the first command.
  local wait_for_lock=(-o DPkg::Lock::Timeout=600)
  apt-get "${wait_for_lock[@]}" update -qq >&2
  apt-get "${wait_for_lock[@]}" install -y -qq "${missing[@]}" >&2
}

# Makes sure the npm packages the browser tests load into the page (axe-core, the accessibility
# checker) are in build/npm, installing the missing ones with npm (tools/packages names npm).
# Without npm it says so and goes on: those tests then say what is missing.
need_npm_packages() {
  local who=$1
  shift
  local root missing=() package
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  for package in "$@"; do
    [ -f "$root/build/npm/node_modules/${package%@*}/package.json" ] || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! command -v npm >/dev/null; then
    echo "$who: no npm to install ${missing[*]} for the browser tests (apt-get install npm)" >&2
    return 0
  fi
  echo "$who: installing ${missing[*]} (npm) ..." >&2
  mkdir -p "$root/build/npm"
  npm install --prefix "$root/build/npm" --no-audit --no-fund --silent "${missing[@]}" >&2
}
