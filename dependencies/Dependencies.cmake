# SPDX-License-Identifier: AGPL-3.0-or-later
# Locates the JUCE and VST3 SDK trees that fetch.sh unpacks from Debian's source packages.
# Everything here is derived again on every configure, from pins.conf and the
# trees' stamps, so a changed pin never leaves the build on an old tree.
set(_osmira_conf "${CMAKE_CURRENT_LIST_DIR}/pins.conf")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_osmira_conf}")

file(STRINGS "${_osmira_conf}" _osmira_dep_lines REGEX "^[A-Z0-9_]+=")
foreach(_line IN LISTS _osmira_dep_lines)
    string(REGEX MATCH "^([A-Z0-9_]+)=\"?([^\"]*)\"?$" _ "${_line}")
    set(OSMIRA_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

# Where fetch.sh keeps them: OSMIRA_DEPS_DIR from the environment (as fetch.sh reads it), or
# given with -DOSMIRA_DEPS_DIR=..., or the user's cache folder.
if(NOT "$ENV{OSMIRA_DEPS_DIR}" STREQUAL "")
    set(_osmira_cache "$ENV{OSMIRA_DEPS_DIR}")
elseif(OSMIRA_DEPS_DIR)
    set(_osmira_cache "${OSMIRA_DEPS_DIR}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_osmira_cache "$ENV{XDG_CACHE_HOME}/osmira-reverse-effect")
else()
    set(_osmira_cache "$ENV{HOME}/.cache/osmira-reverse-effect")
endif()

# Older configurations cached these once; plain variables replace them from now on.
unset(OSMIRA_JUCE_DIR CACHE)
unset(OSMIRA_VST3_VALIDATOR CACHE)
set(OSMIRA_JUCE_DIR "${_osmira_cache}/juce-${OSMIRA_JUCE_UPSTREAM}")
set(OSMIRA_VST3_VALIDATOR "${_osmira_cache}/validator-${OSMIRA_VST3SDK_UPSTREAM}")
# A cross build checks its bundle with a validator built for the same target (fetch.sh).
if(CMAKE_CROSSCOMPILING)
    string(APPEND OSMIRA_VST3_VALIDATOR "-${CMAKE_SYSTEM_PROCESSOR}")
endif()
# The minimal Debian system the package checks install the .deb into (fetch-debian-root.sh).
set(OSMIRA_DEBIAN_ROOT "${_osmira_cache}/debian-root-${OSMIRA_DEBIAN_INSTALL_SUITE}")

# A tree counts only with the stamp fetch-debian-source.sh writes once it is complete, naming the pinned
# upstream version and tarballs.
function(osmira_require_dependency dir name upstream tarballs)
    set(_stamp "${dir}/.osmira-stamp")
    set(_current FALSE)
    if(EXISTS "${_stamp}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_stamp}")
        file(STRINGS "${_stamp}" _fields)
        if("upstream=${upstream}" IN_LIST _fields AND "tarballs=${tarballs}" IN_LIST _fields)
            set(_current TRUE)
            list(FILTER _fields INCLUDE REGEX "^revision=")
            string(REPLACE "revision=" "" _revision "${_fields}")
            message(STATUS "${name}: Debian's ${_revision} in ${dir}")
        endif()
    endif()
    if(NOT _current)
        message(FATAL_ERROR "${name} ${upstream} is not ready in ${dir} (no stamp naming that version). "
                            "Run tools/setup.sh first: it installs the build's Debian packages and fetches it.")
    endif()
endfunction()

osmira_require_dependency("${OSMIRA_JUCE_DIR}" JUCE "${OSMIRA_JUCE_UPSTREAM}" "${OSMIRA_JUCE_TARBALLS}")

# JUCE builds its helper tool in a nested build tree that remembers the JUCE tree it came from;
# when the pins move to another tree, that nested tree is built afresh.
set(_osmira_juce_tools_cache "${CMAKE_BINARY_DIR}/juce/tools/CMakeCache.txt")
if(EXISTS "${_osmira_juce_tools_cache}")
    file(STRINGS "${_osmira_juce_tools_cache}" _osmira_juce_home REGEX "^CMAKE_HOME_DIRECTORY:")
    string(REPLACE "CMAKE_HOME_DIRECTORY:INTERNAL=" "" _osmira_juce_home "${_osmira_juce_home}")
    if(NOT _osmira_juce_home STREQUAL OSMIRA_JUCE_DIR)
        message(STATUS "JUCE is now ${OSMIRA_JUCE_DIR}: rebuilding JUCE's tools")
        file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/juce")
    endif()
endif()
