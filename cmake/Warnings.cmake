# Project-wide warning set; CI turns warnings into errors.
option(QORKIV_WERROR "Treat warnings as errors" OFF)

function(qorkiv_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    # GCC 12's optimiser reports std::string's own operator+ and replace as overlapping copies
    # (GCC bug 105329, mended in GCC 13): a false report that no code of ours can avoid, and
    # one only optimised builds see.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
    endif()
    if(QORKIV_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
