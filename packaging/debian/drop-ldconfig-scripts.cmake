# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS).
# CPack gives every package that holds a library below /usr/lib a postinst
# and a postrm that only run ldconfig; Debian runs ldconfig through dpkg's
# trigger instead, which the packages of the libraries in the loader's
# folders declare (debian/triggers). The scripts CPack wrote are taken out
# again; scripts of our own stay as they are.
set(cpack_script_line "^#!/bin/sh\n+set -e\n+if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n*$")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  set(changed FALSE)
  foreach(script postinst postrm)
    if(EXISTS "${tree}/DEBIAN/${script}")
      file(READ "${tree}/DEBIAN/${script}" text)
      if(text MATCHES "${cpack_script_line}")
        file(REMOVE "${tree}/DEBIAN/${script}")
        set(changed TRUE)
      endif()
    endif()
  endforeach()
  if(changed)
    execute_process(COMMAND dpkg-deb --root-owner-group -b "${tree}" "${deb}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
