# Renders a manual page as plain text for the Windows or the DOS ZIP, at
# build time:
#   cmake -DGROFF=... -DPLATFORM=windows|dos -DPAGE=page.1 -DOUTPUT=page.txt -P render_manual.cmake
# The text is what man shows on an 80-column terminal, in ASCII without
# overstrikes, with CRLF line ends, so Notepad and DOS's TYPE show it as it
# is. The register named PLATFORM, set to 1, picks a page's parts for that
# platform where it has them (windows=1, dos=1).

if(NOT PLATFORM MATCHES "^(windows|dos)$")
  message(FATAL_ERROR "PLATFORM must be windows or dos, not \"${PLATFORM}\"")
endif()

execute_process(
  COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u -P-o -rLL=78n -r${PLATFORM}=1 ${PAGE}
  OUTPUT_VARIABLE text
  ERROR_VARIABLE warnings
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} (status ${status}):\n${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
