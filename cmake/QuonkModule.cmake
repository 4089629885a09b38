# quonk_module(<target> <file name> <sources>...): a part of quonk loaded at run
# time (lib/quonk/<file name>.so, see quonk/core/Modules.h) so that the
# libraries it links are mapped only when first needed. Every module is listed
# in the global property QUONK_MODULES for the bundle and the packages.
function(quonk_module target name)
    add_library(${target} MODULE ${ARGN})
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${name} PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/quonk)
    # Debian wants every shared object to name libc, also one that calls only its library.
    target_link_options(${target} PRIVATE LINKER:--no-as-needed)
    install(TARGETS ${target} LIBRARY DESTINATION lib/quonk COMPONENT quonk)
    set_property(GLOBAL APPEND PROPERTY QUONK_MODULES ${target})
endfunction()
