# quonk_add_test(NAME <name> SOURCES <files...> LIBS <targets...>
#                [DESKTOP | WAYLAND | GNOME | KDE] [TIMEOUT <s>])
# DESKTOP tests run inside tests/env/desktop-session (Xvfb, openbox, tray, sealed D-Bus);
# WAYLAND ones inside tests/env/wayland-session (headless sway, portals, tray, sealed D-Bus);
# GNOME ones inside tests/env/gnome-session (headless GNOME Shell, portals, private /tmp);
# KDE ones inside tests/env/kde-session (KWin's virtual backend, kglobalaccel, KDE's portal);
# all others inside tests/env/plain-session (sealed D-Bus, offscreen Qt).
function(quonk_add_test)
    cmake_parse_arguments(T "DESKTOP;WAYLAND;GNOME;KDE" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    target_compile_definitions(${T_NAME} PRIVATE
        QUONK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUONK_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(T_DESKTOP)
        set(wrapper ${PROJECT_SOURCE_DIR}/tests/env/desktop-session)
    elseif(T_WAYLAND)
        set(wrapper ${PROJECT_SOURCE_DIR}/tests/env/wayland-session)
    elseif(T_GNOME)
        set(wrapper ${PROJECT_SOURCE_DIR}/tests/env/gnome-session)
    elseif(T_KDE)
        set(wrapper ${PROJECT_SOURCE_DIR}/tests/env/kde-session)
    else()
        set(wrapper ${PROJECT_SOURCE_DIR}/tests/env/plain-session)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${wrapper} $<TARGET_FILE:${T_NAME}>)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
    get_property(deferred DIRECTORY PROPERTY QUONK_SANITIZE_DEFERRED)
    if(QUONK_SANITIZE AND NOT deferred)
        set_property(DIRECTORY PROPERTY QUONK_SANITIZE_DEFERRED ON)
        cmake_language(DEFER CALL quonk_sanitize_directory_tests)
    endif()
endfunction()
