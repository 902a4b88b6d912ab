#!/usr/bin/env bash
# scripts/install-deps where packages are missing and root cannot be had: as
# a user without sudo, and with a sudo that may not be used without a
# password and no terminal to ask on. Each set (the build's, the package's,
# the tests', the fuzz targets') names what is missing and the apt-get line
# for root, and ends with 1, apt never run; fuzz/run.sh, which installs
# through it, says the same and stops there, never with a bare "sudo:
# command not found". As root, with one package to install, its stage line
# says "1 package". dpkg-query, id, sudo and apt-get are stand-ins on a PATH
# of their own; the rest are the machine's tools.
#   install_deps_test.sh SOURCE_DIR
set -u
src=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bin=$scratch/bin
mkdir -p "$bin"
for tool in bash env dirname cat grep sed awk tail mktemp tr; do
  ln -s "$(command -v "$tool")" "$bin/$tool" || { echo "skipped: $tool is not installed"; exit 77; }
done
# The packages named in $scratch/missing are not installed (all of them
# where it says "all"); this is an ordinary user; apt-get must not be run.
cat >"$bin/dpkg-query" <<STANDIN
#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE
for p in \$(cat "$scratch/missing"); do [ "\$p" = all ] || [ "\$p" = "\$3" ] && exit 1; done
printf 'install ok installed'
STANDIN
echo all >"$scratch/missing"
printf '#!/bin/sh\necho 1000\n' >"$bin/id"
printf '#!/bin/sh\necho "apt-get was run: $*" >>%q\nexit 1\n' "$scratch/apt-runs" >"$bin/apt-get"
chmod +x "$bin/dpkg-query" "$bin/id" "$bin/apt-get"

# run LABEL COMMAND...: COMMAND with the stand-ins, no terminal; sets out, rc.
run() {
  local label=$1
  shift
  rc=0
  out=$(cd "$src" && setsid env -i PATH="$bin" HOME="$scratch" "$@" </dev/null 2>&1) || rc=$?
  [[ $rc == 1 ]] || fail "$label: exit code $rc, expected 1: $out"
  [[ $out != *"command not found"* ]] || fail "$label: a command was not found: $out"
  [[ ! -e $scratch/apt-runs ]] || fail "$label: $(cat "$scratch/apt-runs")"
}

# Some of the packages of each set.
some_of() {
  case $1 in
    --build) echo g++ cmake libncurses-dev ;;
    --package) echo cmake dpkg-dev file ;;
    --fuzz) echo libgtest-dev clang-14 libclang-rt-14-dev ;;
    *) echo g++ libgtest-dev tmux lintian ;;
  esac
}

for set in --build --package "" --fuzz; do
  label="install-deps ${set:-(the tests set)}, no sudo" before=$failures
  # shellcheck disable=SC2086  # no argument for the tests' set
  run "$label" bash scripts/install-deps $set
  expected="apt-get update && apt-get install --no-install-recommends"
  grep -qF "installing them needs root: you are not root, and sudo is not installed. As root, run:" <<<"$out" ||
    fail "$label: no word of why: $out"
  grep -qF "$expected" <<<"$out" || fail "$label: no apt-get line for root: $out"
  line=$(grep -F "    $expected" <<<"$out")
  for package in $(some_of "$set"); do
    [[ "$line " == *" $package "* ]] || fail "$label: the line for root lacks $package: $out"
  done
  ((failures > before)) || echo "ok: $label: names the missing packages and the line for root, exit 1"
done

# A sudo that asks for a password, with no terminal to ask on.
printf '#!/bin/sh\necho "sudo was run: $*" >>%q\nexit 1\n' "$scratch/sudo-runs" >"$bin/sudo"
chmod +x "$bin/sudo"
run "install-deps --build, sudo without a password" bash scripts/install-deps --build
grep -qF "sudo cannot be used here without a password, and there is no terminal to ask for one on" <<<"$out" ||
  fail "install-deps with a sudo that needs a password: no word of why: $out"
grep -q "sudo was run: -n true" "$scratch/sudo-runs" 2>/dev/null ||
  fail "install-deps did not ask sudo whether it may be used without a password"
((failures > 0)) || echo "ok: install-deps with a sudo that needs a password and no terminal: says so, exit 1"
rm -f "$bin/sudo"

# fuzz/run.sh installs through it, and stops where it does: here only
# clang and its runtime are missing.
echo clang-14 libclang-rt-14-dev >"$scratch/missing"
run "fuzz/run.sh all 1, no sudo" bash fuzz/run.sh all 1
grep -qF "    apt-get update && apt-get install --no-install-recommends clang-14 libclang-rt-14-dev" <<<"$out" &&
  grep -qF "start fuzz/run.sh again" <<<"$out" || fail "fuzz/run.sh: not through install-deps: $out"
[[ $out != *building* ]] || fail "fuzz/run.sh built without what it needs: $out"
((failures > 0)) || echo "ok: fuzz/run.sh names clang-14 and libclang-rt-14-dev and the line for root, exit 1"

# As root, with an apt-get that installs one package: the stage lines count
# it in the singular. The script runs from a copy of its own, so that its
# log is written there and not over the tree's.
mkdir -p "$scratch/tree/scripts"
cp "$src/scripts/install-deps" "$scratch/tree/scripts/"
printf '#!/bin/sh\necho 0\n' >"$bin/id"
cat >"$bin/apt-get" <<'STANDIN'
#!/bin/sh
# apt-get -o OPTION install|update ...: one package to install, 2 MB.
case " $* " in
  *" --print-uris "*) echo "'http://deb.debian.org/pool/tmux.deb' tmux.deb 2000000 SHA256:00" ;;
  *" -s "*) echo "Inst tmux (3.3a-3 Debian:12/stable [amd64])" ;;
esac
exit 0
STANDIN
chmod +x "$bin/id" "$bin/apt-get"
echo tmux >"$scratch/missing"
out=$(cd "$scratch/tree" && setsid env -i PATH="$bin" HOME="$scratch" bash scripts/install-deps </dev/null 2>&1) ||
  fail "install-deps as root, one package: exit code $?: $out"
if grep -qxF "scripts/install-deps: downloading and installing 1 package (2 MB to download) ..." <<<"$out"; then
  echo "ok: install-deps as root, one package: says \"1 package\""
else
  fail "install-deps as root, one package: no line \"downloading and installing 1 package (2 MB ...)\": $out"
fi

((failures == 0)) && echo "all checks passed"
((failures == 0))
