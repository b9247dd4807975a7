# QCoro 0.8's Task promise takes a co_returned lvalue by forwarding reference and moves from it,
# so `co_return member_;` empties the member. Coroutines must co_return a local copy instead.
# This check finds co_return statements whose value starts with a data member (our members end
# in "_"). Usage: cmake -DROOT=<repo> -P check_coroutine_returns.cmake
#             cmake -DSELF_TEST=ON -P check_coroutine_returns.cmake
set(pattern "co_return[ \t]+[*]?(this->)?[A-Za-z_][A-Za-z0-9_]*_([^A-Za-z0-9_(]|$)")

if(SELF_TEST)
  foreach(bad "co_return cache_;" "co_return *cache_;" "co_return state_->value;" "co_return this->items_;"
              "co_return in_.v;")
    if(NOT bad MATCHES "${pattern}")
      message(FATAL_ERROR "the check misses: ${bad}")
    endif()
  endforeach()
  foreach(good "co_return session;" "co_return copy(cache_);" "co_return std::nullopt;" "co_return {};"
               "co_return result_of_call();")
    if(good MATCHES "${pattern}")
      message(FATAL_ERROR "the check wrongly flags: ${good}")
    endif()
  endforeach()
  message(STATUS "coroutine return check: self-test passed")
  return()
endif()

file(GLOB_RECURSE sources ${ROOT}/src/*.cpp ${ROOT}/src/*.h ${ROOT}/server/*.cpp ${ROOT}/server/*.h)
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "${pattern}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND found "\n  ${source}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "co_return of a data member (QCoro moves from it; return a local copy):${found}")
endif()
message(STATUS "coroutine return check: clean")
