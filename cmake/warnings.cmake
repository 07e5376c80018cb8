# vantorel_warnings(TARGET...)
# Our own code compiles with -Wall -Wextra -Wpedantic -Werror on both targets. Every target defined in src/,
# server/, tools/, tests/ and bench/ calls this right after it is defined; third-party code (ImGui, GLFW,
# GoogleTest) never does, and its headers come in as SYSTEM include folders, so its warnings never count.
# The embedded assets' assembler sources are left alone: the flags apply to C and C++ only.
option(VANTOREL_WARNINGS_AS_ERRORS "Fail the build on a warning in our own code" ON)

function(vantorel_warnings)
    # Records gain optional keys as the protocol grows: a brace-initialised
    # record that leaves its newest members at their defaults is intended.
    set(flags -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
    # The sanitizer, fuzz and benchmark builds keep the warnings but not the
    # errors: their instrumentation and optimisation make compilers warn
    # falsely, and the Linux and Windows builds already hold the line.
    if(VANTOREL_WARNINGS_AS_ERRORS)
        list(APPEND flags -Werror)
    endif()
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:${flags}>)
        set_property(TARGET ${target} PROPERTY VANTOREL_WARNINGS ON)
    endforeach()
endfunction()

# vantorel_check_warnings(FOLDER...)
# Fails the configuration when a target compiled in one of FOLDERS (or a folder below them inside the project,
# third_party/ excepted) has not called vantorel_warnings(), so that no new target slips through.
function(vantorel_check_warnings)
    set(missing "")
    set(folders ${ARGN})
    set(third_party_dir "${PROJECT_SOURCE_DIR}/third_party")
    while(folders)
        list(POP_FRONT folders folder)
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
                get_target_property(checked ${target} VANTOREL_WARNINGS)
                if(NOT checked)
                    list(APPEND missing ${target})
                endif()
            endif()
        endforeach()
        get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        foreach(subfolder IN LISTS below)
            cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subfolder}" NORMALIZE inside)
            cmake_path(IS_PREFIX third_party_dir "${subfolder}" NORMALIZE third_party)
            if(inside AND NOT third_party)
                list(APPEND folders ${subfolder})
            endif()
        endforeach()
    endwhile()
    if(missing)
        list(JOIN missing ", " missing)
        message(FATAL_ERROR "These targets do not call vantorel_warnings(): ${missing}")
    endif()
endfunction()
