# Runs at install time: installs the menu entry with a command that starts
# the program installed with it, and tells the desktop of the entry and of
# the program texts' MIME type.
#
# Where the programs land in a folder of the standard PATH the entry says
# "kvalto" as any Debian package's does; elsewhere (~/.local/bin is not on
# PATH in a fresh Debian account) it names the installed program by its full
# path. A package being made (CPack's staging folder, or DESTDIR) gets the
# plain entry and no cache: the packaging system updates the caches itself.
set(kvalto_prefix "${CMAKE_INSTALL_PREFIX}")
set(kvalto_staged OFF)
if(NOT "$ENV{DESTDIR}" STREQUAL "" OR kvalto_prefix MATCHES "/_CPack_Packages/")
  set(kvalto_staged ON)
endif()

set(kvalto_exec "kvalto")
if(NOT kvalto_staged AND NOT kvalto_prefix MATCHES "^/usr(/local)?/?$")
  set(kvalto_program "${kvalto_prefix}/bin/kvalto")
  if(kvalto_program MATCHES "^[A-Za-z0-9/._+-]+$")
    set(kvalto_exec "${kvalto_program}")
  elseif(kvalto_program MATCHES "^[A-Za-z0-9/._+ -]+$")
    # A blank in the path: the command is quoted, as the entry's rules ask.
    set(kvalto_exec "\"${kvalto_program}\"")
  else()
    message(STATUS "The menu entry starts \"kvalto\": put ${kvalto_prefix}/bin on PATH for it to work")
  endif()
endif()

file(READ "${KVALTO_SOURCE_DIR}/resources/kvalto.desktop" kvalto_entry)
string(REGEX REPLACE "\nExec=kvalto " "\nExec=${kvalto_exec} " kvalto_entry "${kvalto_entry}")
set(kvalto_generated "${KVALTO_BINARY_DIR}/kvalto.desktop")
file(WRITE "${kvalto_generated}" "${kvalto_entry}")
file(INSTALL DESTINATION "${kvalto_prefix}/share/applications" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES "${kvalto_generated}")

if(NOT kvalto_staged)
  # The MIME cache maps *.kvalt to text/x-kvalto; the desktop database maps
  # the type to the entry, so that a file manager opens the file with it.
  foreach(step "update-mime-database|${kvalto_prefix}/share/mime|shared-mime-info"
               "update-desktop-database|${kvalto_prefix}/share/applications|desktop-file-utils")
    string(REPLACE "|" ";" step "${step}")
    list(GET step 0 tool)
    list(GET step 1 folder)
    list(GET step 2 debian_package)
    find_program(kvalto_tool_${tool} ${tool})
    if(kvalto_tool_${tool})
      message(STATUS "Updating: ${folder}")
      execute_process(COMMAND ${kvalto_tool_${tool}} "${folder}" RESULT_VARIABLE result OUTPUT_QUIET)
      if(NOT result EQUAL 0)
        message(WARNING "${tool} ${folder} failed (${result})")
      endif()
    else()
      message(WARNING "${tool} not found (Debian package ${debian_package}): ${folder} is not updated")
    endif()
  endforeach()
endif()
