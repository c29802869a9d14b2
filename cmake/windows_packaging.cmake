# The Windows package: a ZIP made by CPack with the two programs, their
# manuals as text, a README of its own and the licence, all in one folder
# that can be put anywhere and added to PATH. The manuals' names are the
# ones lcdshell.exe's banner and --help give (CMakeLists.txt).

install(TARGETS lcdshell lcd RUNTIME DESTINATION .)

# The manual pages, rendered by groff (Debian: groff-base) from the pages
# stamped with the version in packaging.cmake.
find_program(LCDSHELL_GROFF groff REQUIRED)
set(text_manuals)
foreach(page ${man_pages})
  string(REGEX REPLACE "\\.1$" "" name ${page})
  set(manual ${man_build_dir}/${name}-manual.txt)
  add_custom_command(
    OUTPUT ${manual}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${LCDSHELL_GROFF} -DPLATFORM=windows -DPAGE=${man_build_dir}/${page} -DOUTPUT=${manual}
            -P ${CMAKE_CURRENT_LIST_DIR}/render_manual.cmake
    DEPENDS ${man_build_dir}/${page} ${CMAKE_CURRENT_LIST_DIR}/render_manual.cmake
    COMMENT "Rendering the manual page ${page} as text"
    VERBATIM)
  list(APPEND text_manuals ${manual})
endforeach()
add_custom_target(text_manuals ALL DEPENDS ${text_manuals})
install(FILES ${text_manuals} DESTINATION .)

# The project's README is written for a clone (pictures and chapters under
# docs/, the scripts); the ZIP has one of its own, with CRLF line ends.
set(zip_readme ${PROJECT_BINARY_DIR}/README.txt)
file(READ ${CMAKE_CURRENT_LIST_DIR}/windows_readme.txt readme)
string(CONFIGURE "${readme}" readme @ONLY)
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE ${zip_readme} "${readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/windows_readme.txt)
install(FILES ${zip_readme} DESTINATION .)
# The licence too, with CRLF like every other text in the ZIP.
set(zip_licence ${PROJECT_BINARY_DIR}/LICENSE.txt)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${zip_licence} "${licence}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${zip_licence} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME lcdshell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The lcdshell developers")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
