# The DOS package: a ZIP made by CPack of one folder, LCDSHELL, with the two
# programs, their manuals as text, a README of its own and the licence, every
# name in DOS's 8.3 form and every text in code page 437 (the manuals come
# out of groff as ASCII) with CR LF line ends. The shell's banner and --help
# name its manual LCDSHELL.TXT (CMakeLists.txt).

set(dos_folder LCDSHELL)
install(PROGRAMS ${CMAKE_BINARY_DIR}/LCDSHELL.EXE ${CMAKE_BINARY_DIR}/LCD.EXE DESTINATION ${dos_folder})

find_program(LCDSHELL_GROFF groff REQUIRED)
set(text_manuals)
foreach(page ${man_pages})
  string(REGEX REPLACE "\\.1$" "" name ${page})
  string(TOUPPER ${name} name)
  set(manual ${man_build_dir}/${name}.TXT)
  add_custom_command(
    OUTPUT ${manual}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${LCDSHELL_GROFF} -DPLATFORM=dos -DPAGE=${man_build_dir}/${page} -DOUTPUT=${manual}
            -P ${CMAKE_CURRENT_LIST_DIR}/render_manual.cmake
    DEPENDS ${man_build_dir}/${page} ${CMAKE_CURRENT_LIST_DIR}/render_manual.cmake
    COMMENT "Rendering the manual page ${page} as DOS text"
    VERBATIM)
  list(APPEND text_manuals ${manual})
endforeach()
add_custom_target(text_manuals ALL DEPENDS ${text_manuals})
install(FILES ${text_manuals} DESTINATION ${dos_folder})

set(zip_readme ${PROJECT_BINARY_DIR}/README.TXT)
file(READ ${CMAKE_CURRENT_LIST_DIR}/dos_readme.txt readme)
string(CONFIGURE "${readme}" readme @ONLY)
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE ${zip_readme} "${readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dos_readme.txt)
install(FILES ${zip_readme} DESTINATION ${dos_folder})

file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${PROJECT_BINARY_DIR}/LICENSE.TXT "${licence}")
install(FILES ${PROJECT_BINARY_DIR}/LICENSE.TXT DESTINATION ${dos_folder})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME lcdshell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The lcdshell developers")
set(CPACK_PACKAGE_FILE_NAME lcdshell-${PROJECT_VERSION}-dos)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
