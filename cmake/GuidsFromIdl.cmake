# Makes a header of identifiers from an IDL file: cmake -DIDL=f -DTEMPLATE=f -DOUTPUT=f -P this.
#
# Each declaration with attributes ("[uuid(...), version(3.0)] library QUILLETLib") gives the
# template NAME_UUID, a GUID initializer, and with a version NAME_VERSION_MAJOR and
# NAME_VERSION_MINOR. Every name the template asks for must be declared, so a renamed or removed
# declaration stops the build instead of leaving a hole in the header.

file(READ "${IDL}" idl)
# Line comments may hold brackets and keywords of their own.
string(REGEX REPLACE "//[^\n]*" "" idl "${idl}")

set(hex "[0-9A-Fa-f]")
set(hex4 "${hex}${hex}${hex}${hex}")
set(guid_form "^${hex4}${hex4}-${hex4}-${hex4}-${hex4}-${hex4}${hex4}${hex4}$")

# "D731D378-C29C-4567-BB20-8396298A2FA0" as {0xD731D378, 0xC29C, 0x4567, {0xBB, 0x20, ...}}.
function(guid_initializer text out)
  if(NOT text MATCHES "${guid_form}")
    message(FATAL_ERROR "${IDL}: '${text}' is not a GUID")
  endif()
  string(SUBSTRING "${text}" 0 8 data1)
  string(SUBSTRING "${text}" 9 4 data2)
  string(SUBSTRING "${text}" 14 4 data3)
  string(REPLACE "-" "" tail "${text}")
  set(bytes "")
  foreach(at RANGE 16 30 2)
    string(SUBSTRING "${tail}" ${at} 2 byte)
    list(APPEND bytes "0x${byte}")
  endforeach()
  list(JOIN bytes ", " bytes)
  set(${out} "{\n    0x${data1}, 0x${data2}, 0x${data3}, {${bytes}}}" PARENT_SCOPE)
endfunction()

set(space "[ \t\r\n]")
set(name_form "[A-Za-z_][A-Za-z0-9_]*")
string(REGEX MATCHALL "\\[[^]]*\\]${space}*(library|dispinterface|interface|coclass)${space}+${name_form}"
       declarations "${idl}")
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "(${name_form})$" name "${declaration}")
  if(declaration MATCHES "uuid\\(([^)]*)\\)")
    guid_initializer("${CMAKE_MATCH_1}" ${name}_UUID)
  endif()
  if(declaration MATCHES "version\\(([0-9]+)\\.([0-9]+)\\)")
    set(${name}_VERSION_MAJOR ${CMAKE_MATCH_1})
    set(${name}_VERSION_MINOR ${CMAKE_MATCH_2})
  endif()
endforeach()

file(READ "${TEMPLATE}" template)
string(REGEX MATCHALL "@${name_form}@" wanted "${template}")
foreach(placeholder IN LISTS wanted)
  string(REPLACE "@" "" variable "${placeholder}")
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${TEMPLATE} asks for ${variable}, which ${IDL} does not declare")
  endif()
endforeach()
string(CONFIGURE "${template}" header @ONLY)
file(WRITE "${OUTPUT}" "${header}")
