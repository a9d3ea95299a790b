# Run by `cmake --install`: writes a program's desktop entry with the program's installed path, under
# the prefix of this install. Given INOUT_ENTRY_TEMPLATE (the entry with @INOUT_ENTRY_EXEC@ still in
# it), INOUT_ENTRY_FILE (the entry to write), INOUT_ENTRY_PROGRAM, INOUT_ENTRY_BINDIR and
# INOUT_ENTRY_FOLDER (the shared data folder).
if(IS_ABSOLUTE "${INOUT_ENTRY_BINDIR}")
  set(_program "${INOUT_ENTRY_BINDIR}/${INOUT_ENTRY_PROGRAM}")
else()
  set(_program "${CMAKE_INSTALL_PREFIX}/${INOUT_ENTRY_BINDIR}/${INOUT_ENTRY_PROGRAM}")
endif()
# One argument of the Exec key: one with a space or one of the characters the key reserves goes in
# double quotes, with backslash before each quote, backquote, dollar and backslash; in the file's
# own escaping each of those backslashes is written twice.
function(inout_exec_argument out text)
  if(text MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[%]")
    string(REPLACE "\\" "\\\\\\\\" text "${text}")
    string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" text "${text}")
    string(REPLACE "%" "%%" text "${text}")
    set(text "\"${text}\"")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
inout_exec_argument(_program_arg "${_program}")
# The folder is given to the program, not set as the entry's working folder (Path): a folder that
# cannot be reached (a share not mounted) would stop the desktop before the program runs, and the
# program's own box, which says what is wrong, would never show.
inout_exec_argument(_folder_arg "--folder=${INOUT_ENTRY_FOLDER}")
set(INOUT_ENTRY_EXEC "${_program_arg} ${_folder_arg}")
configure_file("${INOUT_ENTRY_TEMPLATE}" "${INOUT_ENTRY_FILE}" @ONLY)
