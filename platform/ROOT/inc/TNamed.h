/*
 * Adds a stored name and title to TObject; a null pointer becomes an empty string, so the getters
 * return a valid C string in either case.
 */
#ifndef ROOTIO_TNamed_h
#define ROOTIO_TNamed_h

#include "TObject.h"

#include <string>

class TNamed : public TObject {
public:
   TNamed() = default;
   TNamed(const char* name, const char* title) : fName(name ? name : ""), fTitle(title ? title : "") {}

   const char* ClassName() const override { return "TNamed"; }
   /* The pointer refers to fName's own storage and may dangle once the name changes. */
   const char* GetName() const override { return fName.c_str(); }
   const char* GetTitle() const override { return fTitle.c_str(); }
   virtual void SetName(const char* name) { fName = name ? name : ""; }
   virtual void SetTitle(const char* title = "") { fTitle = title ? title : ""; }
   TObject* Clone(const char* newname = "") const override;
   void Streamer(TBuffer& b) const override;

protected:
   std::string fName;
   std::string fTitle;
};

#endif
