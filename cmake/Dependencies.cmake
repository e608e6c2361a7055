# SPDX-License-Identifier: AGPL-3.0-or-later
# Locates the JUCE and VST3 SDK trees that tools/setup.sh unpacks from Debian's source packages.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../tools/dependencies.conf" _osmira_dep_lines REGEX "^[A-Z0-9_]+=")
foreach(_line IN LISTS _osmira_dep_lines)
    string(REGEX MATCH "^([A-Z0-9_]+)=(.*)$" _ "${_line}")
    set(OSMIRA_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

if(NOT "$ENV{OSMIRA_DEPS_DIR}" STREQUAL "")
    set(_osmira_cache "$ENV{OSMIRA_DEPS_DIR}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_osmira_cache "$ENV{XDG_CACHE_HOME}/osmira-reverse-effect")
else()
    set(_osmira_cache "$ENV{HOME}/.cache/osmira-reverse-effect")
endif()

set(OSMIRA_DEPS_DIR "${_osmira_cache}" CACHE PATH "Where tools/setup.sh keeps JUCE, the VST3 SDK and the validator")
set(OSMIRA_JUCE_DIR "${OSMIRA_DEPS_DIR}/juce-${OSMIRA_JUCE_VERSION}" CACHE PATH "JUCE source tree")
set(OSMIRA_VST3_VALIDATOR "${OSMIRA_DEPS_DIR}/validator-${OSMIRA_VST3SDK_VERSION}" CACHE FILEPATH "Steinberg's VST3 validator")

if(NOT EXISTS "${OSMIRA_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE ${OSMIRA_JUCE_VERSION} was not found in ${OSMIRA_JUCE_DIR}. "
                        "Run tools/setup.sh first: it installs the build's Debian packages and fetches JUCE.")
endif()
