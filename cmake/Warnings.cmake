# Project-wide warning set; CI turns warnings into errors.
option(QORKIV_WERROR "Treat warnings as errors" OFF)

function(qorkiv_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    if(QORKIV_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
