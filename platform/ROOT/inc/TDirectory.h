#ifndef ROOTIO_TDirectory_h
#define ROOTIO_TDirectory_h

#include "TNamed.h"

#include <vector>

class TFile;

// A named list of objects.  Histograms created while a directory is the
// current one (gDirectory) are appended to it; a file directory writes them
// with Write() and deletes them when it is closed.
class TDirectory : public TNamed {
public:
   TDirectory(const char* name, const char* title);
   TDirectory(const TDirectory&) = delete;
   TDirectory& operator=(const TDirectory&) = delete;
   ~TDirectory() override;

   const char* ClassName() const override { return "TDirectory"; }

   // The current directory of this thread; initially the in-memory directory
   // "Rint", whose objects are never written.
   static TDirectory*& CurrentDirectory();
   static TDirectory* MemoryDirectory();

   // Makes this the current directory.
   virtual Bool_t cd();
   // Appends obj; with replace, an object of the same name is first removed
   // from the list (not deleted), with a warning.
   virtual void Append(TObject* obj, Bool_t replace = kFALSE);
   // Removes obj from the list without deleting it; returns obj or nullptr.
   virtual TObject* Remove(TObject* obj);
   virtual TObject* FindObject(const char* name) const;
   TObject* Get(const char* name) const { return FindObject(name); }
   const std::vector<TObject*>& GetListOfObjects() const { return fList; }

   virtual TFile* GetFile() const { return nullptr; }
   virtual Bool_t IsWritable() const { return kFALSE; }

   // Writes every object of the list; returns the bytes written.
   Int_t Write(const char* name = nullptr, Int_t option = 0, Int_t bufsize = 0) override;
   // Writes one object under name (default: its own name).
   virtual Int_t WriteTObject(const TObject* obj, const char* name = nullptr, Option_t* option = "",
                              Int_t bufsize = 0);

   // Restores the current directory when it goes out of scope.
   class TContext {
   public:
      explicit TContext(TDirectory* newCurrent) : fPrevious(CurrentDirectory()) { if (newCurrent) newCurrent->cd(); }
      ~TContext() { CurrentDirectory() = fPrevious; }
      TContext(const TContext&) = delete;
      TContext& operator=(const TContext&) = delete;

   private:
      TDirectory* fPrevious;
   };

protected:
   // Deletes the owned objects; if this is the current directory, the
   // in-memory directory becomes current.
   void DeleteObjectsAndLeave();

   std::vector<TObject*> fList;
};

#define gDirectory (TDirectory::CurrentDirectory())

#endif
