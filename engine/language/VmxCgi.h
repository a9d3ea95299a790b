// The script's CGI layer: output, environment and request input through replaceable hooks, and the
// request's parameter store.
//
// The hooks start as the console and the process environment; a host that runs scripts as web
// programs may replace them. The parameter store is an ordered tree of name/value records; nothing
// in this system adds to it, so every lookup yields the empty text. All state is process-wide.
#pragma once

#include <string>
#include <string_view>

#include "framework/rtl/Types.h"

// Output: one zero-terminated text per call.
using TCgiOutputHook = void (*)(const char* Text);
// Environment: copies the value of Name (at most 255 bytes and a zero) into Buffer; the result is
// the value's length, 0 or less when there is no such variable.
using TCgiEnvHook = Integer (*)(const char* Name, char* Buffer, Integer Size);
// Input: reads Count bytes into Buffer.
using TCgiInputHook = void (*)(char* Buffer, SmallInt Count);

void ConsoleWrite(const char* Text);
Integer EnvironmentLookup(const char* Name, char* Buffer, Integer Size);
void ConsoleRead(char* Buffer, SmallInt Count);

extern TCgiOutputHook CgiOutputHook;
extern TCgiEnvHook CgiEnvHook;
extern TCgiInputHook CgiInputHook;

// The value of an environment variable through the environment hook (the script's GetEnv): empty
// when the hook answers 0 or less.
std::string CgiGetEnv(const std::string& Name);

// The value stored under Name (compared as the engine collates text), empty when there is none.
// A name matching "TEXT*" also loads the stored RAM text block of that name as the RAM text.
void GetCgiParam(const std::string& Name, std::string& Value);
// The text (cut to 255 characters) to the output hook in one call; CgiWriteLine then calls it a
// second time with CR LF; CgiWriteHtml calls it once per character with its HTML form.
void CgiWriteText(std::string_view Text);
void CgiWriteLine(std::string_view Text);
void CgiWriteHtml(std::string_view Text);
// Frees the parameter store and the RAM text's stored blocks (at shutdown).
void FreeCgiParams();
