# SPDX-License-Identifier: AGPL-3.0-or-later
# One deterministic fuzz run for CTest: the fuzzer starts from the stored seeds only (its
# writable corpus is emptied first, so nothing from an earlier run changes the inputs it
# tries), and a crash or hang input lands in WORK/ to be read and kept as a seed.
#   cmake -D FUZZER=... -D SEEDS=... -D WORK=... -D ARGS="-seed=1;-runs=N;..." -P Replay.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")

execute_process(COMMAND "${FUZZER}" ${ARGS} "-artifact_prefix=${WORK}/" "${WORK}/corpus" "${SEEDS}"
                RESULT_VARIABLE status)

if(NOT status EQUAL 0)
    file(GLOB findings "${WORK}/crash-*" "${WORK}/timeout-*" "${WORK}/leak-*" "${WORK}/oom-*")
    message(FATAL_ERROR "the fuzzer failed (${status}) on: ${findings}")
endif()
