# Sourced by the install scripts: install_packages PACKAGE... installs the Debian packages that
# are missing. Idempotent: apt-get (and its update) runs only when something is missing.

install_packages() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -gt 0 ] || return 0

  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# install_release_packages RELEASE PACKAGE... installs the packages from another Debian release
# through an apt source of their own, in a private state folder: the machine's apt sources and
# lists stay as they were, and apt still checks the release's signature and every checksum.
install_release_packages() {
  local release=$1; shift
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  local state
  state=$(mktemp -d)
  mkdir -p "$state/lists/partial"
  cat > "$state/release.sources" <<SOURCES
Types: deb
URIs: http://deb.debian.org/debian
Suites: $release
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  chmod -R a+rX "$state"
  local options=(-o "Dir::Etc::SourceList=$state/release.sources" -o Dir::Etc::SourceParts=/dev/null
                 -o "Dir::State::Lists=$state/lists")
  local targets=() p
  for p in "$@"; do targets+=("$p/$release"); done
  echo "Installing from Debian $release: $*"
  export DEBIAN_FRONTEND=noninteractive
  local status=0
  $sudo apt-get "${options[@]}" update -q && \
    $sudo apt-get "${options[@]}" install -y -q --no-install-recommends --no-remove "${targets[@]}" || status=$?
  $sudo rm -rf "$state"
  return $status
}
