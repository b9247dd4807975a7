# zilo_service_url_problem(<url> <out-var>): sets out-var to what is wrong with a service base
# URL, or to "" when it is acceptable: https with a host, or plain http on a loopback host only,
# and nothing after the host and port.
function(zilo_service_url_problem value out)
  set(problem "")
  if(value MATCHES "^https://[^/?#@ ]+$")
    # acceptable
  elseif(value MATCHES "^http://([^/?#@ :]+|\\[[^]]+\\])(:[0-9]+)?$")
    set(host "${CMAKE_MATCH_1}")
    if(NOT (host MATCHES "^127\\.[0-9]+\\.[0-9]+\\.[0-9]+$" OR host STREQUAL "localhost" OR host STREQUAL "[::1]"))
      set(problem "plain http is accepted only for loopback hosts; use https")
    endif()
  else()
    set(problem "expected a scheme and host only, such as https://mail.example.com")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()
