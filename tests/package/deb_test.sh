#!/usr/bin/env bash
# The installation and the Debian package of the build in IDSTOOLS_BUILD:
#  - cmake --install with DESTDIR and a prefix puts the four programs, the
#    five manual page names of section 1 and idstools(7), the README, the
#    copyright file and the Debian changelog where GNUInstallDirs says, and
#    nothing into the prefix itself;
#  - cpack makes idstools_<version>-<revision>_<arch>.deb, its version the
#    latest entry of packaging/changelog, with a maintainer, a section, a
#    description and its dependencies: libc6, which dpkg-shlibdeps finds,
#    and libncursesw6 and libtinfo6, named by the build since the programs
#    load the terminal library only when a window is wanted (no program
#    asks the loader for it); with the C++ runtime linked in
#    (IDSTOOLS_STATIC_CXX_RUNTIME=1, the default) neither libstdc++6 nor
#    libgcc-s1, whose libraries no program then needs;
#  - the package carries the copyright file in Debian's machine-readable
#    format with LICENSE's permission notice, and changelog.Debian.gz whose
#    latest entry is the package's version; lintian, where it is installed,
#    reports no error and no warning on it (overrides in
#    packaging/lintian-overrides, each with its reason);
#  - dpkg -x unpacks it into a scratch root, where each program answers
#    --version, the unpacked acctsweep purges a sample user file exactly as
#    the built one does, and man -l shows every page (through the links too)
#    without a warning;
#  - as root, and only with IDSTOOLS_INSTALL_TEST=1 (CI on a throw-away
#    machine), dpkg -i installs it and dpkg -r takes it away again; never
#    where an idstools package or any of its programs is already installed,
#    one such test at a time on the machine, each waiting for dpkg's lock.
# Exits 77 (skipped) where cpack, dpkg-deb, dpkg-shlibdeps or file is missing.
set -u
: "${IDSTOOLS_BUILD:?IDSTOOLS_BUILD must name the build directory}"
: "${IDSTOOLS_VERSION:?IDSTOOLS_VERSION must give the project version}"
: "${IDSTOOLS_SRC:?IDSTOOLS_SRC must name the source tree}"
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
IDSTOOLS_BIN=${IDSTOOLS_BIN:-$IDSTOOLS_BUILD/bin}
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

scratch=$E2E_WORK
installed_here=0
# dpkg_waiting ARG...: dpkg, tried again while another dpkg or apt holds its
# lock, for up to two minutes; its output in dpkg.log.
dpkg_waiting() {
  E2E_DEADLINE=120 poll_until _dpkg_not_locked_out "$@"
  return "$dpkg_status"
}
_dpkg_not_locked_out() {
  dpkg "$@" >"$scratch/dpkg.log" 2>&1
  dpkg_status=$?
  ((dpkg_status == 0)) || ! grep -q 'lock' "$scratch/dpkg.log"
}
remove_if_installed_here() {
  if ((installed_here)); then dpkg_waiting -r idstools || cat "$scratch/dpkg.log" >&2; fi
}
at_exit remove_if_installed_here

programs=(acctsweep rollview1 rollview2 rollview3)
pages=(acctsweep rollview rollview1 rollview2 rollview3)

# man_clean PAGE: man -l renders it with nothing on standard error.
man_clean() {
  local err
  command -v man >/dev/null || return 0
  err=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$1" 2>&1 >/dev/null) || return 1
  [[ -z $err ]] || { echo "$err" >&2; return 1; }
}

# ------------------------------------------------------- cmake --install
dest=$scratch/destdir
DESTDIR=$dest cmake --install "$IDSTOOLS_BUILD" --prefix /opt/idstools >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install"; }
for p in "${programs[@]}"; do
  expect_true "installed bin/$p" test -x "$dest/opt/idstools/bin/$p"
done
for m in "${pages[@]}"; do
  expect_true "installed share/man/man1/$m.1.gz" test -r "$dest/opt/idstools/share/man/man1/$m.1.gz"
done
expect_true "installed share/man/man7/idstools.7.gz" test -r "$dest/opt/idstools/share/man/man7/idstools.7.gz"
for f in README.md copyright changelog.Debian.gz; do
  expect_true "installed $f in the doc directory" test -r "$dest/opt/idstools/share/doc/idstools/$f"
done
expect_true "gen_userfile is not installed" test ! -e "$dest/opt/idstools/bin/gen_userfile"
expect_true "nothing outside DESTDIR" test ! -e /opt/idstools/bin/acctsweep

# ------------------------------------------------------------- the .deb
arch=$(dpkg --print-architecture)
# The Debian version: the latest entry of the changelog, "idstools (1.0.0-1) ...".
deb_version=$(sed -n '1s/^idstools (\([^)]*\)).*/\1/p' "$IDSTOOLS_SRC/packaging/changelog")
expect_true "changelog's latest entry ($deb_version) is for version $IDSTOOLS_VERSION" \
  test "${deb_version%-*}" = "$IDSTOOLS_VERSION"
deb=$scratch/out/idstools_${deb_version}_${arch}.deb
cpack --config "$IDSTOOLS_BUILD/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
if [[ ! -f $deb ]]; then
  fail "package named $(basename "$deb") (made: $(cd "$scratch/out" 2>/dev/null && echo *.deb))"
  finish
fi
ok "package $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
expect_true "Package: idstools" test "$(field Package)" = idstools
expect_true "Version: $deb_version" test "$(field Version)" = "$deb_version"
expect_true "Architecture: $arch" test "$(field Architecture)" = "$arch"
expect_true "a maintainer" grep -Eq '^.+ <[^>]+@[^>]+>$' <<<"$(field Maintainer)"
expect_true "a section" test -n "$(field Section)"
expect_true "a description with a long part" test "$(field Description | wc -l)" -gt 1
depends=$(field Depends)
echo "Depends: $depends"
has_dependency() { tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | grep -Fqx "$1"; }
for lib in libc6 libncursesw6 libtinfo6; do
  expect_true "depends on $lib" has_dependency "$lib"
done
lacks_dependency() { ! has_dependency "$1"; }
static_runtime=${IDSTOOLS_STATIC_CXX_RUNTIME:-1}
if ((static_runtime)); then
  for lib in libstdc++6 libgcc-s1; do
    expect_true "no dependency on $lib: the C++ runtime is linked in" lacks_dependency "$lib"
  done
else
  expect_true "depends on libstdc++6" has_dependency libstdc++6
fi

root=$scratch/root
dpkg -x "$deb" "$root" || fail "dpkg -x"
for p in "${programs[@]}"; do
  expect_true "unpacked $p --version" test "$("$root/usr/bin/$p" --version </dev/null)" = "$p $IDSTOOLS_VERSION"
done
# The libraries each program asks the dynamic loader for (readelf, of
# binutils, which the compiler needs).
needs_no_cxx_runtime() { ! readelf -d "$1" | grep -Eq 'NEEDED.*\[(libstdc\+\+|libgcc_s)\.so'; }
needs_no_terminal_library() { ! readelf -d "$1" | grep -Eq 'NEEDED.*\[(libncursesw|libtinfo)\.so'; }
for p in "${programs[@]}"; do
  if ((static_runtime)); then
    expect_true "unpacked $p loads neither libstdc++ nor libgcc_s" needs_no_cxx_runtime "$root/usr/bin/$p"
  fi
  expect_true "unpacked $p does not load the terminal library at its start" needs_no_terminal_library "$root/usr/bin/$p"
done
expect_true "unpacked programs are stripped" bash -c "! file '$root/usr/bin/acctsweep' | grep -q 'not stripped'"
for m in "${pages[@]}"; do
  expect_true "man -l $m.1.gz from the package" man_clean "$root/usr/share/man/man1/$m.1.gz"
done
expect_true "man -l idstools.7.gz from the package" man_clean "$root/usr/share/man/man7/idstools.7.gz"
expect_true "page_keys is not in the package" test -z "$(find "$root" -name page_keys)"

# The copyright file and the changelog.
doc=$root/usr/share/doc/idstools
expect_true "copyright file in the machine-readable format" \
  test "$(head -1 "$doc/copyright" 2>/dev/null)" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
expect_true "copyright: 2026 The idstools developers" grep -qx 'Copyright: 2026 The idstools developers' "$doc/copyright"
# The stand-alone Expat paragraph, its lines unindented and " ." back to an
# empty line, is LICENSE's permission notice word for word.
awk 'on { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }
  prev == "" && $0 == "License: Expat" { on = 1 } { prev = $0 }' "$doc/copyright" >"$scratch/notice.deb"
sed -n '/^Permission is hereby granted/,$p' "$IDSTOOLS_SRC/LICENSE" >"$scratch/notice.src"
expect_true "copyright: LICENSE's permission notice" cmp -s "$scratch/notice.src" "$scratch/notice.deb"
expect_true "changelog.Debian.gz: its latest entry is $deb_version" \
  grep -q "^idstools ($deb_version) " <<<"$(gzip -dc "$doc/changelog.Debian.gz" 2>/dev/null | head -1)"

if command -v lintian >/dev/null; then
  # As root lintian says that it should not be run as root: not a finding.
  lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1
  lintian_status=$?
  grep -v 'running with root privileges is not recommended' "$scratch/lintian.log"
  if ((lintian_status != 0)) || grep -q '^[EW]: ' "$scratch/lintian.log"; then
    fail "lintian: errors or warnings (exit $lintian_status)"
  else
    ok "lintian: no error, no warning"
  fi
else
  skip "lintian" "lintian is not installed"
fi

# The unpacked acctsweep does the built one's work.
mkdir -p "$scratch/built/bbs" "$scratch/unpacked/bbs"
gen_userfile "$scratch/built/bbs/ids.bbs" 500 3
cp "$scratch/built/bbs/ids.bbs" "$scratch/unpacked/bbs/ids.bbs"
BBS_DRIVE_X=$scratch/built "$IDSTOOLS_BUILD/bin/acctsweep" </dev/null >"$scratch/built.out"
BBS_DRIVE_X=$scratch/unpacked "$root/usr/bin/acctsweep" </dev/null >"$scratch/unpacked.out"
expect_true "unpacked acctsweep: the same report" cmp -s "$scratch/built.out" "$scratch/unpacked.out"
expect_true "unpacked acctsweep: the same new user file" \
  cmp -s "$scratch/built/bbs/idsnew.bbs" "$scratch/unpacked/bbs/idsnew.bbs"

# ------------------------------------------------- dpkg -i and dpkg -r
any_program_in_usr_bin() {
  local p
  for p in "${programs[@]}"; do [[ -e /usr/bin/$p ]] && return 0; done
  return 1
}

install_test() {
  # One install test at a time on a machine: a second one waits here, and
  # then finds the package gone again.
  exec 9>/run/lock/idstools-install-test.lock
  flock -w 300 9 || { fail "waiting for another install test"; return; }
  if dpkg-query -W -f='${Status}' idstools 2>/dev/null | grep -q 'ok installed'; then
    skip "dpkg -i and dpkg -r" "an idstools package is installed here"
    return
  fi
  if any_program_in_usr_bin; then
    skip "dpkg -i and dpkg -r" "a program of that name is in /usr/bin"
    return
  fi
  if ! dpkg_waiting -i "$deb"; then
    cat "$scratch/dpkg.log"
    fail "dpkg -i"
    return
  fi
  installed_here=1
  ok "dpkg -i"
  local p
  for p in "${programs[@]}"; do
    expect_true "installed /usr/bin/$p --version" test "$("/usr/bin/$p" --version </dev/null)" = "$p $IDSTOOLS_VERSION"
  done
  expect_true "dpkg -L lists rollview2's page" grep -qx /usr/share/man/man1/rollview2.1.gz <<<"$(dpkg -L idstools)"
  expect_true "dpkg -L lists idstools(7)" grep -qx /usr/share/man/man7/idstools.7.gz <<<"$(dpkg -L idstools)"
  if ! dpkg_waiting -r idstools; then
    cat "$scratch/dpkg.log"
    fail "dpkg -r"
    return
  fi
  installed_here=0
  ok "dpkg -r"
  for p in "${programs[@]}"; do expect_true "removed /usr/bin/$p" test ! -e "/usr/bin/$p"; done
  expect_true "removed the pages" test ! -e /usr/share/man/man1/acctsweep.1.gz
}

if [[ $(id -u) -ne 0 || ${IDSTOOLS_INSTALL_TEST:-0} != 1 ]]; then
  skip "dpkg -i and dpkg -r" "only as root with IDSTOOLS_INSTALL_TEST=1"
else
  install_test
fi

finish
