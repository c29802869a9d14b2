# Renders a manual page as plain text for Windows, at build time:
#   cmake -DGROFF=... -DPAGE=page.1 -DOUTPUT=page.txt -P render_manual.cmake
# The text is what man shows on an 80-column terminal, in ASCII without
# overstrikes, with CRLF line ends, so Notepad shows it as it is. The
# register windows=1 picks a page's Windows parts where it has them.

execute_process(
  COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u -P-o -rLL=78n -rwindows=1 ${PAGE}
  OUTPUT_VARIABLE text
  ERROR_VARIABLE warnings
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} (status ${status}):\n${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
