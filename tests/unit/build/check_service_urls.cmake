# Runs the service URL check over a table of URLs: cmake -P check_service_urls.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/ServiceUrlCheck.cmake)

set(accepted
  "https://mail.example.com"
  "https://mail.example.com:8443"
  "http://127.0.0.1:8470"
  "http://127.0.0.1"
  "http://127.1.2.3:80"
  "http://localhost:8471"
  "http://[::1]:8470")
set(rejected
  "http://mail.example.com"
  "http://10.0.0.5:8470"
  "http://127.0.0.1.example.com"
  "http://localhost.example.com"
  "http://user@127.0.0.1"
  "https://mail.example.com/api/v1"
  "ftp://127.0.0.1"
  "127.0.0.1:8470"
  "")

set(failures 0)
foreach(url IN LISTS accepted)
  zilo_service_url_problem("${url}" problem)
  if(problem)
    message(SEND_ERROR "'${url}' should be accepted but: ${problem}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
foreach(url IN LISTS rejected)
  zilo_service_url_problem("${url}" problem)
  if(NOT problem)
    message(SEND_ERROR "'${url}' should be rejected")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} URL checks failed")
endif()
