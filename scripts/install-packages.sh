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
# lists stay as they were, and apt still checks the release's signature and every checksum. The
# archive is the one the machine's own Debian source takes the running release from (a mirror or
# a proxy as configured), with that source's keyring.
install_release_packages() {
  local release=$1; shift
  local os_id codename
  os_id=$(os_release_field ID)
  codename=$(os_release_field VERSION_CODENAME)
  if [ "$os_id" != debian ] || [ -z "$codename" ]; then
    echo "Installing $* from Debian $release needs a Debian system with its Debian source;" \
         "this is \"$(os_release_field PRETTY_NAME)\". Install $* ($release's versions or later) yourself." >&2
    return 1
  fi
  local apt_etc=/etc/apt
  eval "$(apt-config shell apt_etc Dir::Etc/d 2>/dev/null)"
  apt_etc=${apt_etc%/}
  if ! find_debian_source "$apt_etc" "$codename"; then
    report_missing_debian_source "$apt_etc" "$codename"
    echo "Then run this again, or install $* from Debian $release yourself." >&2
    return 1
  fi
  echo "Debian $release from $DEBIAN_SOURCE_URI (the archive of $DEBIAN_SOURCE_FILE)"

  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  local state
  state=$(mktemp -d)
  mkdir -p "$state/lists/partial"
  write_release_source "$release" > "$state/release.sources"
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

# os_release_field NAME: the field of os-release(5), "" when it has none.
os_release_field() {
  local file=/etc/os-release
  [ -r "$file" ] || file=/usr/lib/os-release
  [ -r "$file" ] || return 0
  (. "$file" && printf '%s' "${!1:-}")
}

# find_debian_source APT_ETC CODENAME [DEFAULT_KEYRING]
# The machine's Debian source for the release CODENAME, as apt reads it from APT_ETC (sources.list,
# then sources.list.d/*.list and *.sources in name order): the first entry of type deb, not
# disabled, with the suite CODENAME and the component main, that is not the security archive.
# Sets DEBIAN_SOURCE_URI (its first URI), DEBIAN_SOURCE_FILE, and DEBIAN_SOURCE_SIGNED_BY: the
# entry's Signed-By as written (an embedded key's lines joined by newlines), else DEFAULT_KEYRING
# (Debian's archive keyring) where that file exists, else "" (apt's trusted keys). Returns 1 when
# no entry serves.
find_debian_source() {
  local dir=$1 codename=$2 keyring=${3:-/usr/share/keyrings/debian-archive-keyring.gpg}
  DEBIAN_SOURCE_URI='' DEBIAN_SOURCE_FILE='' DEBIAN_SOURCE_SIGNED_BY=''
  local files=() file
  [ ! -f "$dir/sources.list" ] || files+=("$dir/sources.list")
  local LC_ALL=C
  for file in "$dir/sources.list.d"/*; do
    case $file in *.list|*.sources) [ ! -f "$file" ] || files+=("$file") ;; esac
  done
  for file in "${files[@]+"${files[@]}"}"; do
    case $file in
      *.sources) debian_source_from_deb822 "$file" "$codename" ;;
      *) debian_source_from_one_line "$file" "$codename" ;;
    esac || continue
    if [ -z "$DEBIAN_SOURCE_SIGNED_BY" ] && [ -f "$keyring" ]; then
      DEBIAN_SOURCE_SIGNED_BY=$keyring
    fi
    return 0
  done
  return 1
}

# The entries of a deb822 file (stanzas apart by blank lines; "#" lines are comments; a line that
# starts with a blank continues the field before it).
debian_source_from_deb822() {
  local file=$1 codename=$2 line key='' value
  local types='' uris='' suites='' components='' enabled='' signed=''
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    if [[ $line =~ ^[[:space:]]*$ ]]; then
      debian_source_take "$file" "$codename" "$types" "$uris" "$suites" "$components" "$enabled" "$signed" && return 0
      types='' uris='' suites='' components='' enabled='' signed='' key=''
      continue
    fi
    [[ $line != '#'* ]] || continue
    if [[ $line == [[:space:]]* ]]; then
      value=$(debian_source_trim "$line")
      case $key in
        signed-by) signed+=$'\n'$value ;;
        types) types+=" $value" ;;
        uris) uris+=" $value" ;;
        suites) suites+=" $value" ;;
        components) components+=" $value" ;;
      esac
      continue
    fi
    key=${line%%:*}
    key=${key,,}
    [[ $line == *:* ]] || key=
    value=$(debian_source_trim "${line#*:}")
    case $key in
      types) types=$value ;;
      uris) uris=$value ;;
      suites) suites=$value ;;
      components) components=$value ;;
      enabled) enabled=$value ;;
      signed-by) signed=$value ;;
    esac
  done < "$file"
  debian_source_take "$file" "$codename" "$types" "$uris" "$suites" "$components" "$enabled" "$signed"
}

# The entries of a one-line file: "TYPE [OPTION=VALUE ...] URI SUITE COMPONENT...", "#" to the
# end of a line a comment.
debian_source_from_one_line() {
  local file=$1 codename=$2 line type options uri suite components signed option option_list
  while IFS= read -r line || [ -n "$line" ]; do
    line=$(debian_source_trim "${line%%#*}")
    [ -n "$line" ] || continue
    type=${line%%[[:space:]]*}
    line=$(debian_source_trim "${line#"$type"}")
    options=
    if [[ $line == '['* ]]; then
      [[ $line == *']'* ]] || continue
      options=${line%%]*}
      options=${options:1}
      line=$(debian_source_trim "${line#*]}")
    fi
    read -r uri suite components <<< "$line"
    signed=
    read -r -a option_list <<< "$options"
    for option in "${option_list[@]+"${option_list[@]}"}"; do
      case $option in signed-by=*) signed=${option#*=} ;; esac
    done
    debian_source_take "$file" "$codename" "$type" "$uri" "$suite" "$components" "" "$signed" && return 0
  done < "$file"
  return 1
}

# debian_source_take FILE CODENAME TYPES URIS SUITES COMPONENTS ENABLED SIGNED_BY: takes the entry
# when it serves CODENAME's main component from the Debian archive.
debian_source_take() {
  local file=$1 codename=$2 types uris suites components enabled=${7,,} signed=$8
  read -r -a types <<< "$3"
  read -r -a uris <<< "$4"
  read -r -a suites <<< "$5"
  read -r -a components <<< "$6"
  case $enabled in no|false|off|without|disable|0) return 1 ;; esac
  debian_source_lists deb "${types[@]+"${types[@]}"}" || return 1
  debian_source_lists "$codename" "${suites[@]+"${suites[@]}"}" || return 1
  debian_source_lists main "${components[@]+"${components[@]}"}" || return 1
  [ ${#uris[@]} -gt 0 ] || return 1
  # The security archive serves its own suite; a source that names it is not the archive.
  [[ ${uris[0]} != *debian-security* ]] || return 1
  DEBIAN_SOURCE_URI=${uris[0]} DEBIAN_SOURCE_FILE=$file DEBIAN_SOURCE_SIGNED_BY=$signed
}

# debian_source_lists WORD VALUE...: whether WORD is one of the values.
debian_source_lists() {
  local word=$1 value; shift
  for value; do [ "$value" != "$word" ] || return 0; done
  return 1
}

debian_source_trim() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  printf '%s' "${text%"${text##*[![:space:]]}"}"
}

# write_release_source RELEASE: the deb822 apt source of RELEASE's main component on the archive
# that find_debian_source found, with its keyring (an embedded key as a multi-line field).
write_release_source() {
  printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\n' "$DEBIAN_SOURCE_URI" "$1"
  if [ -n "$DEBIAN_SOURCE_SIGNED_BY" ]; then
    printf 'Signed-By: %s\n' "${DEBIAN_SOURCE_SIGNED_BY//$'\n'/$'\n' }"
  fi
}

# report_missing_debian_source APT_ETC CODENAME: what was looked for, and how to add it.
report_missing_debian_source() {
  local dir=$1 codename=$2
  cat >&2 <<MESSAGE
No Debian source for $codename is configured: none of $dir/sources.list and
$dir/sources.list.d/*.list, *.sources has an entry of type deb with the suite $codename and the
component main that is not the security archive (an entry that names the release by its class,
such as stable, is not taken: name it $codename).
Add one for the Debian archive (or the mirror or proxy this machine uses for it), for example as
$dir/sources.list.d/debian.sources:
  Types: deb
  URIs: <the address of the Debian archive or its mirror>
  Suites: $codename $codename-updates
  Components: main
  Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
MESSAGE
}
