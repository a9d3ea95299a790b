// The framework's exception classes. Every framework error derives from Exception, which carries
// the message text (Windows-1252) in Message. EAbort is the silent exception: handlers that show
// errors to the user skip it. Out of memory is std::bad_alloc itself.
#pragma once

#include <exception>
#include <string>

#include "framework/rtl/Object.h"

class Exception : public std::exception, public TObject {
  FW_CLASS(Exception, TObject)
 public:
  explicit Exception(std::string msg) : Message(std::move(msg)) {}
  ~Exception() override = default;
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;
  int HelpContext = 0;
};

#define FW_EXCEPTION(Name, Parent)                          \
  class Name : public Parent {                              \
    FW_CLASS(Name, Parent)                                  \
   public:                                                  \
    using Parent::Parent;                                   \
  };

FW_EXCEPTION(EAbort, Exception)
FW_EXCEPTION(EConvertError, Exception)
FW_EXCEPTION(EListError, Exception)
FW_EXCEPTION(EStringListError, Exception)
FW_EXCEPTION(EOutOfMemory, Exception)
FW_EXCEPTION(EInvalidPointer, Exception)
FW_EXCEPTION(EInvalidCast, Exception)
FW_EXCEPTION(EInvalidOperation, Exception)
FW_EXCEPTION(EIntError, Exception)
FW_EXCEPTION(EDivByZero, EIntError)
FW_EXCEPTION(ERangeError, EIntError)
FW_EXCEPTION(EIntOverflow, EIntError)
FW_EXCEPTION(EMathError, Exception)
FW_EXCEPTION(EInvalidOp, EMathError)
FW_EXCEPTION(EZeroDivide, EMathError)
FW_EXCEPTION(EOverflow, EMathError)
FW_EXCEPTION(EUnderflow, EMathError)
FW_EXCEPTION(EStreamError, Exception)
FW_EXCEPTION(EFCreateError, EStreamError)
FW_EXCEPTION(EFOpenError, EStreamError)
FW_EXCEPTION(EReadError, EStreamError)
FW_EXCEPTION(EWriteError, EStreamError)
FW_EXCEPTION(EIniFileException, Exception)
FW_EXCEPTION(ERegistryException, Exception)
FW_EXCEPTION(EThread, Exception)
FW_EXCEPTION(EComponentError, Exception)
FW_EXCEPTION(EPropertyError, Exception)
FW_EXCEPTION(EVariantError, Exception)
FW_EXCEPTION(EVariantTypeCastError, EVariantError)
FW_EXCEPTION(EVariantOverflowError, EVariantError)
FW_EXCEPTION(EVariantBadIndexError, EVariantError)
FW_EXCEPTION(EOSError, Exception)

// Input/output failure carrying the operating system's error code (an errno value).
class EInOutError : public Exception {
  FW_CLASS(EInOutError, Exception)
 public:
  EInOutError(std::string msg, int errorCode) : Exception(std::move(msg)), ErrorCode(errorCode) {}
  int ErrorCode;
};

// Raises EAbort, the silent exception.
[[noreturn]] void Abort();
