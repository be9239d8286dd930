# Debian packages for build.sh and the CI scripts, sourced by them (bash).
#
#   deb_installed PKG           whether PKG is installed
#   deb_install WHO PKG...      installs the packages with apt-get when run as
#                               root; otherwise names them, as WHO, and fails
#   deb_ensure WHO PKG...       deb_install for those not installed yet

deb_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

deb_install() {
  local who=$1
  shift
  [ $# -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "$who: installing $*" >&2
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
    return
  fi
  echo "$who: missing Debian packages: $* (install them with apt-get, as root)" >&2
  return 1
}

deb_ensure() {
  local who=$1 missing=() pkg
  shift
  for pkg in "$@"; do deb_installed "$pkg" || missing+=("$pkg"); done
  deb_install "$who" "${missing[@]}"
}
