# The libraries of the Windows build, under the prefix that scripts/build-windows-deps fills:
# static libcurl (Schannel) and utf8proc built from Debian's source packages, zlib from
# libz-mingw-w64-dev, and the header-only libraries linked in from the build machine. The targets
# carry the names that the Linux build gets from find_package, so the layers link alike.
if(NOT TIDELOOM_WINDOWS_DEPS OR NOT EXISTS ${TIDELOOM_WINDOWS_DEPS}/lib/libcurl.a)
  message(FATAL_ERROR "the Windows libraries are missing: run scripts/build-windows-deps <dir> and "
                      "configure with -DTIDELOOM_WINDOWS_DEPS=<dir>/prefix")
endif()
set(deps ${TIDELOOM_WINDOWS_DEPS})

# Windows 10 and later: the console's virtual-terminal modes and the UTF-8 code page need it.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)
# mingw-w64's g++ 12 sees overflows and overlaps that are not there in libstdc++'s string code
# as it inlines it at -O2 (Debian's Linux g++ 12 does not); they stay warnings.
add_compile_options(-Wno-error=stringop-overflow -Wno-error=restrict -Wno-error=array-bounds)
# utf8proc is linked in as an archive; every file that includes its header must know it.
add_compile_definitions(UTF8PROC_STATIC)

function(tideloom_windows_library name)
  cmake_parse_arguments(PARSE_ARGV 1 lib "" "" "LIBRARIES;DEFINITIONS")
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${deps}/include)
  target_link_libraries(${name} INTERFACE ${lib_LIBRARIES})
  target_compile_definitions(${name} INTERFACE ${lib_DEFINITIONS})
endfunction()

tideloom_windows_library(nlohmann_json::nlohmann_json)
tideloom_windows_library(CLI11::CLI11)
tideloom_windows_library(fmt::fmt-header-only DEFINITIONS FMT_HEADER_ONLY=1)
tideloom_windows_library(tl::expected)
tideloom_windows_library(ZLIB::ZLIB LIBRARIES /usr/${TIDELOOM_TARGET_TRIPLE}/lib/libz.a)
tideloom_windows_library(CURL::libcurl
  LIBRARIES ${deps}/lib/libcurl.a ZLIB::ZLIB ws2_32 crypt32 secur32 bcrypt advapi32 iphlpapi
  DEFINITIONS CURL_STATICLIB)
tideloom_windows_library(tideloom_utf8proc LIBRARIES ${deps}/lib/libutf8proc.a)
# SHA-256 comes from the system's CNG on Windows.
tideloom_windows_library(tideloom_sha256 LIBRARIES bcrypt)
tideloom_windows_library(Threads::Threads)
if(TIDELOOM_TESTS)
  tideloom_windows_library(GTest::gtest LIBRARIES ${deps}/lib/libgtest.a)
  tideloom_windows_library(GTest::gtest_main LIBRARIES ${deps}/lib/libgtest_main.a GTest::gtest)
  tideloom_windows_library(GTest::gmock LIBRARIES ${deps}/lib/libgmock.a GTest::gtest)
  tideloom_windows_library(PkgConfig::HTTPLIB LIBRARIES ws2_32 crypt32)
endif()
