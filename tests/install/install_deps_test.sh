#!/usr/bin/env bash
# scripts/install-deps.sh against stand-ins for dpkg-query and apt-get that know no package: what each
# command would install, and that it says what and why before it installs.
#   install_deps_test.sh SOURCE_DIR
set -uo pipefail
script="$1/scripts/install-deps.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

mkdir "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
# apt-get notes its call in the output, so that the order of what was said and what was done shows.
printf '#!/bin/sh\necho "apt-get $*"\n' >"$work/bin/apt-get"
printf '#!/bin/sh\n[ "$1" = -u ] && echo 0 || exec /usr/bin/id "$@"\n' >"$work/bin/id"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work"/bin/*

installs() { PATH="$work/bin:$PATH" bash "$script" "$@" 2>&1; }
packages_of() { sed -n 's/^apt-get install -y -qq --no-install-recommends //p' <<<"$1" | tr ' ' '\n' | sort; }

run="$(installs)" || fail "install-deps.sh failed: $run"
test="$(installs --tests)" || fail "install-deps.sh --tests failed: $test"
bench="$(installs --bench)" || fail "install-deps.sh --bench failed: $bench"

# What building and running the two programs need, and nothing the tests or benchmarks add.
expected_run="cmake fonts-liberation g++ libgl-dev libre2-dev libtomlplusplus-dev make nlohmann-json3-dev pkg-config qt6-base-dev xdg-utils zlib1g-dev"
[ "$(packages_of "$run" | xargs)" = "$expected_run" ] || fail "the run command installs: $(packages_of "$run" | xargs)"
for tool in prometheus clang libclang-rt-14-dev lintian tidy faketime libgtest-dev bash-completion; do
    packages_of "$test" | grep -qx "$tool" || fail "the test command does not install $tool"
done
packages_of "$bench" | grep -qx strace || fail "the bench command does not install strace"
# The test command is the run command and more.
[ -z "$(comm -23 <(packages_of "$run") <(packages_of "$test"))" ] || fail "the test command leaves out part of the run list"

# Each package is named with what it is for, before apt-get is asked.
for out in "$run" "$test"; do
    while read -r p; do
        said="$(awk -v p="$p" '/^  / && $1 == p && NF > 1 { print NR; exit }' <<<"$out")"
        done_at="$(grep -n '^apt-get install' <<<"$out" | cut -d: -f1)"
        if [ -z "$said" ]; then
            fail "$p is installed without saying why: $out"
        elif [ "$said" -gt "$done_at" ]; then
            fail "$p is named only after installing"
        fi
    done < <(packages_of "$out")
done
grep -q "^  faketime .*faked dates" <<<"$test" || fail "faketime's reason: $test"

# Nothing missing, nothing done; an unknown argument is refused.
printf '#!/bin/sh\necho "install ok installed"\n' >"$work/bin/dpkg-query"
out="$(installs --tests)"
[ -z "$out" ] || fail "with everything installed it printed: $out"
installs --bogus >/dev/null && fail "install-deps.sh --bogus was accepted"

# The run command's packages are enough to configure the build: without GoogleTest the tests are left
# out, saying so, unless they are asked for.
source_dir="$1"
if ! out="$(cmake -S "$source_dir" -B "$work/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1)"; then
    fail "configuring without GoogleTest: $out"
fi
grep -q "GoogleTest is not installed: the tests are not built" <<<"$out" || fail "no word that the tests are left out: $out"
cmake -S "$source_dir" -B "$work/build-tests" -DVIGILOG_BUILD_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >/dev/null 2>&1 && fail "VIGILOG_BUILD_TESTS=ON configured without GoogleTest"

[ $failures -eq 0 ] || exit 1
echo "install-deps.sh checked"
