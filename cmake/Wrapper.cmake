# SPDX-License-Identifier: AGPL-3.0-or-later
# What the project's own format wrappers share (source/wrapper): compiled once, as the plug-in's
# shared code is (position-independent, hidden symbols), and linked into each format's module.

# osmira_wrapper_glue(TARGET): an object library of a format's glue, built as the shared parts are.
function(osmira_wrapper_glue target)
    # Like JUCE's own wrappers: the shared code's include directories and usage requirements.
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:OsmiraReverseEffect,INCLUDE_DIRECTORIES>)
    target_link_libraries(${target} PRIVATE OsmiraReverseEffect)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

add_library(osmira_wrapper_objects OBJECT
    source/wrapper/EmbeddedEditor.cpp
    source/wrapper/HostedProcessor.cpp
    source/wrapper/MessageLoop.cpp
    source/wrapper/WindowAtoms.cpp
    source/wrapper/XErrors.cpp)
osmira_wrapper_glue(osmira_wrapper_objects)
