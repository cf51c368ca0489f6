# `make windows`'s zip: tideloom-<version>-windows-x64.zip with tideloom.exe, the README and the
# licence texts of what the program has inside: curl, utf8proc and zlib (from the deps prefix),
# the header-only libraries compiled in, the mingw-w64 runtime with its threads library and the
# GCC runtime with its exception (the Debian packages' copyright files).
set(zip_name tideloom-${PROJECT_VERSION}-windows-x64)
set(zip_stage ${CMAKE_BINARY_DIR}/${zip_name})
set(zip_file ${CMAKE_BINARY_DIR}/${zip_name}.zip)
set(zip_licenses
  ${TIDELOOM_WINDOWS_DEPS}/licenses/curl.txt ${TIDELOOM_WINDOWS_DEPS}/licenses/utf8proc.txt
  ${TIDELOOM_WINDOWS_DEPS}/licenses/zlib.txt)
add_custom_command(OUTPUT ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage} ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_stage}/licenses
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tideloom> ${zip_stage}/
  COMMAND ${CMAKE_STRIP} ${zip_stage}/tideloom.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${zip_stage}/
  COMMAND ${CMAKE_COMMAND} -E copy ${zip_licenses} ${zip_stage}/licenses/
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/mingw-w64-common/copyright ${zip_stage}/licenses/mingw-w64.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/gcc-mingw-w64-base/copyright ${zip_stage}/licenses/gcc-runtime.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/nlohmann-json3-dev/copyright ${zip_stage}/licenses/nlohmann-json.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/libcli11-dev/copyright ${zip_stage}/licenses/cli11.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/libfmt-dev/copyright ${zip_stage}/licenses/fmt.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/libexpected-dev/copyright ${zip_stage}/licenses/tl-expected.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR} zip -q -r -X ${zip_file} ${zip_name}
  DEPENDS tideloom ${CMAKE_SOURCE_DIR}/README.md ${zip_licenses}
  COMMENT "Packing ${zip_name}.zip")
add_custom_target(windows-zip DEPENDS ${zip_file})
