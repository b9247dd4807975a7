# Build settings compiled into the application module (zilo/build_config.h).
# Defaults point at the reference service on loopback; production builds pass https URLs.

set(ZILO_MAIL_API_BASE_URL "http://127.0.0.1:8470" CACHE STRING "Mail service base URL (scheme and host; /api/v1 is appended)")
set(ZILO_IDENTITY_BASE_URL "http://127.0.0.1:8471" CACHE STRING "Identity provider base URL")
set(ZILO_OAUTH_CLIENT_ID "zilo-mail-desktop-0001" CACHE STRING "OAuth client id (22 URL-safe characters)")
set(ZILO_WEB_CALLBACK_BASE_URL "http://127.0.0.1:8470" CACHE STRING "Base URL of the browser-hosted callback (/auth/callback)")
set(ZILO_IDENTITY_HOST_NAME "127.0.0.1:8471" CACHE STRING "Identity host name shown on the sign-in screen")

# The version users see (--version, the packages, the AppStream release): the project's version
# and the build number.
set(ZILO_BUILD_NUMBER 5)
set(ZILO_VERSION_TEXT "${PROJECT_VERSION}+${ZILO_BUILD_NUMBER}")

include(${CMAKE_CURRENT_LIST_DIR}/ServiceUrlCheck.cmake)

function(zilo_check_service_url name value)
  zilo_service_url_problem("${value}" problem)
  if(problem)
    message(FATAL_ERROR "${name} is '${value}': ${problem}")
  endif()
endfunction()

zilo_check_service_url(ZILO_MAIL_API_BASE_URL "${ZILO_MAIL_API_BASE_URL}")
zilo_check_service_url(ZILO_IDENTITY_BASE_URL "${ZILO_IDENTITY_BASE_URL}")
zilo_check_service_url(ZILO_WEB_CALLBACK_BASE_URL "${ZILO_WEB_CALLBACK_BASE_URL}")

if(NOT ZILO_OAUTH_CLIENT_ID MATCHES "^[A-Za-z0-9_-]+$")
  message(FATAL_ERROR "ZILO_OAUTH_CLIENT_ID '${ZILO_OAUTH_CLIENT_ID}' must use URL-safe characters only (A-Z a-z 0-9 - _)")
endif()
string(LENGTH "${ZILO_OAUTH_CLIENT_ID}" _zilo_client_id_length)
if(NOT _zilo_client_id_length EQUAL 22)
  message(FATAL_ERROR "ZILO_OAUTH_CLIENT_ID '${ZILO_OAUTH_CLIENT_ID}' has ${_zilo_client_id_length} characters; it must have 22")
endif()
if(ZILO_IDENTITY_HOST_NAME STREQUAL "")
  message(FATAL_ERROR "ZILO_IDENTITY_HOST_NAME must not be empty")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in ${CMAKE_BINARY_DIR}/generated/zilo/build_config.h @ONLY)
