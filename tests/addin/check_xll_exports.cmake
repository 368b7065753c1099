# Checks the add-in's DLL as Windows and Excel see it, from `objdump -p`:
#  - its format: PE32 for 32-bit Excel, PE32+ for 64-bit Excel;
#  - the export table's DLL name (VORBIX32.dll, VORBIX64.dll);
#  - exactly the nine entry points are exported, by their plain names (no stdcall "@N"), the five
#    of the array functions of the 2007+ interface, and for 64-bit Excel also the five others of
#    that interface;
#  - only Windows' own DLLs and XLCALL32.DLL are imported;
#  - from XLCALL32.DLL only Excel4v, by ordinal 3.
# Usage: cmake -DOBJDUMP=<objdump> -DXLL=<path> -DDLL_NAME=<name> -DBITS=32|64
#              -P check_xll_exports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${XLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${XLL}")
endif()
set(failures "")

# Format. An import by ordinal sets the top bit of the thunk: bit 31 in PE32, bit 63 in PE32+.
if(BITS EQUAL 64)
  set(format "pei-x86-64")
  set(magic "020b\t\\(PE32\\+\\)")
  set(ordinal_thunk "8000000000000003")
elseif(BITS EQUAL 32)
  set(format "pei-i386")
  set(magic "010b\t\\(PE32\\)")
  set(ordinal_thunk "80000003")
else()
  message(FATAL_ERROR "BITS must be 32 or 64, not '${BITS}'")
endif()
if(NOT dump MATCHES "file format ${format}\n")
  string(APPEND failures "not in the ${format} format\n")
endif()
if(NOT dump MATCHES "\nMagic[ \t]+${magic}\n")
  string(APPEND failures "optional header is not a ${BITS}-bit one\n")
endif()

# Export table name.
string(REPLACE "." "\\." name_pattern "${DLL_NAME}")
if(NOT dump MATCHES "\nName[ \t]+[0-9a-f]+ ${name_pattern}\n")
  string(APPEND failures "export table does not name the DLL ${DLL_NAME}\n")
endif()

# Exported names: the lines of the [Ordinal/Name Pointer] Table.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  string(APPEND failures "no export name table\n")
else()
  string(SUBSTRING "${dump}" ${start} -1 names_part)
  string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]*" lines "${names_part}")
  set(exported "")
  foreach(line ${lines})
    string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${line}")
    list(APPEND exported "${name}")
  endforeach()
  list(SORT exported)
  set(expected Vorbix VorbixSet Vorbixm xlAddInManagerInfo xlAutoAdd xlAutoClose xlAutoOpen
               xlAutoRegister xlAutoRemove)
  list(APPEND expected VorbixRows12 VorbixOutputs12 VorbixInfo12 xlAutoFree12 SetExcel12EntryPt)
  if(BITS EQUAL 64)
    list(APPEND expected Vorbix12 VorbixSet12 Vorbixm12 xlAddInManagerInfo12 xlAutoRegister12)
  endif()
  list(SORT expected)
  if(NOT exported STREQUAL expected)
    string(APPEND failures "exports are [${exported}], expected [${expected}]\n")
  endif()
endif()

# Imported DLLs: Windows' own, and XLCALL32.DLL.
set(system_dlls kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll gdi32.dll
                shell32.dll ole32.dll oleaut32.dll ws2_32.dll ucrtbase.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" dll_lines "${dump}")
set(saw_xlcall FALSE)
foreach(line ${dll_lines})
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" lower)
  if(dll STREQUAL "XLCALL32.DLL")
    set(saw_xlcall TRUE)
  elseif(NOT lower IN_LIST system_dlls AND NOT lower MATCHES "^api-ms-win-")
    string(APPEND failures "imports from ${dll}, which Windows does not ship\n")
  endif()
endforeach()
if(NOT saw_xlcall)
  string(APPEND failures "XLCALL32.DLL is not imported\n")
endif()

# XLCALL32.DLL's entries: exactly one, by ordinal 3 without a name.
if(dump MATCHES "DLL Name: XLCALL32\\.DLL\n[^\n]*\n((\t[^\n]*\n)*)")
  set(entries "${CMAKE_MATCH_1}")
  if(NOT entries MATCHES "^\t${ordinal_thunk}\t +0*3  <none>\n$")
    string(APPEND failures "XLCALL32.DLL entries are not just ordinal 3:\n${entries}")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${XLL}:\n${failures}")
endif()
message(STATUS "${DLL_NAME}: format, name, exports and imports as ${BITS}-bit Excel expects")
