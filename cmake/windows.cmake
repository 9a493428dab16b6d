# The Windows host: Velquin.exe (GUI subsystem, icon and manifest as resources), the unit tests
# run under wine, and the release ZIP. Included by the top-level CMakeLists.txt when WIN32.

# Header-only libraries for this build: cpp-httplib's single header (Debian ships it only as a
# compiled Linux library; scripts/fetch-win-deps takes Debian's source package) and nlohmann-json.
set(VQ_WIN_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Headers fetched for the Windows build")
if(NOT EXISTS ${VQ_WIN_DEPS}/httplib/httplib.h)
  message(FATAL_ERROR "No ${VQ_WIN_DEPS}/httplib/httplib.h: run scripts/fetch-win-deps ${VQ_WIN_DEPS}")
endif()
file(MAKE_DIRECTORY ${VQ_WIN_DEPS}/json)
if(NOT EXISTS ${VQ_WIN_DEPS}/json/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${VQ_WIN_DEPS}/json/nlohmann SYMBOLIC)
endif()

file(GLOB_RECURSE HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/*.cpp)
list(FILTER HOST_SOURCES EXCLUDE REGEX "/host/(test|fuzz|tools)/")
list(FILTER HOST_SOURCES EXCLUDE REGEX "/host/main(_windows)?\\.cpp$")
list(FILTER HOST_SOURCES EXCLUDE REGEX "_(posix|linux|openssl)\\.cpp$")
list(FILTER HOST_SOURCES EXCLUDE REGEX "/host/service/(page|jsqr)_embed\\.cpp$")

add_library(velquin_core STATIC ${HOST_SOURCES})
target_include_directories(velquin_core PUBLIC ${CMAKE_SOURCE_DIR}/host)
target_include_directories(velquin_core SYSTEM PUBLIC ${VQ_WIN_DEPS}/httplib ${VQ_WIN_DEPS}/json)
# Windows 10 APIs; the lean windows.h keeps the old winsock.h out of the way of winsock2.h.
target_compile_definitions(velquin_core PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000
                                               WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(velquin_core PRIVATE -Wall -Wextra)
target_link_libraries(velquin_core PUBLIC ws2_32 secur32 crypt32 bcrypt shell32 shlwapi ole32 uuid winmm
                                          advapi32 user32 gdi32 iphlpapi)

add_library(velquin_page STATIC ${CMAKE_SOURCE_DIR}/host/service/page_embed.cpp
                                ${CMAKE_SOURCE_DIR}/host/service/jsqr_embed.cpp)
target_include_directories(velquin_page PRIVATE ${CMAKE_SOURCE_DIR}/host)
target_compile_definitions(velquin_page PRIVATE VQ_PAGE_FILE="${PAGE_HTML}" VQ_JSQR_FILE="${JSQR_JS}")
set_source_files_properties(${CMAKE_SOURCE_DIR}/host/service/page_embed.cpp PROPERTIES OBJECT_DEPENDS ${PAGE_HTML})
add_dependencies(velquin_page page jsqr)

# The icon and the manifest (UTF-8 as the process code page, so the C and C++ libraries take
# the host's UTF-8 paths as they are; per-monitor DPI awareness; common controls 6).
configure_file(${CMAKE_SOURCE_DIR}/host/windows/velquin.rc.in ${CMAKE_BINARY_DIR}/velquin.rc @ONLY)
add_executable(velquin WIN32 ${CMAKE_SOURCE_DIR}/host/main_windows.cpp ${CMAKE_BINARY_DIR}/velquin.rc)
set_target_properties(velquin PROPERTIES OUTPUT_NAME Velquin)
target_link_libraries(velquin PRIVATE velquin_core velquin_page)
add_custom_command(TARGET velquin POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/scripts/README.txt ${CMAKE_BINARY_DIR}/README.txt)

# The release ZIP: Velquin.exe and README.txt in one folder named Velquin.
set(VQ_ZIP ${CMAKE_BINARY_DIR}/Velquin-windows-x64.zip)
add_custom_command(
  OUTPUT ${VQ_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf zip && ${CMAKE_COMMAND} -E make_directory zip/Velquin
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:velquin> ${CMAKE_SOURCE_DIR}/scripts/README.txt zip/Velquin/
  COMMAND ${CMAKE_COMMAND} -E chdir zip ${CMAKE_COMMAND} -E tar cf ${VQ_ZIP} --format=zip Velquin
  DEPENDS velquin ${CMAKE_SOURCE_DIR}/scripts/README.txt
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing ${VQ_ZIP}")
add_custom_target(release_zip ALL DEPENDS ${VQ_ZIP})

# ---------------------------------------------------------------- tests under wine
if(VQ_TESTS)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The core's tests that do not need Linux, and the Windows shell's own.
  set(PORTABLE_TESTS relay/wire_test core/log_test relay/mqtt_packets_test lifecycle_test core/config_test
                     core/app_test relay/intake_test relay/presence_test relay/alerts_test service/open_test
                     relay/balloons_test relay/wall_clock_test)
  set(WIN_TESTS)
  foreach(t ${PORTABLE_TESTS})
    list(APPEND WIN_TESTS ${CMAKE_SOURCE_DIR}/host/test/${t}.cpp)
  endforeach()
  file(GLOB WIN_ONLY_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/test/windows/*_test.cpp)
  # The same resources as the program: above all the UTF-8 code page of its manifest.
  add_executable(velquin_win_tests ${WIN_TESTS} ${WIN_ONLY_TESTS} ${CMAKE_BINARY_DIR}/velquin.rc)
  target_link_libraries(velquin_win_tests PRIVATE velquin_core velquin_page gtest gmock gtest_main)
  target_include_directories(velquin_win_tests PRIVATE ${CMAKE_SOURCE_DIR}/host/test)
  # Wine sees the Linux file system as drive Z:.
  target_compile_definitions(velquin_win_tests PRIVATE VQ_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}"
                                                       VQ_BINARY_DIR="Z:${CMAKE_BINARY_DIR}")
  # The release archive holds exactly the program and its README, in one folder.
  add_test(NAME windows_release_zip COMMAND sh -c
    "test \"$(${CMAKE_COMMAND} -E tar tf ${VQ_ZIP} | sort | tr '\\n' ' ')\" = 'Velquin/ Velquin/README.txt Velquin/Velquin.exe '")
  add_test(NAME windows_unit COMMAND velquin_win_tests --gtest_brief=1)
  set_tests_properties(windows_unit PROPERTIES TIMEOUT 900)

  # The shortcuts that setup writes, read back on the Linux side by an independent reader.
  add_test(NAME windows_shortcuts_lnkinfo
           COMMAND node --test ${CMAKE_SOURCE_DIR}/host/test/windows/shortcuts_lnkinfo.test.mjs)
  set_tests_properties(windows_shortcuts_lnkinfo PROPERTIES TIMEOUT 600 ENVIRONMENT
    "VQ_SOURCE_DIR=${CMAKE_SOURCE_DIR};VQ_WIN_TESTS=${CMAKE_BINARY_DIR}/velquin_win_tests.exe")
endif()

# Velquin.exe itself under wine against a loopback mosquitto; the Linux build's wire tool
# seals and opens the test traffic.
if(VQ_TESTS)
  add_test(NAME windows_exe_under_wine COMMAND node --test ${CMAKE_SOURCE_DIR}/host/test/windows/velquin_exe.test.mjs)
  set_tests_properties(windows_exe_under_wine PROPERTIES TIMEOUT 600
    ENVIRONMENT "VQ_BUILD_DIR=${CMAKE_SOURCE_DIR}/build;VQ_SOURCE_DIR=${CMAKE_SOURCE_DIR};VQ_WIN_EXE=${CMAKE_BINARY_DIR}/Velquin.exe")
endif()
