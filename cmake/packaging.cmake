# Installing and packaging: the two programs, their manual pages compressed
# as Debian ships them, the copyright and changelog, and a Debian package
# made by CPack from the same install rules.

include(GNUInstallDirs)

# Manual pages. The pages name the package in the footer of .TH but not its
# version, which lives in project() alone: it is stamped in here at configure
# time, for both packages.
set(man_build_dir ${PROJECT_BINARY_DIR}/man)
set(man_pages lcdshell.1 lcd.1)
foreach(page ${man_pages})
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  # Where a program does otherwise on Windows or DOS, its page there says so.
  if(WIN32 AND EXISTS ${PROJECT_SOURCE_DIR}/man/windows/${page})
    set(source ${PROJECT_SOURCE_DIR}/man/windows/${page})
  elseif(LCDSHELL_DOS AND EXISTS ${PROJECT_SOURCE_DIR}/man/dos/${page})
    set(source ${PROJECT_SOURCE_DIR}/man/dos/${page})
  endif()
  set(stamped ${man_build_dir}/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "^(\\.TH [^ ]+ [^ ]+ [^ ]+ )lcdshell "
         "\\1\"lcdshell ${PROJECT_VERSION}\" " text "${text}")
  # Rewritten only when it changes, so a reconfigure does not rebuild what
  # is made from it.
  set(previous "")
  if(EXISTS ${stamped})
    file(READ ${stamped} previous)
  endif()
  if(NOT previous STREQUAL text)
    file(WRITE ${stamped} "${text}")
  endif()
endforeach()

# Windows and DOS have their own packages, ZIPs; the rest of this file is
# Debian's.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_packaging.cmake)
  return()
elseif(LCDSHELL_DOS)
  include(${CMAKE_CURRENT_LIST_DIR}/dos_packaging.cmake)
  return()
endif()

install(TARGETS lcdshell lcd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cpack, cmake --install --strip) also drops the
# compiler's .comment and .note sections, as Debian's own tools do: plain
# strip keeps them and they only weigh.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program lcdshell lcd)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()

# The stamped page is compressed at build time. gzip -n leaves the name and
# time out of the header, so the same page always gives the same bytes.
find_program(LCDSHELL_GZIP gzip REQUIRED)
set(compressed_man_pages)
foreach(page ${man_pages})
  set(stamped ${man_build_dir}/${page})
  add_custom_command(
    OUTPUT ${stamped}.gz
    COMMAND ${LCDSHELL_GZIP} -9nkf ${stamped}
    DEPENDS ${stamped}
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  list(APPEND compressed_man_pages ${stamped}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${compressed_man_pages})
install(FILES ${compressed_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian's machine-readable copyright format, with the licence in full as
# the format asks for a licence that is not in common-licenses.
set(copyright_file ${PROJECT_BINARY_DIR}/doc/copyright)
file(CONFIGURE OUTPUT ${copyright_file} @ONLY CONTENT
[=[Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@
Upstream-Contact: lcdshell developers <lcdshell@example.org>

Files: *
Copyright: 2026 The lcdshell developers
License: Expat

License: Expat
 Permission is hereby granted, free of charge, to any person obtaining a copy
 of this software and associated documentation files (the "Software"), to deal
 in the Software without restriction, including without limitation the rights
 to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
 copies of the Software, and to permit persons to whom the Software is
 furnished to do so, subject to the following conditions:
 .
 The above copyright notice and this permission notice shall be included in
 all copies or substantial portions of the Software.
 .
 THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
 IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
 FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
 AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
 LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
 OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
 SOFTWARE.
]=])
install(FILES ${copyright_file} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package is a Debian packaging (revision 1) of the release, so it
# carries a changelog.Debian.gz that records just that. Its date comes from
# SOURCE_DATE_EPOCH when the build sets it, and is fixed otherwise, so the
# same release always gives the same bytes.
set(debian_revision 1)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
else()
  set(changelog_date "Wed, 23 Dec 2026 12:00:00 +0000")
endif()
set(changelog_file ${PROJECT_BINARY_DIR}/doc/changelog.Debian)
file(CONFIGURE OUTPUT ${changelog_file} @ONLY CONTENT
[=[@PROJECT_NAME@ (@PROJECT_VERSION@-@debian_revision@) unstable; urgency=medium

  * Release @PROJECT_VERSION@.

 -- lcdshell developers <lcdshell@example.org>  @changelog_date@
]=])
add_custom_command(
  OUTPUT ${changelog_file}.gz
  COMMAND ${LCDSHELL_GZIP} -9nkf ${changelog_file}
  DEPENDS ${changelog_file}
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog_file}.gz)
install(FILES ${changelog_file}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Lintian asks a first Debian revision to close the bug that announced the
# package in Debian; this one is not meant for Debian's archive, so there is
# none. The override goes into the package only: an install from source has
# no use for it.
set(lintian_overrides ${PROJECT_BINARY_DIR}/doc/lintian-overrides)
file(CONFIGURE OUTPUT ${lintian_overrides} @ONLY CONTENT
[=[# Not uploaded to Debian, so there is no bug announcing it to close.
@PROJECT_NAME@: initial-upload-closes-no-bugs
]=])
install(FILES ${lintian_overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME ${PROJECT_NAME} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
# The default component and the package-only one, into the same package.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_PACKAGE_NAME lcdshell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${debian_revision})
set(CPACK_PACKAGE_VENDOR "The lcdshell developers")
set(CPACK_PACKAGE_CONTACT "lcdshell developers <lcdshell@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "lcdshell developers <lcdshell@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen settings shell for a handheld PC's LCD")
# CPack copies each line as it stands into the control file, so the lines
# are kept within the 80 columns Debian asks of a description.
set(CPACK_PACKAGE_DESCRIPTION [=[
lcdshell is a full-screen, keyboard-driven settings shell for the LCD of a
handheld PC that ran DOS, rebuilt to run in today's terminals: xterm, VTE
terminals, kitty, tmux, GNU screen and the Linux console. A menu offers
twelve display settings (cursor size, panel position, border, stretching,
blink rate, colour summing, display switching, reverse video, intensity and
cache); each is chosen in a small panel or typed at a prompt, and applied by
running the display utility lcd.

The package also contains lcd, a simulator of that utility which keeps the
settings in a state file in the user's home directory and can log every
command it is given, so the shell can be tried on any Linux machine.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Owner root and the usual modes whatever the builder's umask, as lintian
# expects of files, directories and control files alike.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
include(CPack)
