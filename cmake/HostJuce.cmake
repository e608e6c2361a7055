# SPDX-License-Identifier: AGPL-3.0-or-later
# The libraries that programs of this project link, rather than load the plug-in's bundle:
#  - osmira_juce: JUCE with VST3 and LV2 hosting (LV2 through the lilv sources JUCE carries),
#    for the renderer and every test, benchmark, fuzz target and tool. Only the two modules
#    that hosting changes (audio_processors with the plug-in formats, audio_formats with the
#    codecs) are compiled here; every other module is the plug-in's own object, compiled once
#    into its shared code, with the same flags. Outside the plug-in client those modules read
#    nothing of the plug-in's settings but its name (for accessibility) and the formats it
#    is not built as, so hosts and plug-in share them as they are.
#  - osmira_testbed (with the tests): the plug-in's own objects (its processor, editor,
#    parameters and state reader, as the bundles carry them) on top of osmira_juce, so that
#    tests, benchmarks, fuzz targets and tools drive the processor and the editor directly.
find_package(PkgConfig REQUIRED)
# Debian's JUCE uses the system's codec and image libraries.
pkg_check_modules(OSMIRA_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg)

set(OSMIRA_HOSTING_JUCE_MODULES juce_audio_processors juce_audio_formats)
set(OSMIRA_SHARED_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_dsp)

list(JOIN OSMIRA_SHARED_JUCE_MODULES "|" _shared_modules)
list(JOIN OSMIRA_HOSTING_JUCE_MODULES "|" _hosting_modules)

add_library(osmira_juce STATIC
    "$<FILTER:$<TARGET_OBJECTS:OsmiraReverseEffect>,INCLUDE,/modules/(${_shared_modules})/[^/]+$>")
add_dependencies(osmira_juce OsmiraReverseEffect)

foreach(_module IN LISTS OSMIRA_HOSTING_JUCE_MODULES)
    get_target_property(_sources ${_module} INTERFACE_SOURCES)
    target_sources(osmira_juce PRIVATE ${_sources})
endforeach()

# The plug-in's settings (OSMIRA_JUCE_DEFINITIONS) and JUCE's defaults for the rest, modal
# loops off included, as the shared modules were compiled; with hosting on top.
target_compile_definitions(osmira_juce PUBLIC
    ${OSMIRA_JUCE_DEFINITIONS}
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_STANDALONE_APPLICATION=1)

# Each module's headers, definitions and system libraries, without the modules it names as
# dependencies: linking those would compile their sources again.
foreach(_module IN LISTS OSMIRA_SHARED_JUCE_MODULES OSMIRA_HOSTING_JUCE_MODULES)
    target_include_directories(osmira_juce PUBLIC $<TARGET_PROPERTY:${_module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(osmira_juce PUBLIC $<TARGET_PROPERTY:${_module},INTERFACE_COMPILE_DEFINITIONS>)
    target_link_libraries(osmira_juce PUBLIC
        "$<FILTER:$<TARGET_PROPERTY:${_module},INTERFACE_LINK_LIBRARIES>,EXCLUDE,^(juce::)?(${_shared_modules}|${_hosting_modules})$>")
endforeach()

target_link_libraries(osmira_juce
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::OSMIRA_CODECS)

# UBSan's function check (C++ only) stays off for JUCE's LV2 hosting: lilv, serd and sord
# (compiled as C++ here) call their C callbacks through pointers whose handle parameter is
# void* where the callback takes its own struct, the usual C idiom; and JUCE calls a plug-in
# UI's lv2ui_descriptor through a pointer whose return type lacks the header's const. It stays
# on for every other file.
if(OSMIRA_SANITIZE STREQUAL "address")
    set_source_files_properties(
        "${OSMIRA_JUCE_DIR}/modules/juce_audio_processors/juce_audio_processors_lv2_libs.cpp"
        "${OSMIRA_JUCE_DIR}/modules/juce_audio_processors/juce_audio_processors.cpp"
        TARGET_DIRECTORY osmira_juce PROPERTIES COMPILE_OPTIONS "-fno-sanitize=function")
endif()

if(OSMIRA_BUILD_TESTS)
    add_library(osmira_testbed STATIC
        "$<FILTER:$<TARGET_OBJECTS:OsmiraReverseEffect>,INCLUDE,/OsmiraReverseEffect\\.dir/source/[^/]+$>")
    add_dependencies(osmira_testbed OsmiraReverseEffect)
    target_include_directories(osmira_testbed PUBLIC "${PROJECT_SOURCE_DIR}/source")
    target_link_libraries(osmira_testbed PUBLIC osmira_juce OsmiraArtwork PRIVATE EXPAT::EXPAT)
endif()
