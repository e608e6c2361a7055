# SPDX-License-Identifier: AGPL-3.0-or-later
# The libraries that programs of this project link, rather than load the plug-in's bundle:
#  - osmira_juce: JUCE compiled once, with VST3 and LV2 hosting (LV2 through the lilv
#    sources JUCE carries), for the renderer and every test,
#    benchmark, fuzz target and tool. JUCE's modules carry their sources as usage
#    requirements: they are linked privately here and only their headers and definitions are
#    passed on.
#  - osmira_testbed (with the tests): the plug-in's own sources compiled against osmira_juce,
#    so that tests, benchmarks, fuzz targets and tools drive the processor and the editor
#    directly.
find_package(PkgConfig REQUIRED)
# Debian's JUCE uses the system's codec and image libraries.
pkg_check_modules(OSMIRA_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg)

set(OSMIRA_HOST_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_processors juce_dsp)

add_library(osmira_juce STATIC)

target_compile_definitions(osmira_juce PUBLIC
    ${OSMIRA_JUCE_DEFINITIONS}
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=1)

foreach(_module IN LISTS OSMIRA_HOST_JUCE_MODULES)
    target_link_libraries(osmira_juce PRIVATE juce::${_module})
    target_include_directories(osmira_juce INTERFACE $<TARGET_PROPERTY:${_module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(osmira_juce INTERFACE $<TARGET_PROPERTY:${_module},INTERFACE_COMPILE_DEFINITIONS>)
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
    list(TRANSFORM OSMIRA_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/" OUTPUT_VARIABLE _osmira_testbed_sources)
    add_library(osmira_testbed STATIC ${_osmira_testbed_sources})
    target_include_directories(osmira_testbed PUBLIC "${PROJECT_SOURCE_DIR}/source")
    target_link_libraries(osmira_testbed PUBLIC osmira_juce OsmiraArtwork PRIVATE EXPAT::EXPAT)
endif()
