# quonk_layer(<target> <folder>): <target> is the library of <folder> (relative
# to the source root). Its headers are reached as "<folder>/Name.h" through an
# include folder that holds links to them and nothing else, so only code that
# links the library can include them: an include of a layer above fails to compile.
function(quonk_layer target folder)
    set(source ${PROJECT_SOURCE_DIR}/${folder})
    set(include ${PROJECT_BINARY_DIR}/include/${target})
    set(stage ${include}/${folder})
    file(GLOB headers CONFIGURE_DEPENDS ${source}/*.h)
    file(GLOB staged ${stage}/*.h)
    foreach(link ${staged})
        get_filename_component(name ${link} NAME)
        if(IS_SYMLINK ${link} AND NOT EXISTS ${source}/${name})
            file(REMOVE ${link})
        endif()
    endforeach()
    file(MAKE_DIRECTORY ${stage})
    foreach(header ${headers})
        get_filename_component(name ${header} NAME)
        file(CREATE_LINK ${header} ${stage}/${name} SYMBOLIC)
    endforeach()
    target_sources(${target} PRIVATE ${headers})
    target_include_directories(${target} PUBLIC ${include})
endfunction()
