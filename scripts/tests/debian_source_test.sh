#!/usr/bin/env bash
# The install scripts' choice of the machine's Debian source (find_debian_source), on the apt
# configurations in apt-sources/: the archive's URI and keyring it takes, the source it writes for
# another release (read back by apt where apt is there), and the message when there is none.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../install-packages.sh"
fixtures=$here/apt-sources
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect_source CASE URI SIGNED_BY FILE [DEFAULT_KEYRING]
expect_source() {
  local name=$1 uri=$2 signed=$3 file=$4 keyring=${5:-$work/no-such-keyring.gpg}
  if ! find_debian_source "$fixtures/$name" bookworm "$keyring"; then
    fail "$name: no source found"
    return
  fi
  [ "$DEBIAN_SOURCE_URI" = "$uri" ] || fail "$name: URI '$DEBIAN_SOURCE_URI', expected '$uri'"
  [ "$DEBIAN_SOURCE_SIGNED_BY" = "$signed" ] ||
    fail "$name: Signed-By '$DEBIAN_SOURCE_SIGNED_BY', expected '$signed'"
  [ "$DEBIAN_SOURCE_FILE" = "$fixtures/$name/$file" ] ||
    fail "$name: from '$DEBIAN_SOURCE_FILE', expected '$fixtures/$name/$file'"
}

expect_none() {
  local name=$1 dir=${2:-$fixtures/$1}
  if find_debian_source "$dir" bookworm; then
    fail "$name: took '$DEBIAN_SOURCE_URI' from $DEBIAN_SOURCE_FILE"
  fi
  [ -z "$DEBIAN_SOURCE_URI$DEBIAN_SOURCE_FILE$DEBIAN_SOURCE_SIGNED_BY" ] || fail "$name: a result was left set"
}

# Several stanzas: a deb-src one, a disabled one, one without main, the security archive, the
# backports suite before the archive's own (field names in any case, values over several lines);
# a file apt does not read and a later file that also serves.
expect_source deb822 http://mirror.example/debian /etc/apt/keyrings/mirror-example.gpg sources.list.d/debian.sources
# One-line entries with options (spaced), comments and blank lines; sources.list comes
# before sources.list.d.
expect_source one-line http://proxy.invalid:3142/debian /usr/share/keyrings/proxy.gpg sources.list
# No Signed-By: Debian's archive keyring where it exists, else none (apt's trusted keys).
expect_source no-keyring mirror+file:///etc/apt/mirrors/debian.list "$fixtures/no-keyring/archive-keyring.gpg" \
  sources.list.d/debian.sources "$fixtures/no-keyring/archive-keyring.gpg"
expect_source no-keyring mirror+file:///etc/apt/mirrors/debian.list "" sources.list.d/debian.sources
# A key embedded in the entry is kept line by line.
embedded_key='
-----BEGIN PGP PUBLIC KEY BLOCK-----
.
bm90IGEga2V5OiB0aGUgbGluZXMgb2YgYW4gYXJtb3VyZWQga2V5
-----END PGP PUBLIC KEY BLOCK-----'
expect_source embedded-key http://mirror.example/debian "$embedded_key" sources.list.d/debian.sources

expect_none security-only
expect_none none
mkdir "$work/empty"
expect_none empty "$work/empty"
# Another release's name is not the running one's.
find_debian_source "$fixtures/deb822" trixie && fail "deb822: a source for trixie from $DEBIAN_SOURCE_FILE"

# The source written for another release: the archive's URI and keyring, the embedded key as a
# multi-line field; apt reads it back as the release's source on the archive (REPO_URI as apt
# writes it).
check_written() {
  local name=$1 expected=$2
  find_debian_source "$fixtures/$name" bookworm "$work/no-such-keyring.gpg" || { fail "$name: no source"; return; }
  write_release_source trixie > "$work/$name.sources"
  [ "$(cat "$work/$name.sources")" = "$expected" ] ||
    fail "$name: wrote"$'\n'"$(cat "$work/$name.sources")"$'\n'"expected"$'\n'"$expected"
  command -v apt-get > /dev/null || return 0
  local targets
  mkdir -p "$work/lists-$name/partial"
  targets=$(apt-get -o "Dir::Etc::SourceList=$work/$name.sources" -o Dir::Etc::SourceParts=/dev/null \
              -o "Dir::State::Lists=$work/lists-$name" indextargets --no-release-info \
              --format '$(REPO_URI) $(RELEASE) $(TARGET_OF)' 2>&1 | sort -u)
  [ "$targets" = "$3 trixie deb" ] || fail "$name: apt reads the written source as: $targets"
}
check_written deb822 'Types: deb
URIs: http://mirror.example/debian
Suites: trixie
Components: main
Signed-By: /etc/apt/keyrings/mirror-example.gpg' http://mirror.example/debian/
check_written embedded-key 'Types: deb
URIs: http://mirror.example/debian
Suites: trixie
Components: main
Signed-By: 
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 bm90IGEga2V5OiB0aGUgbGluZXMgb2YgYW4gYXJtb3VyZWQga2V5
 -----END PGP PUBLIC KEY BLOCK-----' http://mirror.example/debian/
check_written no-keyring 'Types: deb
URIs: mirror+file:///etc/apt/mirrors/debian.list
Suites: trixie
Components: main' mirror+file:/etc/apt/mirrors/debian.list/

# Without a source: what was looked for, where, and what to add.
message=$(report_missing_debian_source /etc/apt bookworm 2>&1)
for part in /etc/apt/sources.list /etc/apt/sources.list.d/ "type deb" "suite bookworm" "component main" \
            "security archive" "such as stable" "name it bookworm" "Suites: bookworm" "Components: main" "Signed-By:"; do
  [[ $message == *"$part"* ]] || fail "the message without a source lacks '$part':"$'\n'"$message"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
