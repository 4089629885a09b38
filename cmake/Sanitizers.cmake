# Everything built with AddressSanitizer and UndefinedBehaviorSanitizer; any
# report ends the program with an error (halt_on_error below), so a test that
# provokes one fails. The suppressions (cmake/sanitizer-suppressions/) name
# only system libraries; UndefinedBehaviorSanitizer's checks stay recoverable,
# since a check built not to recover ends the program even when suppressed.
add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
# -O1 with line tables only compiles in about half the time of -O2 -g, and
# every report still names the file and line of each frame.
add_compile_options(-O1 -g1)
# g++ 12 warns of uninitialised members inside libstdc++ (std::regex, std::function)
# once the sanitizers' checks are inlined; the normal build keeps the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
endif()
add_link_options(-fsanitize=address,undefined)
set(suppressions ${PROJECT_SOURCE_DIR}/cmake/sanitizer-suppressions)
# Every test gets these, and so do the programs it starts (quonk, quonk-cli,
# quonk-server of this tree); uninstrumented system tools ignore them.
# intercept_tls_get_addr=0: GCC 12's runtime takes a thread's dynamic TLS block
# that malloc placed 16 bytes into a page for the header glibc before 2.25
# wrote there, and LeakSanitizer's tracer then crashes scanning the range it
# reads (libvips' worker threads hit it at exit). glibc 2.36 allocates those
# blocks with malloc, so the leak check still reaches them through each
# thread's own TLS.
# __EGL_VENDOR_LIBRARY_DIRS: no EGL driver, so Qt's Wayland client draws into
# shared memory. Mesa's driver, loaded for EGL and unloaded at exit, leaves
# memory that its own static data held, and by then its frames have no names for
# a suppression to match; quonk draws nothing with OpenGL.
set(QUONK_SANITIZER_ENVIRONMENT
    "__EGL_VENDOR_LIBRARY_DIRS=/nonexistent"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_string_checks=0:intercept_tls_get_addr=0"
    "LSAN_OPTIONS=suppressions=${suppressions}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${suppressions}/ubsan.supp")
# Instrumented programs run a few times slower than the normal build.
set(QUONK_SANITIZER_TIMEOUT_SCALE 3)

# Gives every test of the calling directory the settings above and a longer
# time-out; runs once at the end of that directory, so tests added there with
# add_test() and time-outs set after quonk_add_test() are covered too.
function(quonk_sanitize_directory_tests)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test ${tests})
        get_test_property(${test} TIMEOUT timeout)
        if(NOT timeout)
            set(timeout 300)
        endif()
        math(EXPR timeout "${timeout} * ${QUONK_SANITIZER_TIMEOUT_SCALE}")
        set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
        foreach(setting ${QUONK_SANITIZER_ENVIRONMENT})
            string(REGEX REPLACE "^([A-Z_]+)=" "\\1=set:" modification "${setting}")
            set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "${modification}")
        endforeach()
        # Without Qt's Wayland client loaded nothing needs the libwayland-client
        # suppression, which would hide leaks of quonk's own connections.
        get_test_property(${test} LABELS labels)
        if(labels AND "no-qt-wayland" IN_LIST labels)
            set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                "LSAN_OPTIONS=set:print_suppressions=0")
        endif()
    endforeach()
endfunction()
