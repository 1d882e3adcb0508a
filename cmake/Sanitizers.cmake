# The check build runs every test under AddressSanitizer and UndefinedBehaviorSanitizer; the
# tsan build, on demand, runs them under ThreadSanitizer (it cannot share a build with ASan).
option(QORKIV_SANITIZE "Build with ASan and UBSan" OFF)
option(QORKIV_TSAN "Build with ThreadSanitizer" OFF)

if(QORKIV_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(QORKIV_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
