# zilo_check_layering(<target> <allowed C++ folders> <allowed QML imports> <files...>): stops the
# configuration when a file includes a header from, or imports, a layer it may not use. The files
# are named relative to ${zilo_src}; a C++ include counts when it starts with one of the source
# tree's top folders (app, features, core, data, domain), a QML import when its URI starts with
# ZiloMail. A QML import of a folder by its path is refused in every layer: it would reach another
# layer's views past its module.
function(zilo_check_layering target allowed_dirs allowed_imports)
  foreach(file IN LISTS ARGN)
    if(file MATCHES "\\.qml$")
      file(STRINGS ${zilo_src}/${file} imports REGEX "^import +(ZiloMail|\")")
      foreach(line IN LISTS imports)
        if(line MATCHES "^import +\"")
          message(FATAL_ERROR "${file} imports a folder by its path (${line}); ${target} uses views of other layers through their modules")
        endif()
        string(REGEX REPLACE "^import +([A-Za-z.]+).*" "\\1" uri "${line}")
        if(NOT uri IN_LIST allowed_imports)
          message(FATAL_ERROR "${file} imports ${uri}, which ${target} may not use (allowed: ${allowed_imports})")
        endif()
      endforeach()
    else()
      file(STRINGS ${zilo_src}/${file} includes
           REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](app|features|core|data|domain)/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
        set(ok FALSE)
        foreach(dir IN LISTS allowed_dirs)
          string(FIND "${header}" "${dir}/" at)
          if(at EQUAL 0)
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok)
          message(FATAL_ERROR "${file} includes ${header}, which ${target} may not use")
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()
