# Shared build settings: warnings, sanitizers and the per-folder library helper.

add_library(rastrel_warnings INTERFACE)
target_compile_options(rastrel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
# GCC 12 reports false -Wrestrict positives inside std::string at -O2.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(rastrel_warnings INTERFACE -Wno-restrict)
endif()
if(RASTREL_WERROR)
    target_compile_options(rastrel_warnings INTERFACE -Werror)
endif()

if(RASTREL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(RASTREL_FUZZ)
    # Every library carries the fuzzer's coverage hooks and the sanitizers;
    # only the fuzz targets link libFuzzer's own main.
    # Comparison tracing is left out: the pixel and point loops compare on
    # every step, which slowed the document target about twofold, and the
    # dictionaries give the fuzzers the names and keywords it would find.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                        -fno-sanitize-coverage=trace-cmp
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(RASTREL_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# rastrel_library(<name> [DEPS <targets>...] [PUBLIC_LIBS <libs>...])
# Builds every *.cpp of the current folder into a static library whose include
# root is the project root, so includes name their folder ("raster/vexa.h").
# A folder without sources yet becomes an INTERFACE library.
function(rastrel_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_LIBS;EXCLUDE" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(ex IN LISTS ARG_EXCLUDE)
        list(FILTER srcs EXCLUDE REGEX "/${ex}$")
    endforeach()
    if(srcs)
        add_library(${name} STATIC ${srcs})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS}
                                      PRIVATE rastrel_warnings)
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
    endif()
endfunction()

# rastrel_test(<name> DEPS <targets>...)
# One GoogleTest executable from every *.cpp of the current folder.
function(rastrel_test name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT srcs)
        return()
    endif()
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main
                                          GTest::gmock rastrel_warnings)
    target_compile_definitions(${name} PRIVATE
        RASTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        RASTREL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
