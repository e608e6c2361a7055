# SPDX-License-Identifier: AGPL-3.0-or-later
# Sanitizer builds: the same flags for JUCE and for the plug-in's own code, so that every
# frame on the audio path is checked.
#   OSMIRA_SANITIZE=address  AddressSanitizer with UndefinedBehaviorSanitizer (and LeakSanitizer)
#   OSMIRA_SANITIZE=thread   ThreadSanitizer
#   OSMIRA_FUZZ=ON           coverage for libFuzzer (clang), with the fuzz targets
set(OSMIRA_SANITIZE "" CACHE STRING "Sanitizers to build with: address or thread")
option(OSMIRA_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(OSMIRA_SANITIZE STREQUAL "address")
    # Left out: vptr checks, since the VST3 interfaces cross module boundaries by design, and
    # shifts of negative numbers, which JUCE's FLAC reader does on every sample (defined
    # behaviour since C++20, and what every compiler does).
    set(OSMIRA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr,shift-base -fno-sanitize-recover=undefined)
elseif(OSMIRA_SANITIZE STREQUAL "thread")
    set(OSMIRA_SANITIZER_FLAGS -fsanitize=thread)
elseif(OSMIRA_SANITIZE)
    message(FATAL_ERROR "OSMIRA_SANITIZE must be address or thread, not ${OSMIRA_SANITIZE}")
endif()

if(OSMIRA_SANITIZER_FLAGS)
    add_compile_options(${OSMIRA_SANITIZER_FLAGS} -fno-omit-frame-pointer)
    add_link_options(${OSMIRA_SANITIZER_FLAGS})
endif()

if(OSMIRA_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
