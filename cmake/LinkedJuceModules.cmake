# SPDX-License-Identifier: AGPL-3.0-or-later
# The JUCE modules that this project's targets compile. A JUCE module is an interface target
# that carries its sources and names the modules it needs as link libraries, so following
# every target's link libraries from the project's own directories reaches each module that
# ends up in a binary, however indirectly it was asked for.

# Targets defined in DIRECTORY and in its subdirectories inside the project (JUCE's own tree,
# added from outside the project, is reached through the links instead).
function(_osmira_project_targets directory out)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE inside)
        if(inside)
            _osmira_project_targets("${subdirectory}" more)
            list(APPEND targets ${more})
        endif()
    endforeach()
    set(${out} "${targets}" PARENT_SCOPE)
endfunction()

function(osmira_linked_juce_modules out)
    _osmira_project_targets("${PROJECT_SOURCE_DIR}" pending)
    set(seen "")
    set(modules "")
    while(pending)
        list(POP_FRONT pending item)
        # Private links of static libraries come wrapped as $<LINK_ONLY:...>; other generator
        # expressions name a target as their last argument as well.
        if(item MATCHES "^\\$<.*:([^:<>]+)>$")
            set(item "${CMAKE_MATCH_1}")
        endif()
        if(NOT TARGET "${item}")
            continue()
        endif()
        get_target_property(aliased "${item}" ALIASED_TARGET)
        if(aliased)
            set(item "${aliased}")
        endif()
        if(item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${item}")

        get_target_property(module_path "${item}" INTERFACE_JUCE_MODULE_PATH)
        if(module_path)
            list(APPEND modules "${item}")
        endif()

        get_target_property(type "${item}" TYPE)
        set(link_properties INTERFACE_LINK_LIBRARIES)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            list(APPEND link_properties LINK_LIBRARIES)
        endif()
        foreach(property IN LISTS link_properties)
            get_target_property(links "${item}" ${property})
            if(links)
                list(APPEND pending ${links})
            endif()
        endforeach()
    endwhile()
    list(SORT modules)
    set(${out} "${modules}" PARENT_SCOPE)
endfunction()

# Writes the module list, one a line, once every directory of the project has been read.
function(osmira_write_linked_juce_modules file)
    osmira_linked_juce_modules(modules)
    list(JOIN modules "\n" text)
    file(CONFIGURE OUTPUT "${file}" CONTENT "${text}\n")
endfunction()
