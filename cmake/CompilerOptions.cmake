# Warnings, sanitizers and assertions shared by every target.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(WERROR)
    add_compile_options(-Werror)
endif()

# Q_ASSERT stays active in release-type builds so tests exercise it.
add_compile_definitions(QT_FORCE_ASSERTS QT_NO_FOREACH)

if(SANITIZE)
    string(REPLACE "," ";" _gc_sanitizers "${SANITIZE}")
    foreach(_s IN LISTS _gc_sanitizers)
        add_compile_options(-fsanitize=${_s})
        add_link_options(-fsanitize=${_s})
    endforeach()
    add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()

# A static library of one source folder, linked by the client and the tests.
# Includes are written from src/, e.g. "app/QApi.h".
function(gc_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()
