# The check build runs every test under AddressSanitizer and UndefinedBehaviorSanitizer.
option(QORKIV_SANITIZE "Build with ASan and UBSan" OFF)

if(QORKIV_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
