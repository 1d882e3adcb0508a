# Project-wide warning set; CI turns warnings into errors.
option(QORKIV_WERROR "Treat warnings as errors" OFF)

function(qorkiv_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    # Two false reports of GCC 12's optimiser that only fully optimised builds see and no code
    # of ours can avoid: std::string's own operator+ and replace as overlapping copies (GCC bug
    # 105329), and the payload of an engaged std::optional as maybe uninitialised once inlined
    # (GCC bug 80635), which moves to whichever function the inliner picks next. The sanitizer
    # build keeps both warnings, with -Werror.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE
            "$<$<CONFIG:Release>:-Wno-restrict;-Wno-maybe-uninitialized>")
    endif()
    if(QORKIV_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
