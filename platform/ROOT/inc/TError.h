// ROOT-style diagnostics: "Error in <TFile::TFile>: ..." on standard error.
#ifndef ROOTIO_TError_h
#define ROOTIO_TError_h

#include "RtypesCore.h"

constexpr Int_t kInfo = 1000;
constexpr Int_t kWarning = 2000;
constexpr Int_t kError = 3000;
constexpr Int_t kSysError = 5000;

// Messages below this level are dropped (ROOT's gErrorIgnoreLevel).
extern Int_t gErrorIgnoreLevel;

// Receives every message that passes gErrorIgnoreLevel; the default handler
// prints "<Level> in <location>: msg" to stderr.
typedef void (*ErrorHandlerFunc_t)(Int_t level, Bool_t abort, const char* location, const char* msg);
ErrorHandlerFunc_t SetErrorHandler(ErrorHandlerFunc_t newhandler);
ErrorHandlerFunc_t GetErrorHandler();
void DefaultErrorHandler(Int_t level, Bool_t abort, const char* location, const char* msg);

void Info(const char* location, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Warning(const char* location, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Error(const char* location, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends the text of errno, as ROOT's SysError does.
void SysError(const char* location, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

#endif
