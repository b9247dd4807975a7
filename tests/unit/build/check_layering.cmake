# The layering check refuses a view or a source file that uses a layer its own may not use, and
# lets through what it may use. Each case writes one file into a scratch source tree and runs the
# check on it in a cmake process of its own (a refusal ends the process).
#   cmake -DROOT=<repository> -DWORK=<scratch folder> -P check_layering.cmake
cmake_minimum_required(VERSION 3.25)
if(DEFINED CASE_FILE)
  # One case, in its own process: the file is checked as part of the settings page's layer.
  set(zilo_src ${WORK})
  include(${ROOT}/cmake/Layering.cmake)
  zilo_check_layering(zilo_settings "features/settings;app;core/design;domain;data"
                      "ZiloMail.Settings;ZiloMail.State;ZiloMail.Design" ${CASE_FILE})
  message(STATUS "layering accepted")
  return()
endif()

# Each row: file|its text|what the check must say ("layering accepted" or a part of the refusal).
set(cases
  "features/settings/Page.qml|import QtQuick\nimport ZiloMail.Design 1.0\nimport ZiloMail.State\nItem {}|layering accepted"
  "features/settings/Page.qml|import QtQuick\nimport ZiloMail.Mail\nItem {}|imports ZiloMail.Mail, which zilo_settings may not use"
  "features/settings/Page.qml|import ZiloMail\nItem {}|imports ZiloMail, which zilo_settings may not use"
  "features/settings/Page.qml|import ZiloMail.Designer\nItem {}|imports ZiloMail.Designer, which zilo_settings may not use"
  "features/settings/Page.qml|import \"../mail\"\nItem {}|imports a folder by its path"
  "features/settings/page.cpp|#include \"features/settings/page.h\"\n#include \"core/design/theme.h\"\n#include <QObject>\n#include \"page_private.h\"|layering accepted"
  "features/settings/page.cpp|#include \"features/mail/message_reader.h\"|includes features/mail/message_reader.h, which zilo_settings"
  "features/settings/page.cpp|#  include <features/compose/compose_form.h>|includes features/compose/compose_form.h, which zilo_settings"
  "features/settings/page.cpp|#include \"core/designer/x.h\"|includes core/designer/x.h, which zilo_settings")

set(failures "")
set(index 0)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 file)
  list(GET parts 1 text)
  list(GET parts 2 expected)
  string(REPLACE "\\n" "\n" text "${text}")
  set(work ${WORK}/case${index})
  file(REMOVE_RECURSE ${work})
  file(WRITE ${work}/${file} "${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -DWORK=${work} -DCASE_FILE=${file}
                          -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake folds a message's lines; compare with the whitespace made single spaces.
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")
  string(FIND "${said}" "${expected}" at)
  if(expected STREQUAL "layering accepted")
    if(NOT result EQUAL 0 OR at EQUAL -1)
      list(APPEND failures "case ${index} (${file}) was refused: ${said}")
    endif()
  elseif(result EQUAL 0 OR at EQUAL -1)
    list(APPEND failures "case ${index} (${file}) should be refused with '${expected}'; exit ${result}: ${said}")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "layering check: ${index} cases as expected")
