# SPDX-License-Identifier: AGPL-3.0-or-later
# The CLAP: the project's own module around the processor (source/clap), one shared object
# that exports clap_entry alone, built from the CLAP SDK's headers as Debian's qtractor
# source package carries them (fetched by dependencies/fetch.sh).
set(OSMIRA_CLAP_SDK_DIR "${_osmira_cache}/qtractor-${OSMIRA_QTRACTOR_UPSTREAM}")
osmira_require_dependency("${OSMIRA_CLAP_SDK_DIR}" "The CLAP SDK (in qtractor)" "${OSMIRA_QTRACTOR_UPSTREAM}" "${OSMIRA_QTRACTOR_TARBALLS}")
add_library(osmira_clap_headers INTERFACE)
target_include_directories(osmira_clap_headers SYSTEM INTERFACE "${OSMIRA_CLAP_SDK_DIR}/src/clap/include")

set(OSMIRA_CLAP_FILE "${CMAKE_BINARY_DIR}/OsmiraReverseEffect_artefacts/$<CONFIG>/CLAP/Osmira Reverse Effect.clap")

add_library(osmira_clap_objects OBJECT
    source/clap/ClapEntry.cpp
    source/clap/ClapGui.cpp
    source/clap/ClapPlayHead.cpp
    source/clap/ClapPlugin.cpp)
osmira_wrapper_glue(osmira_clap_objects)
target_link_libraries(osmira_clap_objects PRIVATE osmira_clap_headers)
target_compile_definitions(osmira_clap_objects PRIVATE OSMIRA_VERSION="${PROJECT_VERSION}")

add_library(OsmiraReverseEffect_CLAP MODULE $<TARGET_OBJECTS:osmira_clap_objects> $<TARGET_OBJECTS:osmira_wrapper_objects>)
target_link_libraries(OsmiraReverseEffect_CLAP PRIVATE OsmiraReverseEffect)

# Hosts see clap_entry and nothing of JUCE.
set(OSMIRA_CLAP_EXPORTS "${CMAKE_CURRENT_SOURCE_DIR}/source/clap/exports.map")
target_link_options(OsmiraReverseEffect_CLAP PRIVATE
    "-Wl,--no-undefined" "-Wl,--version-script=${OSMIRA_CLAP_EXPORTS}")
set_property(TARGET OsmiraReverseEffect_CLAP APPEND PROPERTY LINK_DEPENDS "${OSMIRA_CLAP_EXPORTS}")

set_target_properties(OsmiraReverseEffect_CLAP PROPERTIES
    OUTPUT_NAME "Osmira Reverse Effect"
    PREFIX ""
    SUFFIX ".clap"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/OsmiraReverseEffect_artefacts/$<CONFIG>/CLAP"
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# A sanitized module takes the sanitizer runtime from the host program that loads it.
if(OSMIRA_SANITIZE)
    target_link_options(OsmiraReverseEffect_CLAP PRIVATE -Wl,-z,undefs)
endif()
