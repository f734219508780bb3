/*
 * Keeps the list of objects owned by a directory and tracks which directory is current on each
 * thread. Write walks the list and asks the objects to write themselves under a TContext for this
 * directory, while WriteTObject here just reports an error because a plain directory has no file
 * behind it. Objects still listed at destruction are deleted, so one that must outlive the
 * directory has to be taken out with Remove first.
 */
#include "TDirectory.h"

#include "TError.h"

#include <algorithm>
#include <cstring>

TDirectory::TDirectory(const char* name, const char* title) : TNamed(name, title) {}

TDirectory::~TDirectory()
{
   DeleteObjectsAndLeave();
}

TDirectory*& TDirectory::CurrentDirectory()
{
   thread_local TDirectory* current = MemoryDirectory();
   return current;
}

TDirectory* TDirectory::MemoryDirectory()
{
   // Like ROOT's gROOT: lives to the end of the process.
   static TDirectory* memory = new TDirectory("Rint", "in-memory objects");
   return memory;
}

Bool_t TDirectory::cd()
{
   CurrentDirectory() = this;
   return kTRUE;
}

void TDirectory::Append(TObject* obj, Bool_t replace)
{
   if (!obj) return;
   if (replace) {
      if (TObject* old = FindObject(obj->GetName())) {
         if (old != obj) {
            Warning((std::string(ClassName()) + "::Append").c_str(),
                    "Replacing existing %s: %s (Potential memory leak).", obj->ClassName(), obj->GetName());
            // The old object leaves the list but is not deleted, hence the leak warning.
            Remove(old);
         }
      }
   }
   if (std::find(fList.begin(), fList.end(), obj) == fList.end()) fList.push_back(obj);
}

TObject* TDirectory::Remove(TObject* obj)
{
   auto it = std::find(fList.begin(), fList.end(), obj);
   if (it == fList.end()) return nullptr;
   fList.erase(it);
   return obj;
}

TObject* TDirectory::FindObject(const char* name) const
{
   if (!name) return nullptr;
   for (TObject* obj : fList)
      if (std::strcmp(obj->GetName(), name) == 0) return obj;
   return nullptr;
}

Int_t TDirectory::Write(const char* name, Int_t option, Int_t bufsize)
{
   TContext context(this);
   // Objects may reorder the list while they are written; iterate a copy.
   const std::vector<TObject*> objects = fList;
   Int_t nbytes = 0;
   for (TObject* obj : objects)
      nbytes += obj->Write(nullptr, option, bufsize);
   return nbytes;
}

Int_t TDirectory::WriteTObject(const TObject* obj, const char*, Option_t*, Int_t)
{
   Error("TROOT::WriteTObject", "The current directory (%s) is not associated with a file. The object (%s) has not been written.",
         GetName(), obj ? obj->GetName() : "");
   return 0;
}

void TDirectory::DeleteObjectsAndLeave()
{
   std::vector<TObject*> objects;
   // Emptying fList first means a destructor that calls Remove on this directory finds nothing and
   // cannot disturb the loop.
   objects.swap(fList);
   for (TObject* obj : objects)
      delete obj;
   if (CurrentDirectory() == this) CurrentDirectory() = MemoryDirectory();
}
