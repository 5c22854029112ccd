# Checks that the built Moyuan.exe and the name of its download say the version the
# README states: the version block (numbers and texts), the manifest, the version text
# the update page is sent, and the zip named by scripts/package.sh.
# cmake -DREADME=... -DEXE=... -DPACKAGE_NAME_FILE=... -P VersionAgreesWithReadme.cmake

function(fail text)
  message(SEND_ERROR "${text}")
endfunction()

# UTF-16LE of an ASCII text, in the lower-case hex of file(READ ... HEX).
function(utf16_hex text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# A 16-bit number as its two bytes, low first, in hex.
function(word_hex number out)
  math(EXPR low "${number} % 256" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR high "${number} / 256" OUTPUT_FORMAT HEXADECIMAL)
  set(result "")
  foreach(byte IN ITEMS ${low} ${high})
    string(REGEX REPLACE "^0x" "" byte "${byte}")
    string(LENGTH "${byte}" length)
    if(length EQUAL 1)
      set(byte "0${byte}")
    endif()
    string(APPEND result "${byte}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

file(READ "${README}" readme)
string(REGEX MATCH "Version ([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+) \\(the update button sends the page `([^`]+)`\\)"
  stated "${readme}")
if(NOT stated)
  message(FATAL_ERROR "the README states no version (\"Version N.N.N.N (the update button sends the page `...`)\")")
endif()
set(version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")
set(numbers ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
set(update_text "${CMAKE_MATCH_5}")
message(STATUS "README: version ${version}, update page text ${update_text}")

file(READ "${EXE}" exe HEX)

# The version block's texts: the key, its terminator, padding to 32 bits, the value.
utf16_hex("${version}" version_hex)
foreach(key IN ITEMS FileVersion ProductVersion)
  utf16_hex("${key}" key_hex)
  string(REGEX MATCH "${key_hex}0000(0000)?${version_hex}0000" found "${exe}")
  if(NOT found)
    fail("the version block's ${key} is not ${version}")
  endif()
endforeach()

# The version block's numbers: after the signature FEEF04BD and the structure's
# version 1.0, the file version and then the product version, each as two 32-bit
# words (major.minor, patch.tweak) of which the first half is the lower.
list(GET numbers 0 major)
list(GET numbers 1 minor)
list(GET numbers 2 patch)
list(GET numbers 3 tweak)
word_hex(${major} major_hex)
word_hex(${minor} minor_hex)
word_hex(${patch} patch_hex)
word_hex(${tweak} tweak_hex)
set(pair "${minor_hex}${major_hex}${tweak_hex}${patch_hex}")
string(FIND "${exe}" "bd04effe00000100${pair}${pair}" at)
if(at EQUAL -1)
  fail("the version block's file and product version numbers are not ${version}")
endif()

# The manifest is UTF-8 text.
file(STRINGS "${EXE}" identity REGEX "assemblyIdentity type=\"win32\" name=\"Moyuan\"")
if(NOT identity MATCHES "version=\"([^\"]*)\"" OR NOT CMAKE_MATCH_1 STREQUAL version)
  fail("the manifest's assembly version is not ${version}: ${identity}")
endif()

# The update page's version text is the hidden box's text, a UTF-16 literal.
utf16_hex("${update_text}" update_hex)
string(FIND "${exe}" "${update_hex}0000" at)
if(at EQUAL -1)
  fail("the exe holds no version text ${update_text} for the update page")
endif()

# The download: scripts/package.sh names the zip as this build says.
file(STRINGS "${PACKAGE_NAME_FILE}" package LIMIT_COUNT 1)
if(NOT package MATCHES "^Moyuan-${version}-win(32|64)$")
  fail("the package ${package}.zip does not carry the version ${version}")
endif()
string(FIND "${readme}" "`${package}.zip`" at)
if(at EQUAL -1)
  fail("the README does not name the download ${package}.zip")
endif()
