# Everything that carries the version, made from project(Tavo VERSION ...):
# the version resource's header, and the readme and licence that go into the
# zip (package/ in the build folder, CR LF as Notepad wants them).
configure_file(app/Version.h.in generated/app/Version.h @ONLY)
target_include_directories(Tavo PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/app)
configure_file(package/readme.txt.in package/readme.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE package/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
