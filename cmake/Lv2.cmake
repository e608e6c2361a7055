# SPDX-License-Identifier: AGPL-3.0-or-later
# The LV2: the project's own module around the processor (source/lv2), with one control
# port per parameter, and its Turtle written at build time from the parameter table.

# The LV2's identity in every saved session: never change it. The sources read it through
# osmira_lv2_identity (source/lv2/Lv2Ports.h), the bundle's checks from this variable.
set(OSMIRA_LV2_URI "https://dalmor.audio/plugins/osmira-reverse-effect")
add_library(osmira_lv2_identity INTERFACE)
target_compile_definitions(osmira_lv2_identity INTERFACE OSMIRA_LV2_URI="${OSMIRA_LV2_URI}")

# Raised whenever the LV2's ports change; even minor versions are releases.
set(OSMIRA_LV2_MINOR_VERSION 4)
set(OSMIRA_LV2_MICRO_VERSION 0)

find_package(PkgConfig REQUIRED)
pkg_check_modules(LV2 REQUIRED IMPORTED_TARGET lv2)

set(OSMIRA_LV2_BUNDLE "${CMAKE_BINARY_DIR}/OsmiraReverseEffect_artefacts/$<CONFIG>/LV2/Osmira Reverse Effect.lv2")
# The module's file name, as manifest.ttl names it.
set(OSMIRA_LV2_BINARY "libOsmira Reverse Effect${CMAKE_SHARED_MODULE_SUFFIX}")

# The LV2's glue compiles once, as the plug-in's shared code does (position-independent,
# hidden symbols): the module links it with the shared wrapper parts (cmake/Wrapper.cmake),
# and so does the wrapper's own test program.
add_library(osmira_lv2_objects OBJECT
    source/lv2/Lv2Plugin.cpp
    source/lv2/Lv2PlayHead.cpp
    source/lv2/Lv2Ui.cpp)
osmira_wrapper_glue(osmira_lv2_objects)
target_link_libraries(osmira_lv2_objects PRIVATE osmira_lv2_identity PkgConfig::LV2)

add_library(OsmiraReverseEffect_LV2 MODULE $<TARGET_OBJECTS:osmira_lv2_objects> $<TARGET_OBJECTS:osmira_wrapper_objects>)
target_link_libraries(OsmiraReverseEffect_LV2 PRIVATE OsmiraReverseEffect PkgConfig::LV2)

# Hosts see the two descriptors and nothing of JUCE.
set(OSMIRA_LV2_EXPORTS "${CMAKE_CURRENT_SOURCE_DIR}/source/lv2/exports.map")
target_link_options(OsmiraReverseEffect_LV2 PRIVATE
    "-Wl,--no-undefined" "-Wl,--version-script=${OSMIRA_LV2_EXPORTS}")
set_property(TARGET OsmiraReverseEffect_LV2 APPEND PROPERTY LINK_DEPENDS "${OSMIRA_LV2_EXPORTS}")

set_target_properties(OsmiraReverseEffect_LV2 PROPERTIES
    OUTPUT_NAME "${OSMIRA_LV2_BINARY}"
    PREFIX ""
    SUFFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${OSMIRA_LV2_BUNDLE}"
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# The Turtle writer links the same parameter table and texts as the plug-in; when building
# for another architecture CMake runs it through the emulator the toolchain names.
add_executable(osmira_lv2_turtle source/lv2/Lv2TurtleWriter.cpp source/lv2/Lv2Turtle.cpp)
target_include_directories(osmira_lv2_turtle PRIVATE
    $<TARGET_PROPERTY:OsmiraReverseEffect,INCLUDE_DIRECTORIES>)
target_link_libraries(osmira_lv2_turtle PRIVATE OsmiraReverseEffect osmira_lv2_identity)

# The Turtle is written again whenever the writer (the Turtle's code or the parameter table it
# links) or the versions here change, and is part of building the module. The writer touches
# no other file in the bundle: presets may sit beside these three.
set(OSMIRA_LV2_TURTLE
    "${OSMIRA_LV2_BUNDLE}/manifest.ttl"
    "${OSMIRA_LV2_BUNDLE}/plugin.ttl"
    "${OSMIRA_LV2_BUNDLE}/ui.ttl")
add_custom_command(OUTPUT ${OSMIRA_LV2_TURTLE}
    COMMAND osmira_lv2_turtle "${OSMIRA_LV2_BUNDLE}" "${OSMIRA_LV2_BINARY}"
            ${OSMIRA_LV2_MINOR_VERSION} ${OSMIRA_LV2_MICRO_VERSION}
    DEPENDS osmira_lv2_turtle "${CMAKE_CURRENT_LIST_FILE}"
    COMMENT "Writing the LV2 bundle's Turtle"
    VERBATIM)
target_sources(OsmiraReverseEffect_LV2 PRIVATE ${OSMIRA_LV2_TURTLE})

# A sanitized module takes the sanitizer runtime from the host program that loads it.
if(OSMIRA_SANITIZE)
    target_link_options(OsmiraReverseEffect_LV2 PRIVATE -Wl,-z,undefs)
endif()
