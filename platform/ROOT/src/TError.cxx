/*
 * Formats printf-style messages and hands them to one replaceable handler, which by default prints
 * to stderr. Info, Warning, Error and SysError pass through Report, which drops levels below
 * gErrorIgnoreLevel before formatting.
 */
#include "TError.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

Int_t gErrorIgnoreLevel = 0;

namespace {
ErrorHandlerFunc_t gHandler = DefaultErrorHandler;

const char* LevelName(Int_t level)
{
   if (level >= kSysError) return "SysError";
   if (level >= kError) return "Error";
   if (level >= kWarning) return "Warning";
   return "Info";
}

void Report(Int_t level, const char* location, const char* fmt, va_list ap, const char* suffix)
{
   if (level < gErrorIgnoreLevel) return;
   char text[4096];
   // Longer messages are cut at 4095 characters; the suffix is added afterwards and so survives.
   std::vsnprintf(text, sizeof text, fmt, ap);
   std::string msg = text;
   if (suffix) msg += std::string(" (") + suffix + ")";
   gHandler(level, kFALSE, location, msg.c_str());
}
}  // namespace

void DefaultErrorHandler(Int_t level, Bool_t, const char* location, const char* msg)
{
   std::fprintf(stderr, "%s in <%s>: %s\n", LevelName(level), location ? location : "", msg);
   std::fflush(stderr);
}

ErrorHandlerFunc_t SetErrorHandler(ErrorHandlerFunc_t newhandler)
{
   ErrorHandlerFunc_t old = gHandler;
   // Null restores the default, so Report can call gHandler without a check.
   gHandler = newhandler ? newhandler : DefaultErrorHandler;
   return old;
}

ErrorHandlerFunc_t GetErrorHandler() { return gHandler; }

// A macro because va_start must run in the variadic function itself; it expects parameters named
// location and fmt.
#define ROOTIO_REPORT(level, suffix)                 \
   va_list ap;                                       \
   va_start(ap, fmt);                                \
   Report(level, location, fmt, ap, suffix);         \
   va_end(ap)

void Info(const char* location, const char* fmt, ...) { ROOTIO_REPORT(kInfo, nullptr); }
void Warning(const char* location, const char* fmt, ...) { ROOTIO_REPORT(kWarning, nullptr); }
void Error(const char* location, const char* fmt, ...) { ROOTIO_REPORT(kError, nullptr); }
void SysError(const char* location, const char* fmt, ...)
{
   // Saved before any other call can change errno.
   const int err = errno;
   ROOTIO_REPORT(kSysError, std::strerror(err));
}
