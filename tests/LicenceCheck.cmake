# SPDX-License-Identifier: AGPL-3.0-or-later
# Licence notices that the build can check by itself:
#  - every source, script and CMake file of the project carries its SPDX line at the top;
#  - THIRD-PARTY.md names every JUCE module that the build compiles.
#
#   cmake -DSOURCE_DIR=... -DMODULES_FILE=... [-DCOMPILE_COMMANDS=...] -P LicenceCheck.cmake
#
# MODULES_FILE lists the modules reached through the targets' links (written at configure
# time); COMPILE_COMMANDS, when it exists, adds every module whose sources are compiled.
cmake_minimum_required(VERSION 3.22)

set(spdx_line_pattern "^(//|#) SPDX-License-Identifier: AGPL-3\\.0-or-later$")
# The SPDX line must come before anything else, after the shebang line in scripts.
set(spdx_search_lines 3)

set(problems "")

# --- Which files are the project's own sources --------------------------------------------

function(is_code_file relative out)
    set(result FALSE)
    if(relative MATCHES "\\.(c|cc|cpp|h|hpp|sh|cmake)$" OR relative MATCHES "(^|/)CMakeLists\\.txt$")
        set(result TRUE)
    elseif(NOT IS_DIRECTORY "${SOURCE_DIR}/${relative}")
        # Scripts without an extension (.ci/run) are known by their shebang.
        file(READ "${SOURCE_DIR}/${relative}" start LIMIT 2 HEX)
        if(start STREQUAL "2321")  # "#!"
            set(result TRUE)
        endif()
    endif()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

find_program(GIT git)
if(EXISTS "${SOURCE_DIR}/.git" AND GIT)
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" ls-files
                    OUTPUT_VARIABLE listing RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}")
    endif()
    string(REPLACE "\n" ";" candidates "${listing}")
else()
    # A copy without git: every file, less git's own and build trees (any folder holding a
    # CMakeCache.txt).
    file(GLOB_RECURSE everything RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
    set(build_trees ".git/")
    foreach(file IN LISTS everything)
        if(file MATCHES "^(.+/)CMakeCache\\.txt$")
            list(APPEND build_trees "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(candidates "")
    foreach(file IN LISTS everything)
        set(in_build_tree FALSE)
        foreach(tree IN LISTS build_trees)
            string(FIND "${file}" "${tree}" at)
            if(at EQUAL 0)
                set(in_build_tree TRUE)
            endif()
        endforeach()
        if(NOT in_build_tree)
            list(APPEND candidates "${file}")
        endif()
    endforeach()
endif()

set(checked 0)
foreach(relative IN LISTS candidates)
    if(NOT EXISTS "${SOURCE_DIR}/${relative}")
        continue()  # deleted in the working tree
    endif()
    is_code_file("${relative}" code)
    if(NOT code)
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${SOURCE_DIR}/${relative}" head LIMIT_COUNT ${spdx_search_lines})
    set(found FALSE)
    foreach(line IN LISTS head)
        if(line MATCHES "${spdx_line_pattern}")
            set(found TRUE)
        endif()
    endforeach()
    if(NOT found)
        list(APPEND problems "${relative}: no 'SPDX-License-Identifier: AGPL-3.0-or-later' line at its top")
    endif()
endforeach()

if(checked EQUAL 0)
    list(APPEND problems "no source, script or CMake file found in ${SOURCE_DIR}")
endif()

# --- Which JUCE modules the build compiles ------------------------------------------------

set(modules "")
if(EXISTS "${MODULES_FILE}")
    file(STRINGS "${MODULES_FILE}" modules REGEX "^juce_")
endif()
if(COMPILE_COMMANDS AND EXISTS "${COMPILE_COMMANDS}")
    file(STRINGS "${COMPILE_COMMANDS}" compiled REGEX "\"file\": *\".*/modules/juce_[a-z0-9_]+/")
    foreach(entry IN LISTS compiled)
        string(REGEX MATCH "/modules/(juce_[a-z0-9_]+)/" _ "${entry}")
        list(APPEND modules "${CMAKE_MATCH_1}")
    endforeach()
endif()
list(REMOVE_DUPLICATES modules)
list(SORT modules)

if(NOT modules)
    list(APPEND problems "the build reported no JUCE modules (${MODULES_FILE}), so THIRD-PARTY.md cannot be checked")
endif()

set(notices "${SOURCE_DIR}/THIRD-PARTY.md")
if(NOT EXISTS "${notices}")
    list(APPEND problems "THIRD-PARTY.md is missing")
else()
    file(READ "${notices}" text)
    foreach(module IN LISTS modules)
        # The whole name, not a prefix of a longer one (juce_gui_basics in juce_gui_basics_x).
        if(NOT " ${text} " MATCHES "[^a-z0-9_]${module}[^a-z0-9_]")
            list(APPEND problems "THIRD-PARTY.md does not name the JUCE module ${module}, which the build compiles")
        endif()
    endforeach()
endif()

list(LENGTH modules module_count)
if(problems)
    list(JOIN problems "\n  " report)
    message(FATAL_ERROR "Licence notices are incomplete:\n  ${report}")
endif()
message(STATUS "${checked} files carry their SPDX line; THIRD-PARTY.md names all ${module_count} compiled JUCE modules: ${modules}")
