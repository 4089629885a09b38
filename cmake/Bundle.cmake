# quonk.app, the relocatable bundle that replaces itself on update:
#   quonk.app/bin/quonk, quonk.app/lib/quonk/*.so (the modules),
#   quonk.app/share/quonk/success.wav, quonk.app/Info.json
# `cmake --install BUILD --component bundle --prefix DIR` puts it into DIR;
# the target quonk-mac-zip packs it as quonk-mac.zip (top level quonk.app),
# ready for `quonk-sign sign` and `quonk-server release publish`.
configure_file(${PROJECT_SOURCE_DIR}/resources/Info.json.in ${PROJECT_BINARY_DIR}/bundle/Info.json
               @ONLY)
if(TARGET quonk)
    get_property(modules GLOBAL PROPERTY QUONK_MODULES)
    install(TARGETS quonk RUNTIME DESTINATION quonk.app/bin COMPONENT bundle EXCLUDE_FROM_ALL)
    install(TARGETS ${modules} LIBRARY DESTINATION quonk.app/lib/quonk
            COMPONENT bundle EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_BINARY_DIR}/bundle/Info.json DESTINATION quonk.app COMPONENT bundle
            EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/success.wav DESTINATION quonk.app/share/quonk
            COMPONENT bundle EXCLUDE_FROM_ALL)

    set(stage ${PROJECT_BINARY_DIR}/bundle/stage)
    add_custom_command(
        OUTPUT ${PROJECT_BINARY_DIR}/quonk-mac.zip
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
        COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --component bundle --prefix ${stage}
        COMMAND ${CMAKE_COMMAND} -E chdir ${stage}
                ${CMAKE_COMMAND} -E tar cf ${PROJECT_BINARY_DIR}/quonk-mac.zip --format=zip quonk.app
        DEPENDS quonk ${modules} ${PROJECT_BINARY_DIR}/bundle/Info.json ${PROJECT_SOURCE_DIR}/resources/success.wav
        COMMENT "Packing quonk.app as quonk-mac.zip"
        VERBATIM)
    add_custom_target(quonk-mac-zip DEPENDS ${PROJECT_BINARY_DIR}/quonk-mac.zip)
endif()
