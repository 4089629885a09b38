# quonk_install_with_prefix(<file> <destination> <component>): installs <file>
# with every "/usr/" path in it moved to the install prefix of the moment, so
# the paths are right for the package (/usr) and for `cmake --install --prefix`.
function(quonk_install_with_prefix file destination component)
    get_filename_component(source ${file} ABSOLUTE)
    get_filename_component(name ${file} NAME)
    install(CODE "
        file(READ \"${source}\" text)
        string(REPLACE \"/usr/\" \"\${CMAKE_INSTALL_PREFIX}/\" text \"\${text}\")
        set(target \"${destination}\")
        if(NOT IS_ABSOLUTE \"\${target}\")
            set(target \"\${CMAKE_INSTALL_PREFIX}/\${target}\")
        endif()
        message(STATUS \"Installing: \$ENV{DESTDIR}\${target}/${name}\")
        file(WRITE \"\$ENV{DESTDIR}\${target}/${name}\" \"\${text}\")"
        COMPONENT ${component})
endfunction()
