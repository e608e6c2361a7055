#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Sets up the machine, builds and runs every check, and writes build/reliability.md:
#   1. Release: processor, engine, editor, host-level (the built VST3 and LV2 bundles through
#      JUCE's VST3 and LV2 hosting), window (Xvfb), renderer, allocation, sweep and stress
#      tests, Steinberg's VST3 validator in its normal and extensive modes, the LV2's Turtle
#      against the LV2 schemas, the LV2 in jalv (a real LV2 host, on JACK's dummy driver), and
#      the benchmarks run briefly (each table printed; timings are not judged in a test);
#      then the release packages (tools/package.sh) checked unpacked and installed by apt into a
#      minimal Debian system, and the dependency fetch against the archive;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer (clang, JUCE included): the same suites,
#      and the libFuzzer targets replayed from the stored seeds for a fixed number of runs;
#   3. arm64: the cross build (Debian's aarch64 tools), its suites, validator, renders and
#      packages run under qemu-user-static, compared bit for bit with the native build of 1;
#   4. ThreadSanitizer (clang, JUCE included): the stress tests.
# With --stage PRESET (the stage's test preset: all, package-checks, asan, arm64, tsan) only
# that stage runs; the arm64 stage compares with the native build in build/, which must exist.
#
# Two cores are kept busy from start to end: while the Release build and its tests run, the
# validators and the Debian system are made beside them, and the sanitizer and arm64 trees
# compile at lower priority (nice), so they take only what the stage in front leaves idle; each
# later stage then waits for its own build. Each stage's time, the background builds' times and
# the total are printed at the end. Exits non-zero when any check fails.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

only=
case ${1:-} in
    --stage) only=${2:?"usage: tools/test.sh [--stage PRESET]"} ;;
    "") ;;
    *) echo "usage: tools/test.sh [--stage PRESET]" >&2; exit 2 ;;
esac

run_start=$(date +%s)
# elapsed START [END]: the time between two readings of date +%s (END: now), as "M min SS s".
elapsed() { local s=$(( ${2:-$(date +%s)} - $1 )); printf '%d min %02d s' $((s / 60)) $((s % 60)); }

tools/setup.sh --for-tests --test-tools-later || exit 1
setup_time=$(elapsed "$run_start")

# The compiler cache sees paths inside the clone as relative ones, so another clone of the
# project (a CI checkout, a second work tree) reuses what this one compiled. Nested builds
# (JUCE's juceaide, the validators) use both cores too.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# A miss costs only the compile: the key comes from the compiler's own dependency file (-MD),
# so ccache need not run the preprocessor first.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# The commit the checks run on (taken before they start), so the table can be matched to the
# tree it describes.
tree="commit $(git rev-parse --short=12 HEAD 2>/dev/null || echo unknown)"
[ -z "$(git status --porcelain --untracked-files=no 2>/dev/null)" ] || tree="$tree with uncommitted changes"

mkdir -p build
rows=$(mktemp)
logs=build/test-logs
mkdir -p "$logs"
passed=0
failed=0
# Checks that need root, run by a user who is not root and whom sudo does not let in without a
# password: they say so and are counted apart, never as passed.
skipped=0
skipped_names=

# The VST3 SDK, both validators and the minimal Debian system: needed by the first tests, not
# by the first build.
dependencies/fetch.sh --test-tools >"$logs/test-tools.log" 2>&1 &
test_tools_pid=$!
test_tools_ready=

wait_for_test_tools() {
    [ -z "$test_tools_ready" ] || return "$test_tools_ready"
    wait "$test_tools_pid"
    test_tools_ready=$?
    [ "$test_tools_ready" -eq 0 ] || { tail -n 30 "$logs/test-tools.log"; echo "the test tools were not made (log: $logs/test-tools.log)"; }
    return "$test_tools_ready"
}

# configure_and_build CONFIGURE_PRESET BUILD_PRESET LOG
# Configuring builds JUCE's juceaide (with the tree's compiler): one tree at a time, so that
# the others find it in the compiler cache instead of compiling it beside it.
configure_and_build() {
    flock build/.configure.lock cmake --preset "$1" >"$3" 2>&1 \
        && cmake --build --preset "$2" --parallel "$(nproc)" >>"$3" 2>&1
}

# Background builds: started once the Release tree is configured (which builds JUCE's juceaide
# into the compiler cache for every other tree), each at its own priority.
declare -A background_pid=() background_time=()
background_start=
start_background_build() {
    local configure=$1 preset=$2 niceness=$3
    background_start=${background_start:-$(date +%s)}
    nice -n "$niceness" bash -c "$(declare -f configure_and_build)
        configure_and_build $configure $preset $logs/$preset.log; built=\$?
        date +%s >$logs/$preset.built-at
        exit \$built" &
    background_pid[$preset]=$!
}

# stage NAME WHAT CONFIGURE_PRESET BUILD_AND_TEST_PRESET
# A stage's time runs from the end of the stage before it (the first: from the end of the set-up).
stage_start=$(date +%s)
stage() {
    local name=$1 what=$2 configure=$3 preset=$4 log="$logs/$4.log" start=$stage_start result summary built
    [ -z "$only" ] || [ "$only" = "$preset" ] || return 0
    echo "=== $name"

    if [ -n "${background_pid[$preset]:-}" ]; then
        wait "${background_pid[$preset]}"; built=$?
        background_time[$preset]=$(elapsed "$background_start" "$(cat "$logs/$preset.built-at")")
    else
        configure_and_build "$configure" "$preset" "$log"; built=$?
    fi
    : >"$logs/$preset.ctest.log"
    if [ "$built" -eq 0 ] && wait_for_test_tools; then
        ctest --preset "$preset" --parallel "$(nproc)" 2>&1 | tee -a "$log" "$logs/$preset.ctest.log"
        result=${PIPESTATUS[0]}
    else
        [ "$built" -eq 0 ] || { tail -n 40 "$log"; echo "the $preset build failed (log: $log)"; }
        result=1
    fi

    summary=$(grep -E "tests passed, [0-9]+ tests failed out of" "$log" | tail -n 1)
    local ok=$(echo "$summary" | sed -nE 's/.*failed out of ([0-9]+).*/\1/p')
    local bad=$(echo "$summary" | sed -nE 's/.*, ([0-9]+) tests failed.*/\1/p')
    # CTest counts a skipped test among those that passed.
    local names=$(sed -nE 's/^[[:space:]]+[0-9]+ - (.*) \(Skipped\)$/\1/p' "$logs/$preset.ctest.log" | sed 's/  # GetParam() = .*//')
    local skips=$(grep -c . <<<"$names")
    passed=$((passed + ${ok:-0} - ${bad:-0} - skips))
    failed=$((failed + ${bad:-0}))
    skipped=$((skipped + skips))
    [ "$skips" -eq 0 ] || skipped_names+="$(sed "s/^/  $preset: /" <<<"$names")"$'\n'
    [ "$result" -eq 0 ] || failed=$((failed + (${bad:-0} == 0 ? 1 : 0)))

    printf '| %s | %s | %s | %s |\n' "$name" "$what" "$(elapsed "$start")" \
        "$([ "$result" -eq 0 ] && echo "passed" || echo "FAILED"): $([ "$skips" -eq 0 ] && echo "${summary:-no tests ran}" \
            || echo "$((${ok:-0} - ${bad:-0} - skips)) passed, ${bad:-0} failed and $skips SKIPPED for want of root, out of ${ok:-0}")" >>"$rows"
    stage_start=$(date +%s)
}

if [ -z "$only" ]; then
    # The Release tree is configured first, alone; then the later stages' trees compile behind it.
    cmake --preset release >"$logs/all.log" 2>&1 || { tail -n 40 "$logs/all.log"; echo "the release configuration failed"; }
    start_background_build asan asan 5
    start_background_build arm64 arm64 10
    start_background_build tsan tsan 15
fi

stage "Release suite" \
      "GoogleTest suites (processor, engine, state, editor, host-level through the VST3 and LV2 bundles, the .clap through a CLAP host of our own, window under Xvfb, renderer, allocations, format sweep, stress), the VST3 validator, normal and extensive, the LV2 Turtle validation, the LV2 in jalv, and a brief run of the benchmarks (every table printed, timings not judged)" \
      release all
stage "Packages and dependencies" \
      "tools/package.sh builds the .deb and the tarball; their file lists, stripped binaries and lintian (no errors); the unpacked bundles (.deb and tarball) through the host-level and factory tests, the VST3 validator and the LV2 Turtle validation; the unpacked renderer on the demo; the .deb installed by apt into a minimal Debian 12, rendering the demo through both installed bundles; the dependency fetch (revision fallback, pinned hashes, complete trees) and configure" \
      release package-checks
stage "AddressSanitizer + UndefinedBehaviorSanitizer" \
      "the same suites with JUCE and the plug-in instrumented (leaks checked), and libFuzzer on setStateInformation, every parameter's text rule and processBlock (stored seeds, then fixed-seed runs)" \
      asan asan
stage "arm64 (cross build, under qemu)" \
      "the arm64 build by Debian's aarch64 cross compiler, run with qemu-user-static: the generated files (juceaide's, the LV2's Turtle, moduleinfo.json) as the native build's; the processor, parameter, state, engine and editor suites; the LV2 wrapper's own suite (under Xvfb); the host-level suite loading the arm64 VST3 and LV2 bundles (the audio scenarios bit for bit against the reference, non-finite input); the arm64 .clap through the CLAP test host, bit for bit against the arm64 VST3; the arm64 validator; the demo rendered through both arm64 bundles, byte for byte the native render; the arm64 .deb and tarball (file lists, lintian, unpacked bundles hosted and validated, installed by apt into a minimal Debian 12 with arm64 added, rendering there); the benchmarks built (not run: emulated timings mean nothing)" \
      arm64 arm64
stage "ThreadSanitizer" \
      "the stress tests (random blocks while other threads automate, restore state and open editors), processor and the VST3 and LV2 bundles" \
      tsan tsan

# The processor time of every program the command ran, which a busy or idle machine changes
# far less than the wall-clock time: what the two cores had to get through. (times runs in
# this shell: in a subshell it would count only that subshell's children.)
times >"$rows.times"
processor_time=$(tail -n 1 "$rows.times" | awk '{ print "processor time of all it ran: user " $1 ", system " $2 }')
total_time=$(elapsed "$run_start")
rm -f "$rows.times"

{
    echo "# Reliability checks"
    echo
    echo "Written by \`tools/test.sh\` ($(date -u +%Y-%m-%d), $(nproc) cores) on $tree;"
    echo "each row is one build configuration; $passed checks passed, $failed failed$([ "$skipped" -eq 0 ] || echo ", $skipped skipped (they need root)")."
    echo "The whole command took $total_time ($processor_time): set-up $setup_time, then the"
    echo "stages below."
    echo "A stage's time runs from the end of the one before it to its own end, waiting for its"
    echo "build included."
    echo
    echo "| Check | What it runs | Time | Result |"
    echo "|---|---|---|---|"
    cat "$rows"
    if [ ${#background_time[@]} -gt 0 ]; then
        echo
        echo "Built behind the Release stage, each finished this long after the Release tree was"
        echo "configured: $(for p in asan arm64 tsan; do [ -z "${background_time[$p]:-}" ] || printf '%s %s; ' "$p" "${background_time[$p]}"; done | sed 's/; $/./')"
    fi
} >build/reliability.md
rm -f "$rows"

echo
cat build/reliability.md
echo
echo "total time: $total_time ($processor_time)"
echo "all checks: $passed passed, $failed failed, $skipped skipped"
if [ "$skipped" -gt 0 ]; then
    echo "SKIPPED: $skipped checks that need root, as this user is not root and sudo asks for a password; run"
    echo "the test command as root, or as a user whom sudo lets in without one, to run them:"
    printf '%s' "$skipped_names"
fi
[ "$failed" -eq 0 ]
