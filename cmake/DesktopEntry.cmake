# Run by `cmake --install`: writes a program's desktop entry with the program's installed path, under
# the prefix of this install. Given INOUT_ENTRY_TEMPLATE (the entry with @INOUT_ENTRY_EXEC@ still in
# it), INOUT_ENTRY_FILE (the entry to write), INOUT_ENTRY_PROGRAM and INOUT_ENTRY_BINDIR.
if(IS_ABSOLUTE "${INOUT_ENTRY_BINDIR}")
  set(INOUT_ENTRY_EXEC "${INOUT_ENTRY_BINDIR}/${INOUT_ENTRY_PROGRAM}")
else()
  set(INOUT_ENTRY_EXEC "${CMAKE_INSTALL_PREFIX}/${INOUT_ENTRY_BINDIR}/${INOUT_ENTRY_PROGRAM}")
endif()
# A path with a space or one of the characters the Exec key reserves goes in double quotes, with
# backslash before each quote, backquote, dollar and backslash; in the file's own escaping each of
# those backslashes is written twice.
if(INOUT_ENTRY_EXEC MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\\\\\" INOUT_ENTRY_EXEC "${INOUT_ENTRY_EXEC}")
  string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" INOUT_ENTRY_EXEC "${INOUT_ENTRY_EXEC}")
  set(INOUT_ENTRY_EXEC "\"${INOUT_ENTRY_EXEC}\"")
endif()
configure_file("${INOUT_ENTRY_TEMPLATE}" "${INOUT_ENTRY_FILE}" @ONLY)
